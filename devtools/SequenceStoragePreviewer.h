#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "devtools/DebugWindow.h"
#include "plugin/PluginProcessorDebugInterface.h"

namespace Zel::DebugTool
{

/** What the processor's sequence storage holds now: file path, file name, track number, store
    time, and a table of the working copy's notes. It follows every change of the storage.

    The storage sends its change message from whichever thread stores, while it still holds its
    lock; the previewer only takes note there and reads the storage later on the message thread.
*/
class SequenceStoragePreviewer : public juce::Component,
                                 public juce::ChangeListener,
                                 private juce::AsyncUpdater
{
public:
    /** The table's nine columns from one copy of the notes. */
    class SequenceTableModel : public juce::TableListBoxModel
    {
    public:
        explicit SequenceTableModel (juce::Component& owner);

        int getNumRows() override;
        void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool selected) override;
        void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected) override;

        /** The text of a column for a note; empty for a column id outside 1 to 9. */
        static juce::String getCellText (const TvkNote& note, int row, int columnId);
        /** The note's phonemes joined by one space, each slot read up to its length. */
        static juce::String joinPhonemes (const TvkNote& note);

        std::vector<TvkNote> notes;

    private:
        juce::Component& owner;
    };

    enum ColumnId { index = 1, beginTime, endTime, pitch, measurePos, timeSig, rest, melisma, phonemes };

    explicit SequenceStoragePreviewer (std::weak_ptr<ISequenceStorageView> storage);
    ~SequenceStoragePreviewer() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Copies the four texts and the notes from the storage under its lock. */
    void refreshFromStorage();

    juce::String getFilePath() const { return filePathValue.toString(); }
    juce::String getFileName() const { return fileNameValue.toString(); }
    juce::String getTrackNumber() const { return trackNumberValue.toString(); }
    juce::String getTimestamp() const { return timestampValue.toString(); }
    juce::PropertyPanel& getPropertyPanel() noexcept { return *propertyPanel; }
    juce::TableListBox& getTable() noexcept { return *table; }
    SequenceTableModel& getTableModel() noexcept { return *tableModel; }

private:
    void handleAsyncUpdate() override { refreshFromStorage(); }

    std::unique_ptr<juce::PropertyPanel> propertyPanel;
    juce::Value filePathValue, fileNameValue, trackNumberValue, timestampValue;
    std::unique_ptr<juce::TableListBox> table;
    std::unique_ptr<SequenceTableModel> tableModel;
    std::weak_ptr<ISequenceStorageView> storage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SequenceStoragePreviewer)
};

/** The previewer's window; closing hides it, and it keeps refreshing while hidden. */
class SequenceStoragePreviewerWindow : public DebugWindow
{
public:
    explicit SequenceStoragePreviewerWindow (std::weak_ptr<ISequenceStorageView> storage);
    ~SequenceStoragePreviewerWindow() override;

    SequenceStoragePreviewer& getPreviewer() noexcept { return *previewer; }

private:
    std::unique_ptr<SequenceStoragePreviewer> previewer;
};

} // namespace Zel::DebugTool
