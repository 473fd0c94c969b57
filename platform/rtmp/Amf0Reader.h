#pragma once

#include "Amf0Value.h"
#include "Bytes.h"

#include <QByteArrayView>
#include <QString>
#include <cstddef>
#include <cstdint>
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
    // Bytes that references may read again in all, nested ones included: long
    // texts behind references would otherwise grow a small message into a
    // tree of gigabytes within max_values.
    qsizetype max_replayed_bytes = 1 << 20;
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

    bool at_end() const { return _p == _end; }
    bool failed() const { return !_error.isEmpty(); }
    const QString& error() const { return _error; }
    qsizetype offset() const;
    // Values made so far, references' copies included.
    int values_read() const { return _values; }

    // Every value up to the end of the bytes.
    static Amf0ReadResult read_all(QByteArrayView bytes, Amf0Limits limits = {});

private:
    using Pos = const std::uint8_t*;
    struct Reference {
        std::uint32_t offset;
        bool complete;
    };
    // A stack of elements that moves them bitwise: names and values hold no
    // pointers into themselves, so they relocate as Qt's containers relocate
    // Q_RELOCATABLE_TYPE, without a move and a destructor per element. The
    // reading loops keep its fields in locals and write them back.
    template <class E> struct Level {
        E* data = nullptr;
        std::size_t size = 0;
        std::size_t capacity = 0;
        Level() = default;
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        ~Level();
        void grow(std::size_t at_least);
        void drop_to(std::size_t base);
        void trim(std::size_t max_capacity);
    };
    // Members and items of the objects and arrays being read at one depth:
    // each composite's children gather at its depth and move into one block of
    // the exact size at its end.
    struct Depth {
        Level<Amf0Member> members;
        Level<Amf0Value> items;
    };
    // Kept per thread between readers. Depths are made as a peer's nesting
    // reaches them, never more than the limit allows.
    struct Scratch {
        std::vector<std::unique_ptr<Depth>> depths;
        Level<Amf0Value> top; // read_all's values, until their count is known
        bool in_use = false;
    };

    // Each returns where the value ends, or null on a fault.
    Pos value(Pos p, Amf0Value& out, int depth);
    Pos complex(Pos marker_at, Amf0Value& out, int depth);
    template <bool long_length> Pos text(Pos p, Amf0Value& out, Amf0Type type);
    Pos members(Pos p, Amf0Value& out, std::string_view class_name, int depth);
    Pos strict_array(Pos p, Amf0Value& out, int depth);
    Pos reference(Pos p, Amf0Value& out, int depth);
    Depth& depth_at(int depth);
    Depth& add_depth(int depth);
    std::size_t begin_complex(std::uint32_t marker_offset);
    Reference& reference_at(std::size_t index) {
        return index < INLINE_REFERENCES ? _inline_references[index]
                                         : _more_references[index - INLINE_REFERENCES];
    }
    void end_complex(std::size_t index);
    Pos fail(const char* what, Pos at); // null, for the callers to return
    static void put_text(Amf0Value& out, Amf0Type type, Pos bytes, std::uint32_t size, Pos end);
    static Pos scalar(Pos p, Pos end, Amf0Value& fresh, std::size_t& view_bytes);
    static void own_text(Amf0Value& v);
    template <class E>
    static Amf0Block* seal(E* first, std::size_t count, std::string_view class_name, std::size_t view_bytes);

    const std::uint8_t* _begin = nullptr;
    Pos _p = nullptr;   // where the next read starts
    Pos _end = nullptr; // the same for every read, references' too
    Amf0Limits _limits;
    int _values = 0;
    int _replaying = 0;
    qsizetype _replayed_bytes = 0;
    // Most messages hold a few objects: their references need no allocation.
    static constexpr std::size_t INLINE_REFERENCES = 16;
    Reference _inline_references[INLINE_REFERENCES];
    std::size_t _reference_count = 0;
    std::vector<Reference> _more_references;
    Scratch* _scratch = nullptr;
    bool _grew = false; // a level of the scratch grew: it may need trimming
    std::unique_ptr<Scratch> _own_scratch;
    QString _error;
    qsizetype _error_offset = -1;

public:
    ~Amf0Reader();
    Amf0Reader(const Amf0Reader&) = delete;
    Amf0Reader& operator=(const Amf0Reader&) = delete;
};

} // namespace platform::rtmp
