#pragma once
// The editor's single look-and-feel: colours, the fonts of every framework control (all from the
// embedded typefaces), scroll bars, text editors, the caret, group outlines and rotary knobs.
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** Component properties the look reads; the widgets write them. */
namespace LookProperty
{
    /** On a rotary slider: double, 0 at rest to 1 fully hovered (absent = 0); blends the knob's strokes. */
    inline constexpr const char* animationFactor = "AnimationFactor";
    /** On a rotary slider: "Small", "Medium" or "Large"; picks the knob geometry and images. */
    inline constexpr const char* knobType = "LiravaKnobType";
    /** On a label: a point height; the label's font is Roboto Medium at it, whatever its category. */
    inline constexpr const char* fixedFontPointHeight = "FixedFontPointHeight";
    /** On a label: "Text", "Label", "Title", "Value" or "Notice"; the label's font by category. */
    inline constexpr const char* category = "Category";
    /** On a label: true keeps the label's own border size; otherwise it is drawn with none. */
    inline constexpr const char* useCustomBorderSize = "UseCustomBorderSize";
} // namespace LookProperty

class LiravaLook : public juce::LookAndFeel_V4
{
public:
    enum ColourIds
    {
        editorBackgroundColourId        = 0x10000000,
        spare01ColourId                 = 0x10000001,
        spare02ColourId                 = 0x10000002,
        settingsPanelColourId           = 0x10000003,
        spare04ColourId                 = 0x10000004,
        spare05ColourId                 = 0x10000005,
        labelTextColourId               = 0x10000006,
        valueTextColourId               = 0x10000007,
        descriptionTextColourId         = 0x10000008,
        scrollbarThumbColourId          = 0x10000009,
        knobThumbColourId               = 0x1000000A,
        knobValueArcColourId            = 0x1000000B,
        knobTrackColourId               = 0x1000000C,
        knobNameTextColourId            = 0x1000000D,
        knobValueTextColourId           = 0x1000000E,
        sectionBackgroundColourId       = 0x1000000F,
        sectionOutlineColourId          = 0x10000010,
        sectionTitleColourId            = 0x10000011,
        footerBackgroundColourId        = 0x10000012,
        footerMessageColourId           = 0x10000013,
        modalWindowBackgroundColourId   = 0x10000014,
        modalWindowOutlineColourId      = 0x10000015,
        levelMeterBackgroundColourId    = 0x10000016,
        levelMeterTrackColourId         = 0x10000017,
        levelMeterBarColourId           = 0x10000018,
        levelMeterOverColourId          = 0x10000019,
        levelMeterMarkColourId          = 0x1000001A,
        levelMeterPeakColourId          = 0x1000001B,
        levelMeterTitleColourId         = 0x1000001C,
        identitySeparatorColourId       = 0x1000001D,
        captionTextColourId             = 0x1000001E,
        knobBodyColourId                = 0x1000001F,
        spare20ColourId                 = 0x10000020,
        knobPointerColourId             = 0x10000021,
        spare22ColourId                 = 0x10000022,
        arrowButtonColourId             = 0x10000023,
        spare24ColourId                 = 0x10000024,
        singerSectionBackgroundColourId = 0x10000025,
        menuButtonOnTextColourId        = 0x10000026,
        statusSpinnerColourId           = 0x10000027,
        statusCheckColourId             = 0x10000028,
        linkTextColourId                = 0x10000029,
        agreementTextColourId           = 0x1000002A,
        menuButtonTextColourId          = 0x1000002B
    };

    /** The base scheme, then the look's own and the framework's colours; JUCE's cached faces are
        dropped. Decodes no font: the default sans-serif typeface is asked of the typeface
        provider when a font first needs it. */
    LiravaLook();
    ~LiravaLook() override;

    /** Roboto Medium for the default sans-serif font; any other, as the base look finds it. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getMenuBarFont (juce::MenuBarComponent&, int itemIndex, const juce::String& itemText) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::BorderSize<int> getLabelBorderSize (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;
    juce::Font getTabButtonFont (juce::TabBarButton&, float height) override;
    juce::Font getSidePanelTitleFont (juce::SidePanel&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiravaLook)
};

} // namespace Zel::lrva
