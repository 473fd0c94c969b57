/*
 * Turns AMF0 bytes into trees of Amf0Value, either one at a time with read() and read_name() or
 * whole with read_all(). scalar() handles the common small kinds in place, value() handles the
 * rest and reports faults, and complex() passes objects and arrays to members() or strict_array(),
 * which recurse. Children gather in scratch arrays, one set per depth, lent by the thread; seal()
 * then moves a finished level into one block of the exact size. Long texts stay views of the input
 * until that block, or own_text(), copies them. The first fault sticks and stops the reader.
 */
#include "Amf0Reader.h"

#include "Amf0Block.h"
#include "Amf0Markers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <type_traits>

namespace platform::rtmp {

namespace {
using Pos = const std::uint8_t*;

// Bytes from p to end. Every read below first asks this, so none passes end.
inline std::size_t left(Pos p, Pos end) {
    return static_cast<std::size_t>(end - p);
}
inline std::uint32_t be16(Pos p) {
    return (std::uint32_t(p[0]) << 8) | p[1];
}
inline std::uint32_t be32(Pos p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}
inline double f64be(Pos p) {
    std::uint64_t bits;
    std::memcpy(&bits, p, 8);
    bits = __builtin_bswap64(bits);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}
// Short texts are copied whole into 16 inline bytes; with 16 bytes of input
// at hand that is one fixed copy instead of a call.
inline void copy_short(char* to, Pos from, std::size_t n, Pos end) {
    // The wide copy also brings in bytes that follow the text: for a 3-byte text with 20 bytes
    // left, 13 of the 16 belong to later input. The stored size, not the buffer, says where the
    // text ends. The target must have room for 16 bytes.
    if (left(from, end) >= 16)
        std::memcpy(to, from, 16);
    else
        std::memcpy(to, from, n);
}
// A block's tail is counted in 32 bits; more than that is no message of ours.
constexpr std::size_t MAX_TAIL = std::numeric_limits<std::uint32_t>::max() - 0xffff;
} // namespace

// The input is only pointed at, so it must outlive the reader; finished values hold their own
// texts. The reader also borrows its thread's scratch and must be destroyed on that same thread. A
// second reader alive on the thread finds in_use set and gets a private scratch, so the two do not
// mix their levels.
Amf0Reader::Amf0Reader(QByteArrayView bytes, Amf0Limits limits)
    : _begin(reinterpret_cast<const std::uint8_t*>(bytes.data())), _p(_begin), _end(_begin + bytes.size()),
      _limits(limits) {
    thread_local Scratch shared;
    if (!shared.in_use) [[likely]] {
        shared.in_use = true;
        _scratch = &shared;
    } else {
        _own_scratch = std::make_unique<Scratch>();
        _scratch = _own_scratch.get();
    }
}

Amf0Reader::~Amf0Reader() {
    if (!_own_scratch) {
        // Keep the capacity for the next reader, unless a peer made it large.
        if (_grew) {
            // A level's capacity rises only in grow(), and each caller of it sets _grew, so
            // without the flag there is nothing new to trim. Up to 1024 elements a level are kept.
            for (const auto& d : _scratch->depths) {
                d->members.trim(1024);
                d->items.trim(1024);
            }
            _scratch->top.trim(1024);
        }
        _scratch->in_use = false;
    }
}

qsizetype Amf0Reader::offset() const {
    return failed() ? _error_offset : static_cast<qsizetype>(_p - _begin);
}

Amf0Reader::Pos Amf0Reader::fail(const char* what, Pos at) {
    // Only the first fault is recorded, so callers on the way up can pass the null along without
    // hiding the place where it began. The null also serves as false in the functions that return
    // bool.
    if (_error.isEmpty()) {
        _error = QString::fromLatin1(what);
        _error_offset = static_cast<qsizetype>(at - _begin);
    }
    return nullptr;
}

[[gnu::always_inline]] inline void Amf0Reader::put_text(Amf0Value& out, Amf0Type type, Pos bytes,
                                                        std::uint32_t size, Pos end) {
    out._type = type;
    out._size = size;
    if (size <= Amf0Value::INLINE_TEXT_BYTES) {
        out._storage = Amf0Value::Storage::INLINE;
        copy_short(out._u.inline_text, bytes, size, end);
    } else {
        // Copied once the value has a home: its parent's block, or its own.
        out._storage = Amf0Value::Storage::VIEW;
        out._u.text = reinterpret_cast<const char*>(bytes);
    }
}

// The kinds that most members and items are, read in place into a value just
// constructed (p is before the end). Null for any other kind, or one that is
// not whole: the general path then reads it, or says what is wrong.
[[gnu::always_inline]] inline Amf0Reader::Pos Amf0Reader::scalar(Pos p, Pos end, Amf0Value& fresh,
                                                                 std::size_t& view_bytes) {
    // Nothing is written to fresh until the value is known to be whole, so value() starts from an
    // untouched one after a null. The caller counts the value against the limit; this function
    // only adds long texts to view_bytes.
    switch (*p) {
    case amf0::NUMBER:
        if (left(p, end) < 9)
            return nullptr;
        fresh._type = Amf0Type::NUMBER;
        fresh._u.number = f64be(p + 1);
        return p + 9;
    case amf0::STRING: {
        if (left(p, end) < 3)
            return nullptr;
        const std::uint32_t size = be16(p + 1);
        p += 3;
        if (left(p, end) < size)
            return nullptr;
        put_text(fresh, Amf0Type::STRING, p, size, end);
        if (size > Amf0Value::INLINE_TEXT_BYTES)
            view_bytes += size;
        return p + size;
    }
    case amf0::BOOLEAN:
        if (left(p, end) < 2)
            return nullptr;
        fresh._type = Amf0Type::BOOLEAN;
        fresh._u.boolean = p[1] != 0;
        return p + 2;
    case amf0::NULL_MARKER:
        fresh._type = Amf0Type::NULL_VALUE;
        return p + 1;
    default:
        return nullptr;
    }
}

void Amf0Reader::own_text(Amf0Value& v) {
    if (v._storage != Amf0Value::Storage::VIEW)
        return;
    // The pointer is saved and the storage reset first, so set_text() meets a value that holds
    // nothing.
    const char* view = v._u.text;
    v._storage = Amf0Value::Storage::NONE;
    v.set_text(v._type, view, v._size);
}

bool Amf0Reader::read(Amf0Value& out) {
    // False at the end of the input too, with no error set: callers tell the end from a fault by
    // failed().
    if (failed() || _p == _end)
        return false;
    if (out._storage == Amf0Value::Storage::OWNED)
        out.release();
    const Pos p = value(_p, out, 0);
    if (!p) {
        // A fault leaves nothing owned in out, only the kind it began to read.
        out._type = Amf0Type::UNDEFINED;
        out._storage = Amf0Value::Storage::NONE;
        out._timezone_min = 0;
        out._size = 0;
        return false;
    }
    _p = p;
    own_text(out);
    return true;
}

// A bare name has no marker: 00 03 61 62 63 is the text abc and moves _p by 5. A fault leaves _p
// and out as they were.
bool Amf0Reader::read_name(std::string& out) {
    if (failed())
        return false;
    if (left(_p, _end) < 2)
        return fail("truncated text length", _p);
    const std::uint32_t length = be16(_p);
    const Pos bytes = _p + 2;
    if (left(bytes, _end) < length)
        return fail("text runs past the end", bytes);
    out.assign(reinterpret_cast<const char*>(bytes), length);
    _p = bytes + length;
    return true;
}

bool Amf0Reader::read_name(Amf0Name& out) {
    if (failed())
        return false;
    if (left(_p, _end) < 2)
        return fail("truncated text length", _p);
    const std::uint32_t length = be16(_p);
    const Pos bytes = _p + 2;
    if (left(bytes, _end) < length)
        return fail("text runs past the end", bytes);
    // The inline branch writes the fields directly, so an owned text has to be freed here or its
    // pointer would be overwritten and lost.
    if (out._storage == Amf0Name::OWNED)
        out.release();
    if (length <= Amf0Name::INLINE_BYTES) {
        out._size = length;
        out._storage = Amf0Name::INLINE;
        copy_short(out._u.inline_text, bytes, length, _end);
    } else {
        out.assign(reinterpret_cast<const char*>(bytes), length);
    }
    _p = bytes + length;
    return true;
}

Amf0ReadResult Amf0Reader::read_all(QByteArrayView bytes, Amf0Limits limits) {
    Amf0ReadResult result;
    Amf0Reader reader(bytes, limits);
    // The values gather in the scratch, so that the result is allocated once,
    // at its size.
    Level<Amf0Value>& top = reader._scratch->top;
    const std::size_t base = top.size;
    Pos p = reader._p;
    const Pos end = reader._end;
    int values = 0;
    const int max_values = limits.max_values;
    std::size_t view_bytes = 0; // top-level texts are copied one by one
    while (p != end) {
        if (top.size == top.capacity) {
            top.grow(top.size + 1);
            reader._grew = true;
        }
        Amf0Value& v = *new (top.data + top.size) Amf0Value;
        ++top.size;
        // At the limit scalar() is passed over on purpose: value() then counts one too many and
        // reports the fault.
        const Pos next = values < max_values ? scalar(p, end, v, view_bytes) : nullptr;
        if (next) [[likely]] {
            ++values;
            p = next;
        } else {
            reader._values = values;
            p = reader.value(p, v, 0);
            values = reader._values;
            if (!p) {
                // One fault discards the whole list: the result carries the error and its offset,
                // but none of the values read before it.
                top.drop_to(base);
                result.error = reader.error();
                result.error_offset = reader.offset();
                return result;
            }
        }
        // A top-level value has no parent block whose tail could hold its text.
        if (v._storage == Amf0Value::Storage::VIEW)
            own_text(v);
    }
    // Allocated once, at its size; the scratch's copies are left moved from.
    result.values.assign(std::make_move_iterator(top.data + base), std::make_move_iterator(top.data + top.size));
    top.size = base;
    return result;
}

// Objects and arrays are numbered in the order of their markers, the outer one before its
// contents: an object holding an array takes 0 and the array 1. A replay adds no entries, as that
// would shift the numbers that later references count on.
inline std::size_t Amf0Reader::begin_complex(std::uint32_t marker_offset) {
    if (_replaying)
        return SIZE_MAX;
    if (_reference_count < INLINE_REFERENCES)
        _inline_references[_reference_count] = Reference{marker_offset, false};
    else
        _more_references.push_back(Reference{marker_offset, false});
    return _reference_count++;
}

inline void Amf0Reader::end_complex(std::size_t index) {
    if (index != SIZE_MAX)
        reference_at(index).complete = true;
}

inline Amf0Reader::Depth& Amf0Reader::depth_at(int depth) {
    auto& depths = _scratch->depths;
    if (static_cast<std::size_t>(depth) < depths.size()) [[likely]]
        return *depths[static_cast<std::size_t>(depth)];
    return add_depth(depth);
}

Amf0Reader::Depth& Amf0Reader::add_depth(int depth) {
    auto& depths = _scratch->depths;
    // Each Depth is allocated on its own, so adding deeper ones leaves the Level references held
    // by outer calls valid even when the vector reallocates.
    while (depths.size() <= static_cast<std::size_t>(depth))
        depths.push_back(std::make_unique<Depth>());
    return *depths[static_cast<std::size_t>(depth)];
}

template <bool long_length> Amf0Reader::Pos Amf0Reader::text(Pos p, Amf0Value& out, Amf0Type type) {
    const Pos end = _end;
    std::uint32_t length;
    if constexpr (long_length) {
        if (left(p, end) < 4)
            return fail("truncated text length", p);
        length = be32(p);
        p += 4;
    } else {
        if (left(p, end) < 2)
            return fail("truncated text length", p);
        length = be16(p);
        p += 2;
    }
    if (left(p, end) < length)
        return fail("text runs past the end", p);
    put_text(out, type, p, length, end);
    return p + length;
}

[[gnu::always_inline]] inline Amf0Reader::Pos Amf0Reader::complex(Pos marker_at, Amf0Value& out, int depth) {
    const Pos end = _end;
    const std::uint8_t marker = *marker_at;
    Pos p = marker_at + 1;
    // Checked before any recursion, so max_depth bounds the call stack: with a limit of 2, depths
    // 0 and 1 may hold children and a third nested object is refused.
    if (depth >= _limits.max_depth)
        return fail("nested too deeply", p);
    const std::size_t ref = begin_complex(static_cast<std::uint32_t>(marker_at - _begin));
    switch (marker) {
    case amf0::STRICT_ARRAY:
        out._type = Amf0Type::STRICT_ARRAY;
        p = strict_array(p, out, depth);
        break;
    case amf0::ECMA_ARRAY:
        out._type = Amf0Type::ECMA_ARRAY;
        // The count is a hint only; members end with a marker.
        p = left(p, end) < 4 ? fail("truncated array count", p) : members(p + 4, out, {}, depth);
        break;
    case amf0::TYPED_OBJECT: {
        out._type = Amf0Type::TYPED_OBJECT;
        if (left(p, end) < 2 || left(p + 2, end) < be16(p)) {
            p = fail("truncated class name", p);
            break;
        }
        // Still a view of the input; seal() copies it to the front of the tail.
        const std::string_view class_name(reinterpret_cast<const char*>(p + 2), be16(p));
        p = members(p + 2 + class_name.size(), out, class_name, depth);
        break;
    }
    default:
        out._type = Amf0Type::OBJECT;
        p = members(p, out, {}, depth);
        break;
    }
    // Until here a reference to this object is refused. So no object can contain itself, and a
    // replay comes to an end.
    end_complex(ref);
    return p;
}

// Every kind writes the whole of out: it may be raw scratch or a value just
// released.
Amf0Reader::Pos Amf0Reader::value(Pos p, Amf0Value& out, int depth) {
    const Pos end = _end;
    if (++_values > _limits.max_values) [[unlikely]]
        return fail("too many values", p);
    if (p == end)
        return fail("truncated value", p);
    const std::uint8_t marker = *p++;
    // Set before anything can fail: on a fault the scratch still destroys this element, and no
    // stale pointer may look owned.
    out._storage = Amf0Value::Storage::NONE;
    out._timezone_min = 0;
    out._size = 0;
    switch (marker) {
    case amf0::NUMBER:
        if (left(p, end) < 8)
            return fail("truncated number", p);
        out._type = Amf0Type::NUMBER;
        out._u.number = f64be(p);
        return p + 8;
    case amf0::BOOLEAN:
        if (p == end)
            return fail("truncated boolean", p);
        out._type = Amf0Type::BOOLEAN;
        out._u.boolean = *p != 0;
        return p + 1;
    case amf0::STRING:
        return text<false>(p, out, Amf0Type::STRING);
    case amf0::LONG_STRING:
        return text<true>(p, out, Amf0Type::LONG_STRING);
    case amf0::XML_DOCUMENT:
        return text<true>(p, out, Amf0Type::XML_DOCUMENT);
    case amf0::NULL_MARKER:
        out._type = Amf0Type::NULL_VALUE;
        return p;
    case amf0::UNDEFINED:
    case amf0::UNSUPPORTED:
        out._type = Amf0Type::UNDEFINED;
        return p;
    case amf0::DATE:
        // Eight bytes of number, then a signed 16-bit zone: FF C4 is 65476 unsigned and becomes
        // -60. On truncation the offset points to the part that is missing: with 9 bytes left it
        // is p + 8, with 5 left it is the end of the input.
        if (left(p, end) < 10)
            return fail("truncated date", p + std::min<std::size_t>(left(p, end), 8));
        out._type = Amf0Type::DATE;
        out._u.number = f64be(p);
        out._timezone_min = static_cast<std::int16_t>(be16(p + 8));
        return p + 10;
    case amf0::OBJECT:
    case amf0::ECMA_ARRAY:
    case amf0::TYPED_OBJECT:
    case amf0::STRICT_ARRAY:
        // p is already past the marker; complex() wants the marker's own place, as references are
        // replayed from there.
        return complex(p - 1, out, depth);
    case amf0::REFERENCE:
        return reference(p, out, depth);
    case amf0::OBJECT_END:
        return fail("object end outside an object", p);
    case amf0::AVMPLUS:
        return fail("AMF3 values are not read here", p);
    default:
        return fail("unknown marker", p);
    }
}

template <class E> Amf0Reader::Level<E>::~Level() {
    drop_to(0);
    ::operator delete(data);
}

template <class E> void Amf0Reader::Level<E>::drop_to(std::size_t base) {
    while (size > base)
        data[--size].~E();
}

template <class E> void Amf0Reader::Level<E>::trim(std::size_t max_capacity) {
    if (size == 0 && capacity > max_capacity) {
        ::operator delete(data);
        data = nullptr;
        capacity = 0;
    }
}

template <class E> void Amf0Reader::Level<E>::grow(std::size_t at_least) {
    // Doubling gives 16, 32, 64; a strict array of 100 items in an empty level asks for its size
    // and gets it at once. Elements are moved as raw bytes and the old ones are not destroyed, so
    // neither type may hold a pointer into itself. Any pointer into the level is stale afterwards.
    const std::size_t bigger_capacity = std::max<std::size_t>({16, capacity * 2, at_least});
    E* bigger = static_cast<E*>(::operator new(bigger_capacity * sizeof(E)));
    if (size)
        std::memcpy(static_cast<void*>(bigger), static_cast<const void*>(data), size * sizeof(E));
    ::operator delete(data);
    data = bigger;
    capacity = bigger_capacity;
}

// Moves count children into one block of the exact size; the texts and names
// they still read from the input go into the block's tail. The children are
// the block's now: their old places are left to be written over.
template <class E>
Amf0Block* Amf0Reader::seal(E* first, std::size_t count, std::string_view class_name, std::size_t view_bytes) {
    const auto n = static_cast<std::uint32_t>(count);
    // The sum fits 32 bits: callers cap view_bytes at 4294901760, and a class name with a 16-bit
    // length adds at most 65535, which makes 4294967295.
    Amf0Block* b = Amf0Block::make<E>(n, static_cast<std::uint32_t>(class_name.size() + view_bytes));
    b->class_name_size = static_cast<std::uint32_t>(class_name.size());
    // The tail fills in a fixed order: class name first, then each element's name and value text.
    // With a 5-byte class name, a viewed 20-byte name and a viewed 30-byte value, they start at 0,
    // 5 and 25, and the tail is 55 bytes. view_bytes must count exactly these texts, or t would
    // run past the block.
    char* t = b->tail<E>();
    if (!class_name.empty()) {
        std::memcpy(t, class_name.data(), class_name.size());
        t += class_name.size();
    }
    E* e = b->elements<E>();
    if (n)
        std::memcpy(static_cast<void*>(e), static_cast<const void*>(first), n * sizeof(E));
    if (view_bytes == 0)
        return b;
    for (std::uint32_t i = 0; i < n; ++i) {
        Amf0Value* v;
        if constexpr (std::is_same_v<E, Amf0Member>) {
            v = &e[i].value;
            Amf0Name& name = e[i].name;
            if (name._storage == Amf0Name::VIEW) {
                std::memcpy(t, name._u.text, name._size);
                name._u.text = t;
                name._storage = Amf0Name::BORROWED;
                t += name._size;
            }
        } else {
            v = &e[i];
        }
        if (v->_storage == Amf0Value::Storage::VIEW) {
            std::memcpy(t, v->_u.text, v->_size);
            v->_u.text = t;
            v->_storage = Amf0Value::Storage::BORROWED;
            t += v->_size;
        }
    }
    return b;
}

// The loop that reads most of what a peer sends. Its state stays in locals:
// the scratch's fields and the count of values are written back before
// anything is called that could look at them, and on the way out.
Amf0Reader::Pos Amf0Reader::members(Pos p, Amf0Value& out, std::string_view class_name, int depth) {
    const Pos end = _end;
    Level<Amf0Member>& level = depth_at(depth).members;
    const std::size_t base = level.size;
    Amf0Member* at = level.data + base; // the next member's place
    Amf0Member* room_end = level.data + level.capacity;
    std::size_t view_bytes = 0;
    // Values this read may still make; 64 bits, so that no limit overflows it.
    std::int64_t budget = std::int64_t(_limits.max_values) - _values;
    const auto sync = [&] {
        // Turns the locals back into shared state: with a limit of 1000 and 15 values made, budget
        // is 985 and _values becomes 15.
        level.size = static_cast<std::size_t>(at - level.data);
        _values = static_cast<int>(_limits.max_values - budget);
    };
    const auto fault = [&](const char* what, Pos where) {
        // The size must be current before drop_to(), or members already placed would not be
        // destroyed. A null what means that value() has recorded the fault.
        sync();
        level.drop_to(base);
        return what ? fail(what, where) : Pos(nullptr);
    };
    for (;;) {
        if (at == room_end) [[unlikely]] {
            sync();
            level.grow(level.size + 1);
            _grew = true;
            at = level.data + level.size;
            room_end = level.data + level.capacity;
        }
        // Children go to deeper levels: this member's place stays put.
        Amf0Member& m = *new (at) Amf0Member;
        std::uint32_t length;
        if (left(p, end) >= 2 + Amf0Name::INLINE_BYTES &&
            (length = be16(p)) <= Amf0Name::INLINE_BYTES) [[likely]] {
            // A short name with 16 bytes to copy at hand: most members.
            if (length == 0 && p[2] == amf0::OBJECT_END)
                break;
            std::memcpy(m.name._u.inline_text, p + 2, Amf0Name::INLINE_BYTES);
        } else {
            if (left(p, end) < 2)
                return fault("object without an end", p);
            length = be16(p);
            // An empty name alone is a member like any other; only with 09 after it does it end
            // the object.
            if (length == 0 && left(p, end) >= 3 && p[2] == amf0::OBJECT_END)
                break;
            if (left(p + 2, end) < length)
                return fault("member name runs past the end", p + 2);
            if (length <= Amf0Name::INLINE_BYTES) {
                std::memcpy(m.name._u.inline_text, p + 2, length);
            } else {
                m.name._storage = Amf0Name::VIEW;
                m.name._u.text = reinterpret_cast<const char*>(p + 2);
                view_bytes += length;
            }
        }
        // Counted before its value is read, so that a fault destroys this member along with the
        // others.
        ++at;
        m.name._size = length;
        p += 2 + length;
        Amf0Value& v = m.value;
        const Pos next = p != end && budget > 0 ? scalar(p, end, v, view_bytes) : nullptr;
        if (next) [[likely]] {
            --budget;
            p = next;
            continue;
        }
        sync();
        p = value(p, v, depth + 1);
        // value() may have counted a whole subtree, so the budget is worked out anew.
        budget = std::int64_t(_limits.max_values) - _values;
        if (!p)
            return fault(nullptr, p);
        // scalar() adds its own texts; only the long strings and XML texts read by value() still
        // have to be counted.
        if (v._storage == Amf0Value::Storage::VIEW)
            view_bytes += v._size;
    }
    p += 3; // the empty name and the end marker
    sync();
    const std::size_t count = level.size - base;
    // An empty untyped object needs no block and keeps size 0 with no storage. A typed one gets a
    // block even when it has no members, to hold its class name.
    if (count == 0 && class_name.empty() && out._type != Amf0Type::TYPED_OBJECT)
        return p;
    if (view_bytes > MAX_TAIL)
        return fault("object too large", p);
    out._u.block = seal(level.data + base, count, class_name, view_bytes);
    // The children were moved out as bytes, so the size is lowered without destructors; running
    // them would free what the block now owns.
    level.size = base;
    out._size = static_cast<std::uint32_t>(count);
    out._storage = Amf0Value::Storage::OWNED;
    return p;
}

Amf0Reader::Pos Amf0Reader::strict_array(Pos p, Amf0Value& out, int depth) {
    const Pos end = _end;
    if (left(p, end) < 4)
        return fail("truncated array count", p);
    const std::uint32_t count = be32(p);
    p += 4;
    // Each item takes at least one byte: a count beyond the bytes is a lie.
    if (count > left(p, end))
        return fail("array count runs past the end", p);
    if (count == 0)
        return p;
    Level<Amf0Value>& level = depth_at(depth).items;
    const std::size_t base = level.size;
    // Room for all items is made at once, so e stays valid throughout the loop; nested arrays
    // gather at deeper levels.
    if (level.capacity - base < count) {
        level.grow(base + count);
        _grew = true;
    }
    Amf0Value* e = level.data;
    std::size_t view_bytes = 0;
    int values = _values;
    const int max_values = _limits.max_values;
    for (std::uint32_t i = 0; i < count; ++i) {
        Amf0Value& item = *new (e + level.size) Amf0Value;
        ++level.size;
        const Pos next = p != end && values < max_values ? scalar(p, end, item, view_bytes) : nullptr;
        if (next) [[likely]] {
            ++values;
            p = next;
            continue;
        }
        _values = values;
        p = value(p, item, depth + 1);
        values = _values;
        if (!p) {
            level.drop_to(base);
            return nullptr;
        }
        if (item._storage == Amf0Value::Storage::VIEW)
            view_bytes += item._size;
    }
    _values = values;
    if (view_bytes > MAX_TAIL) {
        level.drop_to(base);
        return fail("array too large", p);
    }
    out._u.block = seal(e + base, count, {}, view_bytes);
    level.size = base;
    out._size = count;
    out._storage = Amf0Value::Storage::OWNED;
    return p;
}

Amf0Reader::Pos Amf0Reader::reference(Pos p, Amf0Value& out, int depth) {
    if (left(p, _end) < 2)
        return fail("truncated reference", p);
    const std::uint32_t index = be16(p);
    p += 2;
    if (index >= _reference_count)
        return fail("reference to an unknown object", p);
    if (!reference_at(index).complete)
        return fail("reference to an object still being read", p);
    // Read the referenced object again where it lies: values are trees here.
    const Pos start = _begin + reference_at(index).offset;
    // While this is above zero begin_complex() registers nothing. It is a counter, not a flag,
    // because a replayed object may itself contain references.
    ++_replaying;
    // From 10, value() made it 11 for the reference; this step goes back to 10 and the replayed
    // object makes it 11 again. Its children are counted anew on each replay.
    --_values; // the reference itself is not a value of its own
    const Pos replayed = value(start, out, depth);
    --_replaying;
    if (!replayed)
        return nullptr;
    _replayed_bytes += replayed - start;
    if (_replayed_bytes > _limits.max_replayed_bytes)
        return fail("references read again more than the limit allows", p);
    // Reading goes on after the 2-byte index, not after the replayed object.
    return p;
}

} // namespace platform::rtmp
