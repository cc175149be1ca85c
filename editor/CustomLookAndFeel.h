#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "editor/EditorIcons.h"
#include "editor/EditorPalette.h"
#include "editor/KnobPainter.h"

// The editor's whole look: typefaces, colours, cached shadows and glows, and the drawing of
// knobs, buttons, combo boxes, menus and alert windows. Controls steer it through component
// properties (see the property names below), so the editor never paints a control itself.
class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // Component property names read here.
    static inline const juce::Identifier knobTypeProperty { "knobType" };
    static inline const juce::Identifier levelColourProperty { "levelColour" };
    static inline const juce::Identifier calibratableProperty { "calibratable" };
    static inline const juce::Identifier visuallyDisabledProperty { "visuallyDisabled" };
    static inline const juce::Identifier fontHeightProperty { "fontHeight" };
    static inline const juce::Identifier outlineColourProperty { "outlineColour" };
    // Written by drawRotarySlider: where the knob face was last drawn.
    static inline const juce::Identifier knobCentreXProperty { "_knobCX" };
    static inline const juce::Identifier knobCentreYProperty { "_knobCY" };
    static inline const juce::Identifier knobRadiusProperty { "_knobRadius" };
    // Icon buttons: the value names the icon drawn in place of the button text.
    static inline const juce::Identifier iconProperty { "icon" };

    using Icon = EditorIcons::Icon;
    static juce::String iconName (Icon icon) noexcept { return EditorIcons::name (icon); }
    static Icon iconFromName (const juce::String& name) noexcept { return EditorIcons::fromName (name); }
    static juce::Path iconPath (Icon icon) { return EditorIcons::path (icon); }

    // Knob colours that do not come from the level colour.
    static constexpr juce::uint32 plainKnobColour = EditorPalette::popupText;
    // The grey a visually disabled knob fades towards.
    static constexpr juce::uint32 disabledGrey = 0xFF555555;

    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    // The editor's unit u (width / 1078); sizes marked u are multiplied by it.
    void setScale (float u) noexcept;

    // Level in dB to colour: blue at -36 dB through yellow and red to bright red at +3 dB.
    static juce::Colour levelColour (float db) noexcept;

    // Disabled, or marked visually disabled through its property.
    static bool isVisuallyDisabled (const juce::Component&) noexcept;

    // The knob colour the rotary drawing uses for a slider at position p (0..1), before dimming.
    static juce::Colour knobColour (const juce::Slider&, float position) noexcept;
    // Dimming applied to a visually disabled knob's colour.
    static juce::Colour dimmed (juce::Colour) noexcept;

    // The UI font at 13u, or the Japanese-capable one when the text needs it.
    juce::Font fontFor (const juce::String& text) const;
    juce::Font fontFor (const juce::String& text, float height) const;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    // The message of the dialog being shown (dialogs are modal, one at a time): its font must
    // hold every character of it.
    void setAlertMessage (const juce::String& message) { alertMessage = message; }
    juce::Font getAlertWindowFont() override;

    // Knob shadow (black 0.55, radius 4, offset (0, 8)) and pointer glow (radius 14).
    static constexpr float knobShadowAlpha = 0.55f;
    static constexpr int knobShadowRadius = 4;
    static constexpr int knobShadowOffsetY = 8;
    static constexpr int pointerGlowRadius = 14;
    // At most this many images per cache (a window being resized passes through many sizes).
    static constexpr std::size_t maxCachedImages = 16;

    // Number of cached shadow and glow images (one per physical size drawn), for tests.
    std::size_t getShadowCacheSize() const noexcept { return knobPainter.getShadowCacheSize(); }
    std::size_t getGlowCacheSize() const noexcept { return knobPainter.getGlowCacheSize(); }

    // While the window is being resized, a shadow or glow of a size not made yet is drawn from
    // the nearest one made, stretched: blurring a new one costs more than the rest of the knob.
    void setLiveResize (bool live) noexcept { liveResize = live; }
    bool isLiveResize() const noexcept { return liveResize; }
    // True when the component draws with one of these that is in a live resize.
    static bool isLiveResize (juce::Component& c)
    {
        auto* own = dynamic_cast<CustomLookAndFeel*> (&c.getLookAndFeel());
        return own != nullptr && own->isLiveResize();
    }

private:
    void drawIcon (juce::Graphics&, Icon, juce::Rectangle<float> area, juce::Colour) const;
    void drawMenuText (juce::Graphics&, const juce::String& text, juce::Rectangle<float> area, juce::Colour) const;
    float menuTextWidth (const juce::String& text) const;

    float scale = 1.0f;
    juce::Typeface::Ptr uiFace, wideFace;
    // The 13u fonts, created on first use and again after a scale change.
    mutable juce::Font uiFont13 { 13.0f }, wideFont13 { 13.0f };
    mutable bool fontsCreated = false;
    juce::String alertMessage;
    bool liveResize = false;
    KnobPainter knobPainter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};
