/*
 * Names the byte that stands before an AMF0 value and decides how what follows is read.
 */
#pragma once

#include <cstdint>

// The type markers of AMF0 on the wire.
namespace platform::rtmp::amf0 {
inline constexpr std::uint8_t NUMBER = 0x00;
inline constexpr std::uint8_t BOOLEAN = 0x01;
inline constexpr std::uint8_t STRING = 0x02;
inline constexpr std::uint8_t OBJECT = 0x03;
inline constexpr std::uint8_t MOVIECLIP = 0x04; // reserved
inline constexpr std::uint8_t NULL_MARKER = 0x05;
inline constexpr std::uint8_t UNDEFINED = 0x06;
// Followed by a 16-bit index into the objects and arrays met so far.
inline constexpr std::uint8_t REFERENCE = 0x07;
inline constexpr std::uint8_t ECMA_ARRAY = 0x08;
// Not a value: it comes after an empty name, so an object closes with 00 00 09.
inline constexpr std::uint8_t OBJECT_END = 0x09;
inline constexpr std::uint8_t STRICT_ARRAY = 0x0a;
inline constexpr std::uint8_t DATE = 0x0b;
inline constexpr std::uint8_t LONG_STRING = 0x0c;
inline constexpr std::uint8_t UNSUPPORTED = 0x0d;
inline constexpr std::uint8_t RECORDSET = 0x0e; // reserved
inline constexpr std::uint8_t XML_DOCUMENT = 0x0f;
inline constexpr std::uint8_t TYPED_OBJECT = 0x10;
inline constexpr std::uint8_t AVMPLUS = 0x11;
} // namespace platform::rtmp::amf0
