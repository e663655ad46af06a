#pragma once
#include "plugin/AvailabilityBits.h"
#include "plugin/EditorState.h"
#include "plugin/svs/SVSPluginImpl.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace Zel::lrva
{

/** Decides, each time the host texts of the singing-voice extension change, whether
    the host is supported, and sets the not-available screen and the host bit of the
    availability flags from it. In the standalone application the host always is. */
class SVSHostDetectionAdapter : public juce::ChangeListener
{
public:
    /** Editor-state property on which the editor shows the not-available screen. */
    static inline const juce::Identifier& isShowNotAvailableScreen = Editor::IsShowNotAvailableScreen;

    /** Bit 0 of the availability flags: the host is supported. */
    static constexpr uint32_t hostSupportedBit = AvailabilityBits::hostSupported;

    /** plugin may be null (no decision is ever made then); it may also die first.
        The processor, the editor state and the flags must outlive the adapter. */
    SVSHostDetectionAdapter (juce::AudioProcessor& processor, SVSPluginImpl* plugin,
                             juce::ValueTree editorState, AvailabilityBits& availabilityBits);
    ~SVSHostDetectionAdapter() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    static bool isSupportedHostName (const juce::String& name);
    static bool isSupportedHostVersion (const juce::String& version);
    static bool isSupportedHost (const juce::String& name, const juce::String& version)
    {
        return isSupportedHostName (name) && isSupportedHostVersion (version);
    }

    /** Sets the property and the host bit to one decision. */
    static void applyDecision (bool supported, juce::ValueTree& editorState, AvailabilityBits& availabilityBits);

private:
    juce::AudioProcessor& processor;
    juce::WeakReference<SVSPluginImpl> plugin;
    juce::ValueTree editorState;
    AvailabilityBits& availabilityBits;

    JUCE_DECLARE_NON_COPYABLE (SVSHostDetectionAdapter)
};

} // namespace Zel::lrva
