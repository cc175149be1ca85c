#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace testsupport
{
// Drives a window on the desktop with mouse events fed to its peer, the way the windowing
// system does (the display's pointer moves along): the framework then finds the component under the mouse and sends it (and its
// mouse listeners) enter, exit, move, down, up and double-click as it would for a user.
class MouseDriver
{
public:
    explicit MouseDriver (juce::Component& windowToDrive) : window (windowToDrive) {}

    // Moves to a point given in the window's coordinates, in a few steps so that every
    // component along the way sees the mouse enter and leave.
    void moveTo (juce::Point<float> target, int steps = 4)
    {
        const auto from = position;
        for (int i = 1; i <= steps; ++i)
            send (from + (target - from) * (static_cast<float> (i) / static_cast<float> (steps)), {});
    }

    // Moves onto the centre of a component (anywhere in the window's tree).
    void moveOnto (juce::Component& c, int steps = 4) { moveTo (centreOf (c), steps); }

    void click (juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
    {
        send (position, button);
        send (position, {});
    }

    void doubleClick()
    {
        click();
        click();
    }

    juce::Point<float> centreOf (juce::Component& c) const
    {
        return window.getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    }

    juce::Point<float> getPosition() const noexcept { return position; }

private:
    void send (juce::Point<float> where, juce::ModifierKeys buttons)
    {
        position = where;
        auto* peer = window.getPeer();
        if (peer == nullptr)
            return;
        // The framework reads the live pointer (isMouseOver, getScreenPosition): move it too.
        juce::Desktop::setMousePosition (window.localPointToGlobal (where).roundToInt());
        // The double-click interval is measured on these times.
        time += 40;
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where, buttons,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Component& window;
    juce::Point<float> position { -10.0f, -10.0f };
    juce::int64 time = juce::Time::currentTimeMillis();
};
} // namespace testsupport
