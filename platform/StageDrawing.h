#pragma once

#include <QString>

namespace platform {

// How the stage's scene is drawn. Where OpenGL would be a software rasteriser
// (Mesa's llvmpipe or softpipe: an X server without direct rendering such as
// Xvfb, or a display told to render in software), Qt Quick's own software
// renderer draws the same scene for a fraction of the CPU: GL on a rasteriser
// keeps a pool of threads busy with every frame and loads a compiler. A GPU
// is used wherever there is one.
class StageDrawing {
public:
    // What decides it, as read from the display and the environment.
    struct Facts {
        QString platform;              // the Qt platform plugin's name
        bool direct_rendering = true;  // the X server offers DRI3 or DRI2 (or the vendor's GLX)
        QString libgl_always_software; // LIBGL_ALWAYS_SOFTWARE
        QString gallium_driver;        // GALLIUM_DRIVER
        bool renderer_chosen = false;  // QT_QUICK_BACKEND or QSG_RHI_BACKEND set by the user
    };

    // Whether the facts leave OpenGL to a software rasteriser.
    static bool gl_in_software(const Facts& facts);
    // The facts of this process's display. Asks the X server for two
    // extensions (no GL driver is loaded). Needs the application object.
    static Facts read();
    // Before the application object: where the display will be X and GL
    // would be a software rasteriser, keeps Qt's X platform from loading GL
    // at all (Mesa with its compiler is some 55 MB of memory and part of the
    // start). Asks the X server over a connection of its own, which stays
    // open until choose().
    static void prepare();
    // Picks the software renderer when prepare() found GL in software, or
    // else gl_in_software(read()); before the first window is made. The
    // user's own choice stands. Returns whether it did.
    static bool choose();
};

} // namespace platform
