#include "Amf0Reader.h"

#include "Amf0Block.h"
#include "Amf0Markers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace platform::rtmp {

Amf0Reader::Amf0Reader(QByteArrayView bytes, Amf0Limits limits)
    : _begin(reinterpret_cast<const std::uint8_t*>(bytes.data())), _cursor(bytes), _limits(limits) {
    thread_local Scratch shared;
    if (!shared.in_use) {
        shared.in_use = true;
        _scratch = &shared;
    } else {
        _own_scratch = std::make_unique<Scratch>();
        _scratch = _own_scratch.get();
    }
    const auto levels = static_cast<std::size_t>(std::max(_limits.max_depth, 0)) + 1;
    while (_scratch->members.size() < levels) {
        _scratch->members.push_back(std::make_unique<Level<Amf0Member>>());
        _scratch->items.push_back(std::make_unique<Level<Amf0Value>>());
    }
}

Amf0Reader::~Amf0Reader() {
    if (!_own_scratch) {
        // Keep the capacity for the next reader, unless a peer made it large.
        for (int d = 0; d <= _deepest; ++d) {
            _scratch->members[static_cast<std::size_t>(d)]->trim(1024);
            _scratch->items[static_cast<std::size_t>(d)]->trim(1024);
        }
        _scratch->in_use = false;
    }
}

namespace {
// Short texts are copied whole into a value's 16 inline bytes; with 16 bytes
// of input at hand that is one fixed copy instead of a call.
inline void copy_short(char* to, const char* from, std::size_t n, const ByteCursor& rest) {
    if (rest.remaining() + n >= 16)
        std::memcpy(to, from, 16);
    else
        std::memcpy(to, from, n);
}
} // namespace

qsizetype Amf0Reader::offset() const {
    return failed() ? _error_offset : static_cast<qsizetype>(_cursor.pos() - _begin);
}

bool Amf0Reader::fail(const char* what) {
    if (_error.isEmpty()) {
        _error = QString::fromLatin1(what);
        _error_offset = static_cast<qsizetype>(_cursor.pos() - _begin);
    }
    return false;
}

void Amf0Reader::own_text(Amf0Value& v) {
    if (v._storage != Amf0Value::Storage::VIEW)
        return;
    const char* view = v._u.text;
    v._storage = Amf0Value::Storage::NONE;
    v.set_text(v._type, view, v._size);
}

bool Amf0Reader::read(Amf0Value& out) {
    if (failed() || _cursor.at_end())
        return false;
    out = Amf0Value();
    if (!value(out, 0)) {
        out = Amf0Value();
        return false;
    }
    own_text(out);
    return true;
}

bool Amf0Reader::read_name(std::string& out) {
    if (failed())
        return false;
    return name(out);
}

bool Amf0Reader::read_name(Amf0Name& out) {
    if (failed())
        return false;
    std::uint16_t length = 0;
    if (!_cursor.u16be(length))
        return fail("truncated text length");
    if (!_cursor.has(length))
        return fail("text runs past the end");
    out = Amf0Name(std::string_view(reinterpret_cast<const char*>(_cursor.pos()), length));
    _cursor.skip(length);
    return true;
}

Amf0ReadResult Amf0Reader::read_all(QByteArrayView bytes, Amf0Limits limits) {
    Amf0ReadResult result;
    Amf0Reader reader(bytes, limits);
    result.values.reserve(4);
    while (!reader.at_end()) {
        result.values.emplace_back();
        if (!reader.read(result.values.back())) {
            result.error = reader.error();
            result.error_offset = reader.offset();
            result.values.clear();
            return result;
        }
    }
    return result;
}

bool Amf0Reader::name(std::string& out) {
    std::uint16_t length = 0;
    if (!_cursor.u16be(length))
        return fail("truncated text length");
    if (!_cursor.has(length))
        return fail("text runs past the end");
    out.assign(reinterpret_cast<const char*>(_cursor.pos()), length);
    _cursor.skip(length);
    return true;
}

bool Amf0Reader::text(Amf0Value& out, Amf0Type type, bool long_length) {
    std::uint32_t length = 0;
    if (long_length) {
        if (!_cursor.u32be(length))
            return fail("truncated text length");
    } else {
        std::uint16_t short_length = 0;
        if (!_cursor.u16be(short_length))
            return fail("truncated text length");
        length = short_length;
    }
    if (!_cursor.has(length))
        return fail("text runs past the end");
    const char* bytes = reinterpret_cast<const char*>(_cursor.pos());
    _cursor.skip(length);
    out._type = type;
    out._size = length;
    if (length <= Amf0Value::INLINE_TEXT_BYTES) {
        out._storage = Amf0Value::Storage::INLINE;
        copy_short(out._u.inline_text, bytes, length, _cursor);
    } else {
        // Copied once the value has a home: its parent's block, or its own.
        out._storage = Amf0Value::Storage::VIEW;
        out._u.text = bytes;
    }
    return true;
}

