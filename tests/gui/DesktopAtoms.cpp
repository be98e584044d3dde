// A bare X server (Xvfb without a window manager) has never heard of the window-manager atoms
// "WM_PROTOCOLS" and friends. JUCE 7 only looks them up (it does not create them) and then sets a
// window property named by the missing atom 0, which the server answers with BadAtom and Xlib turns
// into an exit. Creating the atoms before JUCE first talks to the display lets GUI tests put windows
// on the desktop. The connection that creates them stays open for the whole run, so the server does
// not reset (and forget them) between this and JUCE's own connection.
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
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        auto sync = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
        if (open == nullptr || intern == nullptr || sync == nullptr) return;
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
