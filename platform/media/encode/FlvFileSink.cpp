/*
 * Puts an FLV file header and then one tag per write() into a file, with the QFile's open state
 * deciding whether more is accepted; a failed file operation goes through fail(), which closes it.
 */
#include "FlvFileSink.h"

namespace platform::media {

FlvFileSink::FlvFileSink(const QString& path, bool has_audio, bool has_video) : _file(path) {
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(_file.errorString());
        return;
    }
    const QByteArray header = rtmp::FlvWriter::file_header(has_audio, has_video);
    if (_file.write(header) != header.size())
        fail(_file.errorString());
}

FlvFileSink::~FlvFileSink() {
    close();
}

bool FlvFileSink::fail(const QString& what) {
    _error = what;
    _failed = true;
    _file.close();
    return false;
}

bool FlvFileSink::write(const rtmp::FlvTag& tag) {
    if (!_file.isOpen())
        return false;
    // Does not go through fail(), so the file stays open and close() can still return true.
    if (tag.data.size() > MAX_TAG_BYTES) {
        _error = QStringLiteral("tag of %1 bytes is too long for FLV").arg(tag.data.size());
        return false;
    }
    _buffer.clear();
    rtmp::FlvWriter::append_tag(_buffer, tag);
    if (_file.write(_buffer) != _buffer.size())
        return fail(_file.errorString());
    return true;
}

bool FlvFileSink::close() {
    // After fail() the file is already closed; _failed makes a later close() return false again.
    if (!_file.isOpen())
        return !_failed;
    if (!_file.flush())
        return fail(_file.errorString());
    _file.close();
    return true;
}

} // namespace platform::media