std::size_t Amf0Reader::begin_complex(std::uint32_t marker_offset) {
    if (_replaying)
        return SIZE_MAX;
    if (_reference_count < INLINE_REFERENCES)
        _inline_references[_reference_count] = Reference{marker_offset, false};
    else
        _more_references.push_back(Reference{marker_offset, false});
    return _reference_count++;
}

void Amf0Reader::end_complex(std::size_t index) {
    if (index != SIZE_MAX)
        reference_at(index).complete = true;
}

bool Amf0Reader::value(Amf0Value& out, int depth) {
    if (++_values > _limits.max_values)
        return fail("too many values");
    const auto marker_offset = static_cast<std::uint32_t>(_cursor.pos() - _begin);
    std::uint8_t marker = 0;
    if (!_cursor.u8(marker))
        return fail("truncated value");
    switch (marker) {
    case amf0::NUMBER:
        out._type = Amf0Type::NUMBER;
        return _cursor.f64be(out._u.number) || fail("truncated number");
    case amf0::BOOLEAN: {
        std::uint8_t b = 0;
        if (!_cursor.u8(b))
            return fail("truncated boolean");
        out._type = Amf0Type::BOOLEAN;
        out._u.boolean = b != 0;
        return true;
    }
    case amf0::STRING:
        return text(out, Amf0Type::STRING, false);
    case amf0::LONG_STRING:
        return text(out, Amf0Type::LONG_STRING, true);
    case amf0::XML_DOCUMENT:
        return text(out, Amf0Type::XML_DOCUMENT, true);
    case amf0::NULL_MARKER:
        out._type = Amf0Type::NULL_VALUE;
        return true;
    case amf0::UNDEFINED:
    case amf0::UNSUPPORTED:
        out._type = Amf0Type::UNDEFINED;
        return true;
    case amf0::DATE: {
        std::uint16_t tz = 0;
        if (!_cursor.f64be(out._u.number) || !_cursor.u16be(tz))
            return fail("truncated date");
        out._type = Amf0Type::DATE;
        out._timezone_min = static_cast<std::int16_t>(tz);
        return true;
    }
    case amf0::OBJECT:
    case amf0::ECMA_ARRAY:
    case amf0::TYPED_OBJECT:
    case amf0::STRICT_ARRAY: {
        if (depth >= _limits.max_depth)
            return fail("nested too deeply");
        const std::size_t ref = begin_complex(marker_offset);
        bool ok = false;
        if (marker == amf0::STRICT_ARRAY) {
            out._type = Amf0Type::STRICT_ARRAY;
            ok = strict_array(out, depth);
        } else {
            std::string_view class_name;
            ok = true;
            if (marker == amf0::ECMA_ARRAY) {
                out._type = Amf0Type::ECMA_ARRAY;
                ok = _cursor.skip(4) ||
                     fail("truncated array count"); // a hint only; members end with a marker
            } else if (marker == amf0::TYPED_OBJECT) {
                out._type = Amf0Type::TYPED_OBJECT;
                std::uint16_t length = 0;
                ok = (_cursor.u16be(length) && _cursor.has(length)) || fail("truncated class name");
                if (ok) {
                    class_name = std::string_view(reinterpret_cast<const char*>(_cursor.pos()), length);
                    _cursor.skip(length);
                }
            } else {
                out._type = Amf0Type::OBJECT;
            }
            ok = ok && members(out, class_name, depth);
        }
        end_complex(ref);
        return ok;
    }
    case amf0::REFERENCE:
        return reference(out, depth);
    case amf0::OBJECT_END:
        return fail("object end outside an object");
    case amf0::AVMPLUS:
        return fail("AMF3 values are not read here");
    default:
        return fail("unknown marker");
    }
}

template <class E> Amf0Reader::Level<E>::~Level() {
    drop_to(0);
    ::operator delete(_data);
}

template <class E> E& Amf0Reader::Level<E>::push() {
    if (_size == _capacity)
        grow(std::max<std::size_t>(16, _capacity * 2));
    return *new (_data + _size++) E();
}

template <class E> void Amf0Reader::Level<E>::reserve(std::size_t n) {
    if (n > _capacity)
        grow(n);
}

template <class E> void Amf0Reader::Level<E>::drop_to(std::size_t base) {
    while (_size > base)
        _data[--_size].~E();
}

template <class E> void Amf0Reader::Level<E>::relocate_to(E* dst, std::size_t base) {
    std::memcpy(static_cast<void*>(dst), static_cast<const void*>(_data + base), (_size - base) * sizeof(E));
    _size = base;
}

template <class E> void Amf0Reader::Level<E>::trim(std::size_t max_capacity) {
    if (_size == 0 && _capacity > max_capacity) {
        ::operator delete(_data);
        _data = nullptr;
        _capacity = 0;
    }
}

template <class E> void Amf0Reader::Level<E>::grow(std::size_t capacity) {
    E* bigger = static_cast<E*>(::operator new(capacity * sizeof(E)));
    if (_size)
        std::memcpy(static_cast<void*>(bigger), static_cast<const void*>(_data), _size * sizeof(E));
    ::operator delete(_data);
    _data = bigger;
    _capacity = capacity;
}

