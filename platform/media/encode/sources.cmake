# The encoding stage: frame conversion, H.264 and AAC on libavcodec, FLV tags,
# all on a worker thread; and a file sink of FLV tags for tests.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ORBEL_ENCODE_FFMPEG REQUIRED libavcodec libavutil libswscale libswresample)
target_sources(platform PRIVATE
    media/encode/FfmpegLibraries.h media/encode/FfmpegLibraries.cpp
    media/encode/AvError.h
    media/encode/EncoderSettings.h
    media/encode/EncodedPacket.h
    media/encode/ByteBudget.h media/encode/ByteBudget.cpp
    media/encode/AvcFormat.h media/encode/AvcFormat.cpp
    media/encode/VideoFrameConverter.h media/encode/VideoFrameConverter.cpp
    media/encode/H264Encoder.h media/encode/H264Encoder.cpp
    media/encode/AacEncoder.h media/encode/AacEncoder.cpp
    media/encode/FlvTagBuilder.h media/encode/FlvTagBuilder.cpp
    media/encode/FlvFileSink.h media/encode/FlvFileSink.cpp
    media/encode/EncoderWorker.h media/encode/EncoderWorker.cpp
    media/encode/EncoderThread.h media/encode/EncoderThread.cpp
)
# Their headers only: the libraries are loaded when first called (FfmpegLibraries).
target_include_directories(platform PUBLIC ${ORBEL_ENCODE_FFMPEG_INCLUDE_DIRS})
target_compile_options(platform PUBLIC ${ORBEL_ENCODE_FFMPEG_CFLAGS_OTHER})
target_link_libraries(platform PUBLIC ${CMAKE_DL_LIBS})
