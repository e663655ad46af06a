#pragma once
#include "plugin/SequenceStorage.h"
#include "plugin/svs/SVSPluginImpl.h"

#include <memory>

namespace Zel::lrva
{

/** Moves each new set of host notes from the singing-voice plug-in object into the
    sequence storage. Listens to the plug-in object's change messages from
    construction until destruction. */
class SVSNoteListForwarder : public juce::ChangeListener
{
public:
    /** plugin may be null (nothing is ever forwarded then); it may also die first. */
    SVSNoteListForwarder (SVSPluginImpl* plugin, std::shared_ptr<SequenceStorage> storage);
    ~SVSNoteListForwarder() override;

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Stores the plug-in object's current notes, whether or not they changed. */
    void forwardNoteList();

    void setEnabled (bool shouldBeEnabled) noexcept { enabled = shouldBeEnabled; }
    bool isEnabled() const noexcept { return enabled; }

    /** Prefix of the stored part's name; the host's sequence name follows it. */
    static constexpr const char* sequenceNamePrefix = "SVS API - ";

    /** The host record as the system's note: phonemes capped at 8, symbols at 8 characters. */
    static TvkNote convertNote (const SVS::Note& hostNote) noexcept;

private:
    juce::WeakReference<SVSPluginImpl> plugin;
    std::shared_ptr<SequenceStorage> storage;
    bool enabled = true;

    JUCE_DECLARE_NON_COPYABLE (SVSNoteListForwarder)
};

} // namespace Zel::lrva