// Moves a level's children into one block of the exact size; the texts and
// names they still read from the input go into the block's tail.
template <class E>
Amf0Block* Amf0Reader::seal(Level<E>& level, std::size_t base, std::string_view class_name,
                            std::size_t view_bytes) {
    const auto n = static_cast<std::uint32_t>(level.size() - base);
    Amf0Block* b = Amf0Block::make<E>(n, static_cast<std::uint32_t>(class_name.size() + view_bytes));
    b->class_name_size = static_cast<std::uint32_t>(class_name.size());
    char* t = b->tail<E>();
    if (!class_name.empty()) {
        std::memcpy(t, class_name.data(), class_name.size());
        t += class_name.size();
    }
    E* e = b->elements<E>();
    level.relocate_to(e, base);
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

bool Amf0Reader::members(Amf0Value& out, std::string_view class_name, int depth) {
    _deepest = std::max(_deepest, depth);
    Level<Amf0Member>& level = *_scratch->members[static_cast<std::size_t>(depth)];
    const std::size_t base = level.size();
    std::size_t view_bytes = 0;
    for (;;) {
        std::uint16_t length = 0;
        if (!_cursor.u16be(length)) {
            level.drop_to(base);
            return fail("object without an end");
        }
        if (length == 0 && _cursor.has(1) && *_cursor.pos() == amf0::OBJECT_END) {
            _cursor.skip(1);
            break;
        }
        if (!_cursor.has(length)) {
            level.drop_to(base);
            return fail("member name runs past the end");
        }
        // Children go to deeper levels: this member's place stays put.
        Amf0Member& m = level.push();
        const char* name_bytes = reinterpret_cast<const char*>(_cursor.pos());
        _cursor.skip(length);
        m.name._size = length;
        if (length <= Amf0Name::INLINE_BYTES) {
            copy_short(m.name._u.inline_text, name_bytes, length, _cursor);
        } else {
            m.name._storage = Amf0Name::VIEW;
            m.name._u.text = name_bytes;
            view_bytes += length;
        }
        // Numbers and short strings, most members, without the general path.
        if (_cursor.has(9) && *_cursor.pos() == amf0::NUMBER && _values < _limits.max_values) {
            ++_values;
            _cursor.skip(1);
            _cursor.f64be(m.value._u.number);
            m.value._type = Amf0Type::NUMBER;
            continue;
        }
        if (_cursor.has(3) && *_cursor.pos() == amf0::STRING && _values < _limits.max_values) {
            ++_values;
            _cursor.skip(1);
            if (!text(m.value, Amf0Type::STRING, false)) {
                level.drop_to(base);
                return false;
            }
        } else if (!value(m.value, depth + 1)) {
            level.drop_to(base);
            return false;
        }
        if (m.value._storage == Amf0Value::Storage::VIEW)
            view_bytes += m.value._size;
    }
    if (level.size() == base && class_name.empty() && out._type != Amf0Type::TYPED_OBJECT)
        return true;
    out._size = static_cast<std::uint32_t>(level.size() - base);
    out._u.block = seal(level, base, class_name, view_bytes);
    out._storage = Amf0Value::Storage::OWNED;
    return true;
}

bool Amf0Reader::strict_array(Amf0Value& out, int depth) {
    std::uint32_t count = 0;
    if (!_cursor.u32be(count))
        return fail("truncated array count");
    // Each item takes at least one byte: a count beyond the bytes is a lie.
    if (count > _cursor.remaining())
        return fail("array count runs past the end");
    if (count == 0)
        return true;
    _deepest = std::max(_deepest, depth);
    Level<Amf0Value>& level = *_scratch->items[static_cast<std::size_t>(depth)];
    const std::size_t base = level.size();
    level.reserve(base + count);
    std::size_t view_bytes = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        Amf0Value& item = level.push();
        if (!value(item, depth + 1)) {
            level.drop_to(base);
            return false;
        }
        if (item._storage == Amf0Value::Storage::VIEW)
            view_bytes += item._size;
    }
    out._size = count;
    out._u.block = seal(level, base, {}, view_bytes);
    out._storage = Amf0Value::Storage::OWNED;
    return true;
}

bool Amf0Reader::reference(Amf0Value& out, int depth) {
    std::uint16_t index = 0;
    if (!_cursor.u16be(index))
        return fail("truncated reference");
    if (index >= _reference_count)
        return fail("reference to an unknown object");
    if (!reference_at(index).complete)
        return fail("reference to an object still being read");
    // Read the referenced object again where it lies: values are trees here.
    const ByteCursor saved = _cursor;
    const std::uint8_t* target = _begin + reference_at(index).offset;
    _cursor = ByteCursor(target, saved.pos() + saved.remaining());
    ++_replaying;
    --_values; // the reference itself is not a value of its own
    const bool ok = value(out, depth);
    --_replaying;
    if (!ok)
        return false;
    _cursor = saved;
    return true;
}

} // namespace platform::rtmp
