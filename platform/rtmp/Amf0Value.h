#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::rtmp {

// The kinds of AMF0 value this stack keeps. Not the wire markers: 0 is no kind.
// A reference on the wire is resolved when reading and never kept as a kind.
enum class Amf0Type : std::uint8_t {
    UNDEFINED = 1,
    NULL_VALUE,
    NUMBER,
    BOOLEAN,
    STRING,
    LONG_STRING,
    OBJECT,
    ECMA_ARRAY,
    STRICT_ARRAY,
    DATE,
    TYPED_OBJECT,
    XML_DOCUMENT,
};

// The name of a member: UTF-8 like the texts, and kept as they are (short
// ones inside, longer ones in the block of the object that holds them).
class Amf0Name {
public:
    Amf0Name() = default;
    Amf0Name(const char* name) : Amf0Name(std::string_view(name ? name : "")) {}
    Amf0Name(const std::string& name) : Amf0Name(std::string_view(name)) {}
    Amf0Name(std::string_view name) { assign(name.data(), name.size()); }
    Amf0Name(const Amf0Name& other) { assign(other.data(), other.size()); }
    Amf0Name(Amf0Name&& other) noexcept { steal(other); }
    Amf0Name& operator=(const Amf0Name& other) {
        if (this != &other) {
            Amf0Name copy(other);
            release();
            steal(copy);
        }
        return *this;
    }
    Amf0Name& operator=(Amf0Name&& other) noexcept {
        if (this != &other) {
            release();
            steal(other);
        }
        return *this;
    }
    ~Amf0Name() {
        if (_storage == OWNED)
            release();
    }

    const char* data() const { return _storage == INLINE ? _u.inline_text : _u.text; }
    std::size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    std::string_view view() const { return std::string_view(data(), _size); }
    operator std::string_view() const { return view(); }
    std::string str() const { return std::string(view()); }
    QString text() const { return QString::fromUtf8(data(), static_cast<qsizetype>(_size)); }

    bool operator==(const Amf0Name& other) const { return view() == other.view(); }
    bool operator==(std::string_view other) const { return view() == other; }
    bool operator==(const char* other) const { return view() == std::string_view(other); }

private:
    friend class Amf0Reader;
    enum Storage : std::uint8_t { INLINE = 1, OWNED, BORROWED, VIEW };
    static constexpr std::size_t INLINE_BYTES = 16;

    void assign(const char* bytes, std::size_t size) {
        if (size > INLINE_BYTES) {
            assign_long(bytes, size);
            return;
        }
        _size = static_cast<std::uint32_t>(size);
        _storage = INLINE;
        if (size)
            std::memcpy(_u.inline_text, bytes, size);
    }
    void assign_long(const char* bytes, std::size_t size);
    // Inline: a vector of members moves each name here.
    void steal(Amf0Name& other) noexcept {
        if (other._storage == BORROWED) [[unlikely]] {
            steal_borrowed(other);
            return;
        }
        _size = other._size;
        _storage = other._storage;
        _u = other._u;
        other._size = 0;
        other._storage = INLINE;
    }
    void steal_borrowed(Amf0Name& other) noexcept;
    void release() noexcept;

    std::uint32_t _size = 0;
    Storage _storage = INLINE;
    union {
        char inline_text[INLINE_BYTES];
        const char* text;
    } _u{};
};

struct Amf0Member;

// One AMF0 value: a tree that owns its parts. Texts are kept as UTF-8, as on
// the wire; members of objects, ECMA arrays and typed objects keep their order.
// A default-constructed value is undefined.
//
// Kept small (24 bytes) because a peer's messages are read into it on the
// event thread: short texts sit in the value itself, and an object's members
// and the texts of its members share one block of memory.
class Amf0Value {
public:
    // Defined below, once the members' type is complete.
    Amf0Value();
    Amf0Value(bool b);
    template <class T>
    requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Amf0Value(T n);
    Amf0Value(const QString& text);
    Amf0Value(const char* text);
    Amf0Value(const std::string& utf8_text);

