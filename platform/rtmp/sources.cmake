# The RTMP stack: pure protocol parts (AMF0, handshake, chunks, messages, FLV
# tags, shared-object state) and, on a QTcpSocket transport, the connection,
# the publishing stream and the remote shared object.
target_sources(platform PRIVATE
    rtmp/Bytes.h
    rtmp/Amf0Markers.h
    rtmp/Amf0Block.h
    rtmp/Amf0Value.h rtmp/Amf0Value.cpp rtmp/Amf0ValueConversions.cpp
    rtmp/Amf0Reader.h rtmp/Amf0Reader.cpp
    rtmp/Amf0Writer.h rtmp/Amf0Writer.cpp
    rtmp/Handshake.h rtmp/Handshake.cpp
    rtmp/RtmpMessage.h rtmp/RtmpMessage.cpp
    rtmp/ChunkReader.h rtmp/ChunkReader.cpp
    rtmp/ChunkWriter.h rtmp/ChunkWriter.cpp
    rtmp/ControlMessages.h rtmp/ControlMessages.cpp
    rtmp/ChunkSession.h rtmp/ChunkSession.cpp
    rtmp/CommandMessage.h rtmp/CommandMessage.cpp
    rtmp/SharedObjectMessage.h rtmp/SharedObjectMessage.cpp
    rtmp/SharedObjectState.h rtmp/SharedObjectState.cpp
    rtmp/FlvTags.h rtmp/FlvTags.cpp
    rtmp/RtmpUrl.h rtmp/RtmpUrl.cpp
    rtmp/Transport.h rtmp/Transport.cpp
    rtmp/NetStatusEvent.h rtmp/NetStatusEvent.cpp
    rtmp/NetErrorEvent.h
    rtmp/SyncEvent.h
    rtmp/Responder.h
    rtmp/NetConnection.h rtmp/NetConnection.cpp rtmp/NetConnectionCommands.cpp
    rtmp/NetStream.h rtmp/NetStream.cpp
    rtmp/SharedObject.h rtmp/SharedObject.cpp
)
