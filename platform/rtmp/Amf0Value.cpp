/*
 * Builds, copies, edits and frees trees of AMF0 values, and recycles the memory blocks that hold
 * their children. Constructors and factories end in set_text() for texts or in a block of elements
 * for composites; the builders go through grow(), which replaces a block that is too small. The
 * kind, the storage tag and the size of a value must agree at all times, because release() decides
 * from them what to free and how. Small freed blocks wait in lists of the current thread, where
 * allocate_block() looks before it turns to the heap.
 */
#include "Amf0Value.h"

#include "Amf0Block.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace platform::rtmp {

namespace {
// One instance serves the lookups that miss, so a miss allocates nothing and its reference does
// not depend on the value that was searched.
const Amf0Value& undefined_value() {
    static const Amf0Value v;
    return v;
}

// Freed blocks kept per thread. A peer's messages come in few shapes, and the
// objects of one are made and freed together, more of one size at a time than
// the heap's own per-thread cache keeps (7): the rest went the slow way.
// Under AddressSanitizer every block goes to the heap, so that a use after
// free is still found.
#if defined(__SANITIZE_ADDRESS__)
#define AMF0_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test is nested because a compiler without __has_feature could not parse a condition that
// also calls it.
#define AMF0_BLOCK_CACHE 0
#endif
#endif
#ifndef AMF0_BLOCK_CACHE
#define AMF0_BLOCK_CACHE 1
#endif

// Sizes round up to a multiple of this: 1 to 64 bytes are class 0, 65 to 128 are class 1, and 1985
// to 2048 are class 31, the last one kept.
constexpr std::size_t BLOCK_GRAIN = 64;
constexpr std::size_t BLOCK_CLASSES = 32;            // blocks of up to 2 KiB
constexpr std::size_t BLOCK_CACHE_BYTES = 64 * 1024; // kept per thread, at most

// The link is written into the freed block itself, so the lists need no memory of their own; even
// the smallest class has room for it.
struct FreeBlock {
    FreeBlock* next;
};
enum class CacheState : std::uint8_t {
    UNARMED, // the drain below is not registered for this thread yet
    OPEN,
    CLOSED, // the drain has run: blocks go straight back to the heap
};
// One list per size class, with a byte total over all of them in rounded sizes. Zero
// initialisation is a valid start: empty lists, and UNARMED as the first enumerator.
struct BlockCache {
    FreeBlock* heads[BLOCK_CLASSES];
    std::size_t bytes;
    CacheState state;
};
// Trivially destructible, so that it is still there for values that a later
// thread_local or static destructor frees.
constinit thread_local BlockCache block_cache{};

// Returns the thread's kept blocks when the thread ends. arm() is empty because the call itself
// matters: the first use of the thread_local object constructs it and registers its destructor.
struct BlockCacheDrain {
    void arm() {}
    ~BlockCacheDrain() {
        // From here on free_block() keeps nothing, and the emptied lists send allocate_block() to
        // the heap as well.
        block_cache.state = CacheState::CLOSED;
        for (FreeBlock*& head : block_cache.heads) {
            while (head) {
                FreeBlock* b = head;
                head = b->next;
                ::operator delete(b);
            }
        }
        block_cache.bytes = 0;
    }
};
thread_local BlockCacheDrain block_cache_drain;

constexpr std::size_t class_bytes(std::size_t size_class) {
    return (size_class + 1) * BLOCK_GRAIN;
}

[[gnu::noinline]] void* allocate_block_from_heap(std::size_t bytes) {
    // A request for 100 bytes is class 1 and gets 128, so the block can later serve any request of
    // 65 to 128 bytes.
    const std::size_t size_class = (bytes - 1) / BLOCK_GRAIN;
    // A size of its class, so that it can be kept once freed.
    return ::operator new(AMF0_BLOCK_CACHE && size_class < BLOCK_CLASSES ? class_bytes(size_class) : bytes);
}

// Takes the blocks that free_block() does not keep: large ones, those over the cache's limit, and
// those freed before the cache opens or after it closes. The first small block opens the cache and
// goes back to free_block(), which now finds it OPEN, so the two cannot call each other endlessly.
[[gnu::noinline]] void free_block_slowly(void* block, std::size_t bytes) noexcept {
    BlockCache& cache = block_cache;
    const std::size_t size_class = (bytes - 1) / BLOCK_GRAIN;
    if (AMF0_BLOCK_CACHE && size_class < BLOCK_CLASSES && cache.state == CacheState::UNARMED) {
        cache.state = CacheState::OPEN;
        block_cache_drain.arm();
        free_block(block, bytes);
        return;
    }
    ::operator delete(block);
}
} // namespace