    Amf0Value(const Amf0Value& other);
    Amf0Value(Amf0Value&& other) noexcept;
    Amf0Value& operator=(const Amf0Value& other);
    Amf0Value& operator=(Amf0Value&& other) noexcept;
    ~Amf0Value();

    static Amf0Value undefined();
    static Amf0Value null();
    static Amf0Value number(double n);
    static Amf0Value boolean(bool b);
    static Amf0Value string(const QString& text);
    static Amf0Value string_utf8(std::string_view text);
    static Amf0Value long_string(const QString& text);
    static Amf0Value xml_document(const QString& text);
    // Empty ones, and ones with their members or items.
    static Amf0Value object();
    static Amf0Value object(std::vector<Amf0Member> members);
    static Amf0Value ecma_array();
    static Amf0Value ecma_array(std::vector<Amf0Member> members);
    static Amf0Value typed_object(const QString& class_name);
    static Amf0Value typed_object(const QString& class_name, std::vector<Amf0Member> members);
    static Amf0Value strict_array();
    static Amf0Value strict_array(std::vector<Amf0Value> items);
    // Milliseconds since the epoch, UTC; the time-zone field is kept as read.
    static Amf0Value date(double epoch_ms, std::int16_t timezone_min = 0);

    Amf0Type type() const { return _type; }
    bool is_undefined() const { return _type == Amf0Type::UNDEFINED; }
    bool is_null() const { return _type == Amf0Type::NULL_VALUE; }
    bool is_number() const { return _type == Amf0Type::NUMBER; }
    bool is_boolean() const { return _type == Amf0Type::BOOLEAN; }
    // String, long string or XML document.
    bool is_text() const {
        return _type == Amf0Type::STRING || _type == Amf0Type::LONG_STRING || _type == Amf0Type::XML_DOCUMENT;
    }
    // Object, ECMA array or typed object: a value with named members.
    bool is_object() const {
        return _type == Amf0Type::OBJECT || _type == Amf0Type::ECMA_ARRAY || _type == Amf0Type::TYPED_OBJECT;
    }
    bool is_strict_array() const { return _type == Amf0Type::STRICT_ARRAY; }
    bool is_date() const { return _type == Amf0Type::DATE; }

    // The stored value for its own kind; the neutral value for another kind.
    double number_value() const { return _type == Amf0Type::NUMBER ? _u.number : 0.0; }
    bool boolean_value() const { return _type == Amf0Type::BOOLEAN && _u.boolean; }
    QString text() const;
    std::string_view utf8() const;
    double date_ms() const { return _type == Amf0Type::DATE ? _u.number : 0.0; }
    std::int16_t timezone_min() const { return _timezone_min; }
    std::string_view class_name() const;

    std::span<const Amf0Member> members() const;
    std::span<Amf0Member> members();
    std::span<const Amf0Value> items() const;
    std::span<Amf0Value> items();
    // Members of an object, items of a strict array, 0 otherwise.
    std::size_t size() const { return is_object() || is_strict_array() ? _size : 0; }

    // The member of that name (the first, should a peer send two), or none.
    const Amf0Value* find(std::string_view name) const;
    Amf0Value* find(std::string_view name);
    // The member of that name, or an undefined value.
    const Amf0Value& operator[](std::string_view name) const;
    // The item at that index of a strict array, or an undefined value.
    const Amf0Value& at(std::size_t index) const;

    // Builders. set() replaces a member in place or appends it, append() adds
    // one without looking; on a value that has no members they first make it
    // an empty object.
    Amf0Value& set(std::string_view name, Amf0Value value);
    Amf0Value& append(std::string_view name, Amf0Value value);
    bool remove(std::string_view name);
    // Appends to a strict array; any other value first becomes an empty one.
    void push_back(Amf0Value item);

    // Conversions as a script would make them: a text's number (NaN when it is
    // none), true as 1, null as 0; and a value's text ("3" for 3, "null", ...).
    double to_number() const;
    QString to_text() const;
    // To Qt's dynamic type: objects as QVariantMap, strict arrays as QVariantList,
    // dates as QDateTime, null and undefined as an invalid QVariant.
    QVariant to_variant() const;
    // One line for logs and test failures.
    QString to_debug_string() const;

