#pragma once
// The editor's long explanatory texts, read once from the embedded LongTexts.json.
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <map>

namespace Zel::lrva
{

/** Long-text ids; the enumerators are the JSON member names. */
enum LongTextId : int
{
    descriptionGuideTone = 0,
    descriptionUsageAnalytics = 1,
    titleNotAvaliable = 2,
    descriptionNotAvaliable = 3,
    descriptionDefaultLyricSection = 4
};

/** Process-wide: created on first use (double-checked under a recursive lock), deleted with the
    other deleted-at-shutdown objects. */
class LongTextProvider : public juce::DeletedAtShutdown
{
public:
    /** One past the last text: the empty text every id without a text gets. */
    static constexpr int emptyTextId = 5;

    LongTextProvider();
    ~LongTextProvider() override;

    /** The text for id; for an id without a text, the empty text stored under id 5. */
    const juce::String& getText (int id);

    /** Stores the member's text under id when json is an object that has it. Used by the constructor. */
    void loadText (int id, const juce::var& json, const juce::Identifier& member);

    JUCE_DECLARE_SINGLETON (LongTextProvider, false)

private:
    std::map<int, juce::String> texts;

    JUCE_DECLARE_NON_COPYABLE (LongTextProvider)
};

} // namespace Zel::lrva
