// Passes the keys the editor has no use for on to the host. On X11 a click in the plug-in's window
// gives that window the keyboard, and keys typed while the pointer is over it are delivered to it
// whichever window has the focus; the framework drops the ones nothing in the editor takes, so space
// and the host's shortcuts did nothing until the user clicked into the host. A key that reaches the
// editor's top component unused is sent on to the window the host embedded the editor in, as that
// window would have received it. Nothing is sent in a window of its own (the standalone app) or on
// other platforms.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ashfen::ui
{
// Sends `key` (pressed and released) to the window the peer's window is embedded in; false when
// the window is not embedded or the key has no X key code.
bool sendKeyToHost(juce::ComponentPeer& peer, const juce::KeyPress& key);

class HostKeys : private juce::KeyListener
{
public:
    // Listens on `top`, the component at the root of the editor's window (the editor itself or the
    // format wrapper's component around it); it must outlive this object or be detached first.
    void attach(juce::Component* top);
    ~HostKeys() override { attach(nullptr); }

private:
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;

    juce::Component::SafePointer<juce::Component> listenedTo;
    // The key last sent on and when (ms): a host that hands its window's keys back to the embedded
    // window (XEmbed sockets do) would otherwise bounce it between the two for ever.
    juce::KeyPress lastSent;
    double lastSentAt = -1.0e9;
};
} // namespace ashfen::ui
