/*
 * Turns the host name and version reported by the singing-voice object into one supported-or-not
 * decision. A change message leads to the callback, which tests both texts and passes the result
 * on to the editor state and the availability bits, so the screen and the synthesis gate follow
 * the same decision.
 */
#include "plugin/SVSHostDetectionAdapter.h"

#include <cstring>

namespace Zel::lrva
{


namespace
{
    const char* const supportedNamePrefixes[] = { "Harbrook", "Molvane" };
    const char* const versionWord = "version";
    const char* const versionSeparator = ":";
    const char* const versionPattern = "15.x";

    juce::StringArray splitAtPoints (const juce::String& text)
    {
        juce::StringArray parts;
        parts.addTokens (text, ".", "");
        return parts;
    }
} // namespace

SVSHostDetectionAdapter::SVSHostDetectionAdapter (juce::AudioProcessor& processorIn, SVSPluginImpl* pluginIn,
                                                  juce::ValueTree editorStateIn,
                                                  AvailabilityBits& availabilityBitsIn)
    : processor (processorIn), plugin (pluginIn), editorState (std::move (editorStateIn)),
      availabilityBits (availabilityBitsIn)
{
    if (auto* p = plugin.get())
        p->addChangeListener (this);
}

SVSHostDetectionAdapter::~SVSHostDetectionAdapter()
{
    // The plug-in object may have gone first; the weak reference is then null and there is nothing
    // to unregister from.
    if (auto* p = plugin.get())
        p->removeChangeListener (this);
}

bool SVSHostDetectionAdapter::isSupportedHostName (const juce::String& name)
{
    for (auto* prefix : supportedNamePrefixes)
        if (name.startsWithIgnoreCase (prefix))
            return true;

    return false;
}

bool SVSHostDetectionAdapter::isSupportedHostVersion (const juce::String& version)
{
    auto v = version.trim();

    // The whole word is tested before the single letter, since "version" also begins with v.
    // "Version: 15.2" loses the word, then the colon, and leaves "15.2"; the colon is optional.
    if (v.startsWithIgnoreCase (versionWord))
    {
        v = v.substring ((int) std::strlen (versionWord)).trim();

        if (v.startsWith (versionSeparator))
            v = v.substring (1).trim();
    }
    else if (v.startsWithChar ('v') || v.startsWithChar ('V'))
    {
        v = v.substring (1).trim();
    }

    const auto parts = splitAtPoints (v);
    const auto pattern = splitAtPoints (versionPattern);

    // The part counts must agree, so "15" and "15.2.1" both fail against "15.x".
    if (parts.size() != pattern.size())
        return false;

    for (int i = 0; i < pattern.size(); ++i)
    {
        const auto expected = pattern[i].trim();

        // An x in the pattern accepts any text in that place; other parts must match exactly, so
        // "15.2" passes and "16.2" does not.
        if (! expected.equalsIgnoreCase ("x") && parts[i].trim() != expected)
            return false;
    }

    return true;
}

void SVSHostDetectionAdapter::applyDecision (bool supported, juce::ValueTree& state, AvailabilityBits& bits)
{
    // The property is the inverse of the decision and bypasses undo. Tree listeners run inside
    // this call, before the host bit below is updated.
    state.setProperty (isShowNotAvailableScreen, ! supported, nullptr);

    bits.assign (hostSupportedBit, supported);
}

void SVSHostDetectionAdapter::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* p = plugin.get();

    // Without a pending change the earlier decision stands.
    if (p == nullptr || source != p || ! p->isHostContextChanged())
        return;

    const auto name = p->getHostName();
    const auto version = p->getHostVersion();

    const auto standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    applyDecision (standalone || isSupportedHost (name, version), editorState, availabilityBits);

    // Cleared last, once the decision has been applied, so a later message without a new change is
    // ignored.
    p->exchangeHostContextChanged (false);
}

} // namespace Zel::lrva