// Hands out the block of that class freed last. The lists belong to the thread, so no lock is
// needed. The memory still holds old bytes, and the caller must construct what it puts there.
void* allocate_block(std::size_t bytes) {
    const std::size_t size_class = (bytes - 1) / BLOCK_GRAIN;
    if (AMF0_BLOCK_CACHE && size_class < BLOCK_CLASSES) [[likely]] {
        BlockCache& cache = block_cache;
        if (FreeBlock* b = cache.heads[size_class]) {
            cache.heads[size_class] = b->next;
            cache.bytes -= class_bytes(size_class);
            return b;
        }
    }
    return allocate_block_from_heap(bytes);
}

// The size must fall in the same class as the one given to allocate_block(): the block does not
// record it, and one filed under a larger class would be handed out too short. A block made by
// another thread joins the lists of the thread that frees it.
void free_block(void* block, std::size_t bytes) noexcept {
    const std::size_t size_class = (bytes - 1) / BLOCK_GRAIN;
    if (AMF0_BLOCK_CACHE && size_class < BLOCK_CLASSES) [[likely]] {
        BlockCache& cache = block_cache;
        const std::size_t size = class_bytes(size_class);
        // The limit is shared by the classes: 32 blocks of 2 KiB fill it, or 1024 blocks of 64
        // bytes.
        if (cache.state == CacheState::OPEN && cache.bytes + size <= BLOCK_CACHE_BYTES) [[likely]] {
            auto* b = static_cast<FreeBlock*>(block);
            b->next = cache.heads[size_class];
            cache.heads[size_class] = b;
            cache.bytes += size;
            return;
        }
    }
    free_block_slowly(block, bytes);
}

// The fields change only once the memory is there, so a failed allocation leaves the name as it
// was. The copy has no terminating zero; _size alone bounds it.
void Amf0Name::assign_long(const char* bytes, std::size_t size) {
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, bytes, size);
    _size = static_cast<std::uint32_t>(size);
    _storage = OWNED;
    _u.text = copy;
}

// A move must not throw, yet this one may have to allocate for more than 16 bytes. If that fails,
// the name becomes empty instead.
void Amf0Name::steal_borrowed(Amf0Name& o) noexcept {
    // The bytes belong to the block that holds the other name.
    try {
        assign(o._u.text, o._size);
    } catch (...) {
        _size = 0;
        _storage = INLINE;
    }
    o._size = 0;
    o._storage = INLINE;
}

// Only OWNED bytes are freed. For the other storages it is enough to forget the pointer, since the
// memory belongs to something else.
void Amf0Name::release() noexcept {
    if (_storage == OWNED)
        std::free(const_cast<char*>(_u.text));
    _storage = INLINE;
    _size = 0;
}

