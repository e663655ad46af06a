#pragma once
#include <juce_events/juce_events.h>

namespace Zel::lrva
{

/** Polls a list of files and reports each change of existence, size or modification time. */
class FileChangeMonitor : public juce::Timer
{
public:
    struct Entry
    {
        juce::File file;
        juce::int64 modificationTimeMs = 0;
        juce::int64 sizeInBytes = 0;
        bool exists = false;
    };

    explicit FileChangeMonitor (int pollPeriodMs = 10);
    ~FileChangeMonitor() override;

    /** Adds the file unless it is already watched. */
    void watch (const juce::File& file);
    bool isWatching (const juce::File& file) const;

protected:
    /** Message thread: the entry after the change. */
    virtual void fileChanged (const Entry& entry) = 0;

private:
    void timerCallback() override;
    static Entry snapshot (const juce::File& file);

    juce::CriticalSection lock;
    juce::Array<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileChangeMonitor)
};

} // namespace Zel::lrva