    // Deep equality; NaN equals NaN here, so that a round trip compares equal.
    bool operator==(const Amf0Value& other) const;

private:
    friend class Amf0Reader;
    friend struct Amf0Block;

    static constexpr std::size_t INLINE_TEXT_BYTES = 16;
    // Where a text's bytes are.
    enum class Storage : std::uint8_t {
        NONE = 0,
        INLINE,   // in _u.inline_text
        OWNED,    // a heap copy of its own
        BORROWED, // in the block of the object or array that holds the value
        VIEW,     // in the bytes a reader reads from; never outlives the reader
    };

    void set_text(Amf0Type type, const char* data, std::size_t size);
    void copy_from(const Amf0Value& other);
    void steal(Amf0Value& other) noexcept;
    void steal_borrowed(Amf0Value& other) noexcept;
    void release() noexcept;
    void make_object_if_not();
    void grow(std::size_t need);
    const char* text_data() const;

    Amf0Type _type = Amf0Type::UNDEFINED;
    Storage _storage = Storage::NONE;
    std::int16_t _timezone_min = 0;
    std::uint32_t _size = 0; // bytes of a text; members or items of a composite
    union Payload {
        double number;
        bool boolean;
        char inline_text[INLINE_TEXT_BYTES];
        const char* text;
        void* block; // Amf0Block
    } _u{};
};

struct Amf0Member {
    Amf0Name name;
    Amf0Value value;
    bool operator==(const Amf0Member& other) const = default;
};

inline Amf0Value::Amf0Value() = default;
inline Amf0Value::Amf0Value(bool b) : _type(Amf0Type::BOOLEAN) {
    _u.boolean = b;
}
template <class T>
requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) inline Amf0Value::Amf0Value(T n)
    : _type(Amf0Type::NUMBER) {
    _u.number = static_cast<double>(n);
}
inline Amf0Value::Amf0Value(const Amf0Value& other) {
    copy_from(other);
}
inline Amf0Value::Amf0Value(Amf0Value&& other) noexcept {
    steal(other);
}
// Inline: every move of a container of values comes here.
inline void Amf0Value::steal(Amf0Value& o) noexcept {
    if (o._storage == Storage::BORROWED) [[unlikely]] {
        steal_borrowed(o);
        return;
    }
    _type = o._type;
    _storage = o._storage;
    _timezone_min = o._timezone_min;
    _size = o._size;
    _u = o._u;
    o._type = Amf0Type::UNDEFINED;
    o._storage = Storage::NONE;
    o._size = 0;
}
inline Amf0Value& Amf0Value::operator=(const Amf0Value& other) {
    if (this != &other) {
        Amf0Value copy(other);
        release();
        steal(copy);
    }
    return *this;
}
inline Amf0Value& Amf0Value::operator=(Amf0Value&& other) noexcept {
    if (this != &other) {
        release();
        steal(other);
    }
    return *this;
}
inline Amf0Value::~Amf0Value() {
    if (_storage == Storage::OWNED)
        release();
}
inline Amf0Value Amf0Value::undefined() {
    return Amf0Value();
}
inline Amf0Value Amf0Value::number(double n) {
    return Amf0Value(n);
}
inline Amf0Value Amf0Value::boolean(bool b) {
    return Amf0Value(b);
}
inline Amf0Value Amf0Value::string(const QString& text) {
    return Amf0Value(text);
}

// The one present-check for AMF values: undefined, null, false, 0, NaN and
// the empty text are absent; everything else (an empty object too) is present.
bool is_present(const Amf0Value& value);

} // namespace platform::rtmp

// The name the rest of the code base uses for AMF values.
namespace platform::amf {
using Value = rtmp::Amf0Value;
using Member = rtmp::Amf0Member;
using Type = rtmp::Amf0Type;
using rtmp::is_present;
} // namespace platform::amf
