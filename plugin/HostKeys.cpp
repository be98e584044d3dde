// The framework's X11 display and symbols (loaded at run time) must be declared before anything
// includes the module without them; their headers define X macros, so they stay in this file.
#if defined(__linux__) || defined(__FreeBSD__)
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/HostKeys.h"

namespace ashfen::ui
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// The X key symbol of a key as the framework's X11 peer encodes it: keys outside the character set
// carry the low byte of their symbol with this flag; backspace, tab, return and escape carry the low
// byte alone.
constexpr int kExtendedKey = 0x10000000;
// X.h's KeyPress event type; the framework's headers undefine the macro (it clashes with its class).
constexpr int kXKeyPress = 2;

KeySym symbolOf(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if ((code & kExtendedKey) != 0)
        return (KeySym)(0xff00 | (code & 0xff));
    if (code == 0x08 || code == 0x09 || code == 0x0d || code == 0x1b)
        return (KeySym)(0xff00 | code);
    if (code > 0 && code < 0x100)
        return (KeySym)code;
    if (code >= 0x100 && code < 0x110000)
        return (KeySym)(0x01000000 | code);
    return NoSymbol;
}
} // namespace
#endif

bool sendKeyToHost([[maybe_unused]] juce::ComponentPeer& peer, [[maybe_unused]] const juce::KeyPress& key)
{
#if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* x = juce::X11Symbols::getInstance();
    if (system == nullptr || system->getDisplay() == nullptr || x == nullptr)
        return false;
    auto* display = system->getDisplay();
    const auto window = (::Window)peer.getNativeHandle();
    const auto symbol = symbolOf(key);
    if (window == 0 || symbol == NoSymbol)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x->xQueryTree(display, window, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        x->xFree(children);
    if (parent == 0 || parent == root)
        return false; // a window of its own, not embedded in a host's
    const auto keycode = x->xKeysymToKeycode(display, symbol);
    if (keycode == 0)
        return false;

    // The first of the host's windows (the one we are embedded in, or one around it) that some
    // client listens to for keys: the event names that window, as the server would have named it.
    ::Window target = parent;
    for (int depth = 0; depth < 32 && target != 0 && target != root; ++depth)
    {
        XWindowAttributes attributes{};
        if (x->xGetWindowAttributes(display, target, &attributes) != 0 && (attributes.all_event_masks & KeyPressMask) != 0)
            break;
        ::Window up = 0, *below = nullptr;
        unsigned int n = 0;
        if (x->xQueryTree(display, target, &root, &up, &below, &n) == 0)
            return false;
        if (below != nullptr)
            x->xFree(below);
        target = up;
    }
    if (target == 0 || target == root)
        return false;

    const auto mods = key.getModifiers();
    XEvent event{};
    auto& k = event.xkey;
    k.display = display;
    k.window = target;
    k.root = root;
    k.subwindow = None;
    k.time = CurrentTime;
    k.same_screen = True;
    k.keycode = keycode;
    k.state = (mods.isShiftDown() ? ShiftMask : 0u) | (mods.isCtrlDown() ? ControlMask : 0u)
              | (mods.isAltDown() ? Mod1Mask : 0u);
    k.type = kXKeyPress;
    x->xSendEvent(display, target, False, KeyPressMask, &event);
    k.type = KeyRelease;
    x->xSendEvent(display, target, False, KeyReleaseMask, &event);
    x->xFlush(display);
    return true;
#else
    return false;
#endif
}

void HostKeys::attach(juce::Component* top)
{
    if (listenedTo.getComponent() == top)
        return;
    if (auto* old = listenedTo.getComponent())
        old->removeKeyListener(this);
    listenedTo = top;
    if (top != nullptr)
        top->addKeyListener(this);
}

bool HostKeys::keyPressed(const juce::KeyPress& key, juce::Component* origin)
{
    // Listeners of the top component hear a key only once everything below it has left it.
    auto* peer = origin != nullptr ? origin->getPeer() : nullptr;
    if (peer == nullptr)
        return false;
    // Back within 5 ms, far sooner than a key repeats: the host returned it; it ends here.
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (key == lastSent && now - lastSentAt < 5.0)
        return true;
    if (!sendKeyToHost(*peer, key))
        return false;
    lastSent = key;
    lastSentAt = now;
    return true;
}
} // namespace ashfen::ui
