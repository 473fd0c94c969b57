// The AMF0 reader on any bytes; what it reads must write and read back the same.
#include "platform/rtmp/Amf0Reader.h"
#include "platform/rtmp/Amf0Writer.h"

#include <cstddef>
#include <cstdint>

using namespace platform::rtmp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const Amf0ReadResult first = Amf0Reader::read_all(bytes);
    if (!first.ok())
        return 0;
    for (const Amf0Value& v : first.values) {
        (void)is_present(v);
        (void)v.to_text();
        (void)v.to_number();
    }
    const QByteArray again = Amf0Writer::encode_all(first.values);
    if (again.isEmpty() && !first.values.empty())
        __builtin_trap(); // what was read within the limits must be writable
    const Amf0ReadResult second = Amf0Reader::read_all(again);
    if (!second.ok() || second.values != first.values)
        __builtin_trap();
    return 0;
}
