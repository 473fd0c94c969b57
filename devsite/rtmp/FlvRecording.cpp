#include "FlvRecording.h"

#include "platform/rtmp/RtmpMessage.h"

namespace devsite {

FlvRecording::FlvRecording(QString path, int broadcast, int number)
    : _file(std::move(path)), _broadcast(broadcast), _number(number) {}

FlvRecording::~FlvRecording() {
    close();
}

bool FlvRecording::open(QString* error) {
    // NewOnly: a file of an earlier run is never written over.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        if (error)
            *error = _file.errorString();
        return false;
    }
    // Both flags: which streams come is not known yet, and readers probe anyway.
    const QByteArray header = platform::rtmp::FlvWriter::file_header(true, true);
    if (_file.write(header) != header.size()) {
        if (error)
            *error = _file.errorString();
        _file.close();
        return false;
    }
    _bytes = header.size();
    return true;
}

void FlvRecording::add(std::uint8_t type, std::uint32_t timestamp_ms, const QByteArray& data) {
    if (!_file.isOpen() || data.isEmpty())
        return;
    // Script tags carry no media time; the first media message sets time 0.
    const bool media = type != platform::rtmp::message_type::DATA_AMF0;
    if (media && !_has_base) {
        _has_base = true;
        _base_ms = timestamp_ms;
    }
    const std::uint32_t ts = media && timestamp_ms >= _base_ms ? timestamp_ms - _base_ms : 0;
    QByteArray tag;
    platform::rtmp::FlvWriter::append_tag(tag, platform::rtmp::FlvTag{type, ts, data});
    if (_bytes + tag.size() > MAX_BYTES || _file.write(tag) != tag.size()) {
        close();
        return;
    }
    _bytes += tag.size();
}

void FlvRecording::close() {
    if (_file.isOpen())
        _file.close();
}

RecordingInfo FlvRecording::info() const {
    return RecordingInfo{_file.fileName(), _broadcast, _number, _bytes, _file.isOpen()};
}

} // namespace devsite