Amf0Value::Amf0Value(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    set_text(Amf0Type::STRING, utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// A null pointer gives an empty string value, not a null or undefined one.
Amf0Value::Amf0Value(const char* text) {
    set_text(Amf0Type::STRING, text ? text : "", text ? std::strlen(text) : 0);
}

Amf0Value::Amf0Value(const std::string& utf8_text) {
    set_text(Amf0Type::STRING, utf8_text.data(), utf8_text.size());
}

// Keeps 16 bytes inside the value and copies 17 or more to the heap. It overwrites the payload
// without freeing it, so the value must own nothing when this is called.
void Amf0Value::set_text(Amf0Type type, const char* data, std::size_t size) {
    _type = type;
    _size = static_cast<std::uint32_t>(size);
    if (size <= INLINE_TEXT_BYTES) {
        _storage = Storage::INLINE;
        // An empty text may come with a null pointer, which memcpy must not be given.
        if (size)
            std::memcpy(_u.inline_text, data, size);
        return;
    }
    char* copy = static_cast<char*>(std::malloc(size));
    if (!copy)
        throw std::bad_alloc();
    std::memcpy(copy, data, size);
    _storage = Storage::OWNED;
    _u.text = copy;
}

const char* Amf0Value::text_data() const {
    return _storage == Storage::INLINE ? _u.inline_text : _u.text;
}

// The kind selects how the payload is freed: texts came from malloc, composites are blocks whose
// elements must be destroyed as the type they were built as. A value that owns a block must
// therefore never be retagged between strict array and the kinds with members.
void Amf0Value::release() noexcept {
    if (_storage == Storage::OWNED) {
        if (is_text()) {
            std::free(const_cast<char*>(_u.text));
        } else if (_u.block) {
            auto* b = static_cast<Amf0Block*>(_u.block);
            if (is_strict_array())
                Amf0Block::destroy<Amf0Value>(b, _size);
            else
                Amf0Block::destroy<Amf0Member>(b, _size);
        }
    }
    // The kind and the size stay as they were, so the caller has to fill the value anew, as the
    // assignment operators do with steal().
    _storage = Storage::NONE;
}

void Amf0Value::steal_borrowed(Amf0Value& o) noexcept {
    // The bytes belong to the block that holds the other value: copy them.
    _type = o._type;
    _timezone_min = o._timezone_min;
    _size = o._size;
    // If set_text() throws, the storage is still NONE, and the handler only has to make the value
    // undefined.
    _storage = Storage::NONE;
    try {
        set_text(o._type, o._u.text, o._size);
    } catch (...) {
        _type = Amf0Type::UNDEFINED;
        _size = 0;
    }
    o._type = Amf0Type::UNDEFINED;
    o._storage = Storage::NONE;
    o._size = 0;
}

// Makes a deep copy. Texts go through set_text() wherever their bytes lie, so the copy depends on
// neither a reader's bytes nor another value's block.
void Amf0Value::copy_from(const Amf0Value& o) {
    _type = o._type;
    _timezone_min = o._timezone_min;
    if (o.is_text()) {
        set_text(o._type, o.text_data(), o._size);
        return;
    }
    _size = o._size;
    // The bitwise copy is complete for numbers, booleans, dates and composites without a block.
    // For an owned block the pointer is replaced at the end.
    _u = o._u;
    _storage = o._storage;
    if (o._storage != Storage::OWNED || !o._u.block)
        return;
    auto* from = static_cast<Amf0Block*>(o._u.block);
    const bool array = o.is_strict_array();
    Amf0Block* b = array ? Amf0Block::make<Amf0Value>(o._size, from->class_name_size)
                         : Amf0Block::make<Amf0Member>(o._size, from->class_name_size);
    b->class_name_size = from->class_name_size;
    // Counts the finished elements, so that a throw destroys just those: if the third of five
    // fails, made is 2.
    std::uint32_t made = 0;
    try {
        if (array) {
            std::memcpy(b->tail<Amf0Value>(), from->tail<Amf0Value>(), from->class_name_size);
            for (; made < o._size; ++made)
                new (b->elements<Amf0Value>() + made) Amf0Value(from->elements<Amf0Value>()[made]);
        } else {
            std::memcpy(b->tail<Amf0Member>(), from->tail<Amf0Member>(), from->class_name_size);
            for (; made < o._size; ++made)
                new (b->elements<Amf0Member>() + made) Amf0Member(from->elements<Amf0Member>()[made]);
        }
    } catch (...) {
        array ? Amf0Block::destroy<Amf0Value>(b, made) : Amf0Block::destroy<Amf0Member>(b, made);
        _type = Amf0Type::UNDEFINED;
        _storage = Storage::NONE;
        _size = 0;
        throw;
    }
    _u.block = b;
}

Amf0Value Amf0Value::null() {
    Amf0Value v;
    v._type = Amf0Type::NULL_VALUE;
    return v;
}

Amf0Value Amf0Value::string_utf8(std::string_view text) {
    Amf0Value v;
    v.set_text(Amf0Type::STRING, text.data(), text.size());
    return v;
}

// Built as a plain string and then retagged, which is sound because the text kinds share one
// layout and one way of being freed.
Amf0Value Amf0Value::long_string(const QString& text) {
    Amf0Value v(text);
    v._type = Amf0Type::LONG_STRING;
    return v;
}

Amf0Value Amf0Value::xml_document(const QString& text) {
    Amf0Value v(text);
    v._type = Amf0Type::XML_DOCUMENT;
    return v;
}

namespace {
// Moves the elements into a new block of exactly their number. The moves are noexcept, so nothing
// needs undoing once the block exists. The vector keeps its length, with moved-from elements, and
// callers still read their count from it.
template <class E> Amf0Block* block_of(std::vector<E>& elements, std::string_view class_name) {
    const auto n = static_cast<std::uint32_t>(elements.size());
    Amf0Block* b = Amf0Block::make<E>(n, static_cast<std::uint32_t>(class_name.size()));
    b->class_name_size = static_cast<std::uint32_t>(class_name.size());
    if (!class_name.empty())
        std::memcpy(b->tail<E>(), class_name.data(), class_name.size());
    for (std::uint32_t i = 0; i < n; ++i)
        new (b->elements<E>() + i) E(std::move(elements[i]));
    return b;
}
} // namespace

Amf0Value Amf0Value::object() {
    Amf0Value v;
    v._type = Amf0Type::OBJECT;
    return v;
}

// Without members no block is made; the accessors then return empty spans and grow() makes the
// first block when needed.
Amf0Value Amf0Value::object(std::vector<Amf0Member> members) {
    Amf0Value v = object();
    if (members.empty())
        return v;
    v._u.block = block_of(members, {});
    v._storage = Storage::OWNED;
    v._size = static_cast<std::uint32_t>(members.size());
    return v;
}

Amf0Value Amf0Value::ecma_array() {
    Amf0Value v;
    v._type = Amf0Type::ECMA_ARRAY;
    return v;
}

// Retagging is allowed here because objects and ECMA arrays both hold blocks of Amf0Member.
Amf0Value Amf0Value::ecma_array(std::vector<Amf0Member> members) {
    Amf0Value v = object(std::move(members));
    v._type = Amf0Type::ECMA_ARRAY;
    return v;
}

Amf0Value Amf0Value::typed_object(const QString& class_name) {
    return typed_object(class_name, std::vector<Amf0Member>());
}

Amf0Value Amf0Value::typed_object(const QString& class_name, std::vector<Amf0Member> members) {
    Amf0Value v;
    v._type = Amf0Type::TYPED_OBJECT;
    const QByteArray name = class_name.toUtf8();
    // Always a block: it holds the class name.
    v._u.block = block_of(members, std::string_view(name.constData(), static_cast<std::size_t>(name.size())));
    v._storage = Storage::OWNED;
    v._size = static_cast<std::uint32_t>(members.size());
    return v;
}

Amf0Value Amf0Value::strict_array() {
    Amf0Value v;
    v._type = Amf0Type::STRICT_ARRAY;
    return v;
}

Amf0Value Amf0Value::strict_array(std::vector<Amf0Value> items) {
    Amf0Value v = strict_array();
    if (items.empty())
        return v;
    v._u.block = block_of(items, {});
    v._storage = Storage::OWNED;
    v._size = static_cast<std::uint32_t>(items.size());
    return v;
}

// The time is stored as given; timezone_min is not added to it.
Amf0Value Amf0Value::date(double epoch_ms, std::int16_t timezone_min) {
    Amf0Value v;
    v._type = Amf0Type::DATE;
    v._u.number = epoch_ms;
    v._timezone_min = timezone_min;
    return v;
}

QString Amf0Value::text() const {
    return is_text() ? QString::fromUtf8(text_data(), _size) : QString();
}

// The view may point into the value itself, as it does for a text of up to 16 bytes, so it must
// not be used after the value is moved, changed or destroyed.
std::string_view Amf0Value::utf8() const {
    return is_text() ? std::string_view(text_data(), _size) : std::string_view();
}

std::string_view Amf0Value::class_name() const {
    if (_type != Amf0Type::TYPED_OBJECT || !_u.block)
        return {};
    auto* b = static_cast<Amf0Block*>(_u.block);
    return std::string_view(b->tail<Amf0Member>(), b->class_name_size);
}

// The span covers _size elements, not the block's capacity: slots beyond _size hold no constructed
// members.
std::span<const Amf0Member> Amf0Value::members() const {
    if (!is_object() || _storage != Storage::OWNED || !_u.block)
        return {};
    return {static_cast<Amf0Block*>(_u.block)->elements<Amf0Member>(), _size};
}

std::span<Amf0Member> Amf0Value::members() {
    if (!is_object() || _storage != Storage::OWNED || !_u.block)
        return {};
    return {static_cast<Amf0Block*>(_u.block)->elements<Amf0Member>(), _size};
}

std::span<const Amf0Value> Amf0Value::items() const {
    if (!is_strict_array() || _storage != Storage::OWNED || !_u.block)
        return {};
    return {static_cast<Amf0Block*>(_u.block)->elements<Amf0Value>(), _size};
}

std::span<Amf0Value> Amf0Value::items() {
    if (!is_strict_array() || _storage != Storage::OWNED || !_u.block)
        return {};
    return {static_cast<Amf0Block*>(_u.block)->elements<Amf0Value>(), _size};
}

// Searches from the front, one comparison per member. The pointer leads into the block, so it is
// not to be kept across append(), remove() or a set() that adds a member.
const Amf0Value* Amf0Value::find(std::string_view name) const {
    for (const Amf0Member& m : members())
        if (m.name == name)
            return &m.value;
    return nullptr;
}

Amf0Value* Amf0Value::find(std::string_view name) {
    return const_cast<Amf0Value*>(static_cast<const Amf0Value*>(this)->find(name));
}

// Lookups can be chained without checks: in v["a"]["b"], a missing "a" yields the undefined value,
// which has no members, so the second lookup yields it too.
const Amf0Value& Amf0Value::operator[](std::string_view name) const {
    const Amf0Value* v = find(name);
    return v ? *v : undefined_value();
}

const Amf0Value& Amf0Value::at(std::size_t index) const {
    const auto list = items();
    return index < list.size() ? list[index] : undefined_value();
}

// Drops whatever another kind held, a strict array's items included. ECMA arrays and typed objects
// keep their kind.
void Amf0Value::make_object_if_not() {
    if (!is_object())
        *this = object();
}

// Ensures room for need elements, leaving _size alone. An empty composite gets its first block
// here.
void Amf0Value::grow(std::size_t need) {
    auto* old = static_cast<Amf0Block*>(_storage == Storage::OWNED ? _u.block : nullptr);
    if (old && old->capacity >= need)
        return;
    // Doubling keeps repeated appends cheap: the first makes room for 4, the fifth for 8, the
    // ninth for 16. A full block of 6 grows to 12.
    const auto capacity =
        static_cast<std::uint32_t>(std::max<std::size_t>({need, 4, old ? old->capacity * 2u : 0u}));
    const std::uint32_t class_size = old ? old->class_name_size : 0;
    const bool array = is_strict_array();
    Amf0Block* b = array ? Amf0Block::make<Amf0Value>(capacity, class_size)
                         : Amf0Block::make<Amf0Member>(capacity, class_size);
    b->class_name_size = class_size;
    // The old block must outlive the moves: names and texts marked BORROWED have their bytes in
    // it, and moving them copies those bytes out. A typed object's class name is carried over
    // separately.
    if (old) {
        if (array) {
            std::memcpy(b->tail<Amf0Value>(), old->tail<Amf0Value>(), class_size);
            for (std::uint32_t i = 0; i < _size; ++i)
                new (b->elements<Amf0Value>() + i) Amf0Value(std::move(old->elements<Amf0Value>()[i]));
            Amf0Block::destroy<Amf0Value>(old, _size);
        } else {
            std::memcpy(b->tail<Amf0Member>(), old->tail<Amf0Member>(), class_size);
            for (std::uint32_t i = 0; i < _size; ++i)
                new (b->elements<Amf0Member>() + i) Amf0Member(std::move(old->elements<Amf0Member>()[i]));
            Amf0Block::destroy<Amf0Member>(old, _size);
        }
    }
    _u.block = b;
    _storage = Storage::OWNED;
}

// An existing member keeps its position and its name; only the value is replaced, and the old one
// is freed by the assignment.
Amf0Value& Amf0Value::set(std::string_view name, Amf0Value value) {
    make_object_if_not();
    if (Amf0Value* existing = find(name)) {
        *existing = std::move(value);
        return *this;
    }
    return append(name, std::move(value));
}

// The value is taken by copy or move before the block can be replaced, so passing a member of this
// same object is fine.
Amf0Value& Amf0Value::append(std::string_view name, Amf0Value value) {
    make_object_if_not();
    grow(_size + 1);
    new (static_cast<Amf0Block*>(_u.block)->elements<Amf0Member>() + _size)
        Amf0Member{Amf0Name(name), std::move(value)};
    // Counted only after construction: if copying the name throws, _size still covers just the
    // finished members.
    ++_size;
    return *this;
}

// Removes the first match only and reports whether there was one. The block keeps its capacity for
// later appends.
bool Amf0Value::remove(std::string_view name) {
    const auto list = members();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].name != name)
            continue;
        // Closes the gap to keep the order: removing b from a, b, c, d moves c and d down one
        // slot, and the fourth, now moved from, is destroyed.
        for (std::size_t j = i; j + 1 < list.size(); ++j)
            list[j] = std::move(list[j + 1]);
        list[list.size() - 1].~Amf0Member();
        --_size;
        return true;
    }
    return false;
}

// Making the array first matters: grow() picks the element type of a new block from the value's
// kind.
void Amf0Value::push_back(Amf0Value item) {
    if (!is_strict_array())
        *this = strict_array();
    grow(_size + 1);
    new (static_cast<Amf0Block*>(_u.block)->elements<Amf0Value>() + _size) Amf0Value(std::move(item));
    ++_size;
}

} // namespace platform::rtmp
