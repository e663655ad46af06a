#pragma once
#include "engine/Sequence.h"
#include "plugin/PluginProcessorDebugInterface.h"
#include "plugin/SharedText.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <vector>

namespace Zel::lrva
{

/** The vocal part the plug-in is to sing, as stored, and a working copy of it in
    which notes without phonemes carry the default lyric. Renderers read the
    working copy. Every store ends in one synchronous change message, sent while
    the store still holds the mutex; listeners read without locking and never store.
*/
class SequenceStorage : public juce::ChangeBroadcaster,
                        public DebugTool::ISequenceStorageView
{
public:
    /** One vocal part. */
    using Sequence = lrva::Sequence;

    SequenceStorage();
    ~SequenceStorage() override;

    /** Stores a new part and rebuilds the working copy from it. */
    void setSequence (const Sequence& part);

    /** Replaces the default lyric; the working copy changes only with reapplyDefaultLyric. */
    void setDefaultLyric (const juce::String& lyric);
    juce::String getDefaultLyric() const { return defaultLyric.get(); }

    /** Rebuilds the working copy from the stored part with the current default lyric. */
    void reapplyDefaultLyric();

    /** Stores the developer test sequence (a minute of scales), with or without phonemes. */
    void createTestSequence (bool blank);

    /** Fills phonemes from the lyric into every note whose phonemeCount is exactly 0. */
    static void fillDefaultLyricPhonemes (const juce::String& lyric, std::vector<TvkNote>& notes);

    /** The phoneme text the lyric gives a note at this pitch (tokens separated by spaces). */
    static juce::String defaultLyricPhonemesFor (const juce::String& lyric, float pitch);

    //==============================================================================
    // Read inside the change message without locking, or on the message thread
    // between stores; anywhere else take a snapshot.
    const Sequence& getSequence() const noexcept { return sequence; }
    const Sequence& getWorkingSequence() const noexcept { return workingSequence; }
    int64_t getTimestampMs() const noexcept { return timestampMs; }

    /** A copy of both sequences and the time stamp taken under the mutex, for readers
        outside the change message (a store may come from another thread). */
    struct Snapshot
    {
        Sequence sequence, workingSequence;
        int64_t timestampMs = 0;
    };

    Snapshot snapshot() const;

    Preview takePreview() const override;
    juce::ChangeBroadcaster& getChangeMessages() noexcept override { return *this; }

private:
    void storeLocked (const Sequence& part);

    Sequence sequence;
    Sequence workingSequence;
    int64_t timestampMs = 0;
    SharedText defaultLyric { "Ahh" };
    mutable std::mutex mutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequenceStorage)
};

} // namespace Zel::lrva
