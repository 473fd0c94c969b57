#pragma once

#include "Amf0Reader.h"
#include "Amf0Value.h"
#include "RtmpMessage.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

namespace platform::rtmp {

// A command message (type 20, or 17 with the AMF0 body after a zero byte):
// name, transaction id, command object, then the arguments.
struct CommandMessage {
    QString name;
    double transaction_id = 0;
    Amf0Value object = Amf0Value::null();
    std::vector<Amf0Value> args;

    // The body; empty when a value cannot be encoded.
    QByteArray encode() const;
    RtmpMessage message(std::uint32_t stream_id, std::uint32_t chunk_stream_id = chunk_stream::COMMAND) const;

    // From a message of type 20 or 17. A body that does not start with a name
    // and a transaction id is malformed; a missing command object reads as null.
    static bool parse(const RtmpMessage& message, CommandMessage& out, QString* error = nullptr,
                      Amf0Limits limits = {});
    static bool parse_body(QByteArrayView body, CommandMessage& out, QString* error = nullptr,
                           Amf0Limits limits = {});

    // The first argument, or undefined (the info object of _result, _error, onStatus).
    const Amf0Value& first_arg() const;
};

// A data message (type 18, or 15 with the AMF0 body after a zero byte): a
// handler name and values, such as "@setDataFrame", "onMetaData", {...}.
struct DataMessage {
    QString handler;
    std::vector<Amf0Value> values;

    QByteArray encode() const;
    RtmpMessage message(std::uint32_t stream_id, std::uint32_t timestamp_ms = 0,
                        std::uint32_t chunk_stream_id = chunk_stream::STREAM_DATA) const;
    static bool parse(const RtmpMessage& message, DataMessage& out, QString* error = nullptr,
                      Amf0Limits limits = {});
};

} // namespace platform::rtmp
