/*
 * Serves long texts by id from a JSON resource built into the binary. The constructor parses it
 * once and loadText files each member under its id; getText then only looks ids up, with an empty
 * text as fallback.
 */
#include "ui/kit/LongTextProvider.h"
#include "BinaryData.h"

namespace Zel::lrva
{

JUCE_IMPLEMENT_SINGLETON (LongTextProvider)

LongTextProvider::LongTextProvider()
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource ("LongTexts_json", size);
    // A missing or empty resource gives a void var, from which loadText stores nothing.
    const auto json = data != nullptr && size > 0
                          ? juce::JSON::parse (juce::String::fromUTF8 (data, size))
                          : juce::var();

    loadText (descriptionGuideTone, json, "descriptionGuideTone");
    loadText (descriptionUsageAnalytics, json, "descriptionUsageAnalytics");
    loadText (titleNotAvaliable, json, "titleNotAvaliable");
    loadText (descriptionNotAvaliable, json, "descriptionNotAvaliable");
    loadText (descriptionDefaultLyricSection, json, "descriptionDefaultLyricSection");

    // The entry getText returns for an id that was not loaded.
    texts[emptyTextId] = juce::String();
}

LongTextProvider::~LongTextProvider()
{
    texts.clear();
    // JUCE's singleton macros need this in the destructor, so that the instance pointer does not
    // dangle.
    clearSingletonInstance();
}

const juce::String& LongTextProvider::getText (int id)
{
    if (const auto found = texts.find (id); found != texts.end())
        return found->second;

    return texts[emptyTextId];
}

void LongTextProvider::loadText (int id, const juce::var& json, const juce::Identifier& member)
{
    // A var that is not an object gives null here, so the id stays unset.
    if (auto* object = json.getDynamicObject())
        if (object->hasProperty (member) && ! object->getProperty (member).isMethod())
            texts[id] = object->getProperty (member).toString();
}

} // namespace Zel::lrva
