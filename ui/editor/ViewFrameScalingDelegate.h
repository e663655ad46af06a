#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

namespace Zel::lrva
{

/** The "View Scaling" menu of the standalone window. Its value shares the editor's scale value source,
    so choosing a factor resizes the editor. */
class ViewFrameScalingDelegate
{
public:
    /** Refers to the editor's scale value. */
    explicit ViewFrameScalingDelegate (const juce::Value& editorScaleValue);

    struct Factor
    {
        const char* label;
        float factor; ///< stored widened to double, so "70%" stores 0.699999988079071
    };

    /** "70%" to "120%", in menu order. */
    static const std::array<Factor, 6>& getFactors() noexcept;

    /** One item per factor, ticked when the scale value equals the factor as a double (juce::var equality). */
    juce::PopupMenu createMenu();

    juce::Value scaleValue;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewFrameScalingDelegate)
};

} // namespace Zel::lrva
