#pragma once

// A shared-object message (type 19; type 16 with a zero byte first):
//
//   name length(2) name | version(4) | flags(4: 2 when persistent) | reserved(4)
//   then events, each:  type(1) | data length(4) | data
//
//   event              way     data
//   USE            1   c->s    -
//   RELEASE        2   c->s    -
//   REQUEST_CHANGE 3   c->s    name(2+n) value, repeated
//   CHANGE         4   s->c    name(2+n) value, repeated
//   SUCCESS        5   s->c    name(2+n)        a change of ours was taken
//   SEND_MESSAGE   6   both    handler value, argument values
//   STATUS         7   s->c    code value, level value
//   CLEAR          8   s->c    -
//   REMOVE         9   s->c    name(2+n)
//   REQUEST_REMOVE 10  c->s    name(2+n)
//   USE_SUCCESS    11  s->c    -                the initial data follows

#include "Amf0Reader.h"
#include "Amf0Value.h"
#include "RtmpMessage.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

namespace platform::rtmp {

struct SharedObjectEvent {
    enum class Type : std::uint8_t {
        USE = 1,
        RELEASE = 2,
        REQUEST_CHANGE = 3,
        CHANGE = 4,
        SUCCESS = 5,
        SEND_MESSAGE = 6,
        STATUS = 7,
        CLEAR = 8,
        REMOVE = 9,
        REQUEST_REMOVE = 10,
        USE_SUCCESS = 11,
    };

    Type type = Type::USE;
    // CHANGE, REQUEST_CHANGE: slot_values with values; SUCCESS, REMOVE,
    // REQUEST_REMOVE: slot names (the values undefined).
    std::vector<Amf0Member> slot_values;
    // SEND_MESSAGE: the handler and its arguments; STATUS: code and level.
    std::vector<Amf0Value> values;

    bool operator==(const SharedObjectEvent&) const = default;
};

struct SharedObjectMessage {
    QString name;
    std::uint32_t version = 0;
    bool persistent = false;
    std::vector<SharedObjectEvent> events;

    // The body; empty when something cannot be encoded.
    QByteArray encode() const;
    RtmpMessage message(std::uint32_t chunk_stream_id = chunk_stream::COMMAND) const;

    // Events of a type this stack does not know are skipped by their length.
    static bool parse(const RtmpMessage& message, SharedObjectMessage& out, QString* error = nullptr,
                      Amf0Limits limits = {});
    static bool parse_body(QByteArrayView body, SharedObjectMessage& out, QString* error = nullptr,
                           Amf0Limits limits = {});

    bool operator==(const SharedObjectMessage&) const = default;
};

} // namespace platform::rtmp
