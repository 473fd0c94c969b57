#pragma once

#include "Amf0Value.h"
#include "Bytes.h"

#include <QByteArrayView>
#include <QString>
#include <memory>
#include <string_view>
#include <vector>

namespace platform::rtmp {

struct Amf0Block;

// Bounds for reading values from a peer. Lengths are bounded by the bytes at
// hand; these bound what the bytes can make: nesting, and the number of values
// (references copy what they point to, so a few bytes could otherwise expand).
struct Amf0Limits {
    int max_depth = 64;
    int max_values = 1 << 16;
};

// Values read from bytes, or the first fault and where it lies.
struct Amf0ReadResult {
    std::vector<Amf0Value> values;
    QString error;
    qsizetype error_offset = -1;
    bool ok() const { return error.isEmpty(); }
};

// Reads AMF0 values from bytes it does not own (they must outlive the reader).
// A fault stops the reader for good: every later read returns false and
// error() says what was wrong and offset() where. Never throws.
class Amf0Reader {
public:
    explicit Amf0Reader(QByteArrayView bytes, Amf0Limits limits = {});

    // One value. False at the end of the bytes (without an error) or on a fault.
    bool read(Amf0Value& out);
    // A bare name: 16-bit length and UTF-8, no marker (shared-object slots).
    bool read_name(std::string& out);
    bool read_name(Amf0Name& out);

    bool at_end() const { return _cursor.at_end(); }
    bool failed() const { return !_error.isEmpty(); }
    const QString& error() const { return _error; }
    qsizetype offset() const;
    // Values made so far, references' copies included.
    int values_read() const { return _values; }

    // Every value up to the end of the bytes.
    static Amf0ReadResult read_all(QByteArrayView bytes, Amf0Limits limits = {});

private:
    struct Reference {
        std::uint32_t offset = 0;
        bool complete = false;
    };
    // A stack of elements that moves them bitwise: names and values hold no
    // pointers into themselves, so they relocate as Qt's containers relocate
    // Q_RELOCATABLE_TYPE, without a move and a destructor per element.
    template <class E> class Level {
    public:
        Level() = default;
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        ~Level();
        std::size_t size() const { return _size; }
        E& push();
        void reserve(std::size_t n);
        void drop_to(std::size_t base);
        // Moves the elements from base on to dst, bitwise: they are dst's now.
        void relocate_to(E* dst, std::size_t base);
        E& at(std::size_t i) { return _data[i]; }
        void trim(std::size_t max_capacity);

    private:
        void grow(std::size_t capacity);
        E* _data = nullptr;
        std::size_t _size = 0;
        std::size_t _capacity = 0;
    };
    // Members and items of the objects and arrays being read, one level per
    // depth: each composite's children gather at its level and move into one
    // block of the exact size at its end. Kept per thread between readers.
    struct Scratch {
        std::vector<std::unique_ptr<Level<Amf0Member>>> members;
        std::vector<std::unique_ptr<Level<Amf0Value>>> items;
        bool in_use = false;
    };

    bool value(Amf0Value& out, int depth);
    bool text(Amf0Value& out, Amf0Type type, bool long_length);
    bool name(std::string& out);
    bool members(Amf0Value& out, std::string_view class_name, int depth);
    bool strict_array(Amf0Value& out, int depth);
    bool reference(Amf0Value& out, int depth);
    std::size_t begin_complex(std::uint32_t marker_offset);
    Reference& reference_at(std::size_t index) {
        return index < INLINE_REFERENCES ? _inline_references[index]
                                         : _more_references[index - INLINE_REFERENCES];
    }
    void end_complex(std::size_t index);
    bool fail(const char* what);
    static void own_text(Amf0Value& v);
    template <class E>
    static Amf0Block* seal(Level<E>& level, std::size_t base, std::string_view class_name,
                           std::size_t view_bytes);

    const std::uint8_t* _begin = nullptr;
    ByteCursor _cursor;
    Amf0Limits _limits;
    int _values = 0;
    int _replaying = 0;
    // Most messages hold a few objects: their references need no allocation.
    static constexpr std::size_t INLINE_REFERENCES = 16;
    Reference _inline_references[INLINE_REFERENCES];
    std::size_t _reference_count = 0;
    std::vector<Reference> _more_references;
    Scratch* _scratch = nullptr;
    int _deepest = -1; // the deepest level of the scratch used
    std::unique_ptr<Scratch> _own_scratch;
    QString _error;
    qsizetype _error_offset = -1;

public:
    ~Amf0Reader();
    Amf0Reader(const Amf0Reader&) = delete;
    Amf0Reader& operator=(const Amf0Reader&) = delete;
};

} // namespace platform::rtmp
