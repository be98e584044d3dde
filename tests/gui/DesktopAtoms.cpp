// Lets GUI tests put windows on the desktop of a bare X server (Xvfb, no window manager).
// - Such a server has never heard of the window-manager atoms "WM_PROTOCOLS" and friends. JUCE 7
//   only looks them up (it does not create them) and then sets a window property named by the
//   missing atom 0, which the server answers with BadAtom. They are created here before JUCE first
//   talks to the display, on a connection that stays open for the whole run so that the server
//   does not reset (and forget them) before JUCE's own connection opens.
// - JUCE installs its forgiving X error handler only in a standalone application; in a test
//   process Xlib's default handler exits on any error, including the harmless BadWindow that comes
//   when a window of another test process (ctest runs them in parallel on one server) goes away
//   while JUCE walks the window tree. The same forgiving handler is installed here.
#include <dlfcn.h>

#include <initializer_list>

namespace
{
struct DesktopAtoms
{
    DesktopAtoms()
    {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_GLOBAL);
        if (x11 == nullptr) return;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        using Flush = int (*)(void*);
        using ErrorHandler = int (*)(void*, void*);
        using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        auto sync = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
        if (open == nullptr || intern == nullptr || sync == nullptr || setErrorHandler == nullptr) return;
        setErrorHandler([](void*, void*) { return 0; });
        void* display = open(nullptr);
        if (display == nullptr) return; // no display: the GUI tests will say so themselves
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                 "WM_CHANGE_STATE", "WM_STATE"})
            intern(display, name, 0);
        sync(display);
        // The display is deliberately never closed (see above).
    }
};

const DesktopAtoms atoms;
} // namespace
