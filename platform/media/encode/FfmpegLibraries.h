#pragma once

#include <QString>

namespace platform::media {

// FFmpeg's libraries (libavutil, libswscale, libswresample, libavcodec) are
// not linked: they and the hundred libraries that they pull in would load
// before main() and slow the start by some 30 ms, for a window that needs
// them only once a camera picture is shown. The FFmpeg functions this
// program calls are defined here instead; the first call of any of them
// loads the libraries (once, from any thread) and forwards to them.
//
// Where the libraries cannot be loaded, every call fails the way FFmpeg
// reports a failure (a null pointer, or a negative error code), so that the
// encoders and the preview report an error instead of the program ending.
class FfmpegLibraries {
public:
    // Loads them now, unless done already. Whether they are loaded.
    static bool load();
    // Loads them on a worker thread, for a caller that will need them soon.
    static void load_soon();
    // Why they could not be loaded (after trying, if not done yet); empty if they are.
    static QString error();
    // The named function of the loaded libraries, or null.
    static void* entry(const char* name);
};

} // namespace platform::media
