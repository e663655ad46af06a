// The long texts by id, as the editor shows them.
#include <gtest/gtest.h>

#include "ui/kit/LongTextProvider.h"

namespace
{
using Zel::lrva::LongTextProvider;

TEST (LongTextProvider, HandsOutEachTextByItsId)
{
    struct Case { int id; const char* text; };
    // The last three ids cover a gap, a negative number and one beyond the known texts; none may
    // fail or give null.
    const Case cases[] = {
        { Zel::lrva::descriptionGuideTone,
          "Turning on the Guide Tone allows you to \nmonitor the input sound when entering notes \nin the DAW editor." },
        { Zel::lrva::descriptionUsageAnalytics,
          "Google Analytics is used to collect \nanonymous usage data in order to better \nunderstand how the software is used to help \n"
          "us improve the user experience. No personal \ninformation is collected." },
        { Zel::lrva::titleNotAvaliable, "Lirava Beta Is Not Available for Unspecified Reasons" },
        { Zel::lrva::descriptionNotAvaliable, "Lirava Beta could not retrieve DAW information." },
        { Zel::lrva::descriptionDefaultLyricSection,
          "If no valid phoneme sequence enclosed in \nsquare brackets [ ] is provided, singing will \nuse the phonemes specified by the Default \nLyric setting." },
        // Ids without a text share the empty text.
        { 5, "" }, { -1, "" }, { 99, "" },
    };

    auto* provider = LongTextProvider::getInstance();
    ASSERT_NE (provider, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (provider->getText (c.id), juce::String::fromUTF8 (c.text));
    }

    // The addresses are compared and not the contents: getText returns a reference, and ids
    // without a text must not each get a string of their own.
    EXPECT_EQ (&provider->getText (99), &provider->getText (5)) << "one empty text for every missing id";
    EXPECT_EQ (&provider->getText (2), &provider->getText (2));
}

TEST (LongTextProvider, LoadsOnlyMembersThatArePresentAndNotMethods)
{
    auto* provider = LongTextProvider::getInstance();

    auto* object = new juce::DynamicObject();
    object->setProperty ("text", "replacement");
    // A dynamic object keeps methods among its properties, so a lookup by name alone would find
    // this one and take it for a text.
    object->setMethod ("method", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    // The var takes shared ownership of the object, so nothing here deletes it.
    const juce::var json (object);

    // Four ways to have no text: an absent member, a method, an empty var and a var that holds a
    // string instead of an object. Each must leave its id without a text.
    provider->loadText (40, json, "missing");
    provider->loadText (41, json, "method");
    provider->loadText (42, juce::var(), "text");
    provider->loadText (43, juce::var ("not an object"), "text");
    for (const auto id : { 40, 41, 42, 43 })
        EXPECT_EQ (provider->getText (id), juce::String()) << id;

    provider->loadText (44, json, "text");
    EXPECT_EQ (provider->getText (44), "replacement");

    // A fresh provider reads the embedded texts again and knows nothing of these.
    LongTextProvider::deleteInstance();
    // The old pointer is no longer valid after deleteInstance, so the provider is fetched again,
    // which creates a new one.
    EXPECT_EQ (LongTextProvider::getInstance()->getText (44), juce::String());
    EXPECT_EQ (LongTextProvider::getInstance()->getText (2), "Lirava Beta Is Not Available for Unspecified Reasons");
}

} // namespace
