/*
 * Shows a live view of a sequence storage as four text rows above a table of notes. A change
 * message only schedules an asynchronous update; on the message thread that update takes one
 * snapshot, writes the texts into the juce::Value members and the notes into the table model, then
 * redraws the table. The storage is held weakly, so it may disappear first, and the last values
 * then stay on show. The window at the end owns the previewer and displays it.
 */
#include "devtools/SequenceStoragePreviewer.h"

#include <cstring>

namespace Zel::DebugTool
{
namespace
{
constexpr int previewerWidth = 800, previewerHeight = 800;
// Includes a margin of 4 above and below the property panel, which leaves the panel 100.
constexpr int textStripHeight = 108;

// One table column. The header and the cell justification both come from this list, while the cell
// text comes from getCellText(), so a new column needs an entry here and a case there.
struct Column
{
    int id;
    const char* header;
    int width, minimum, maximum;
    juce::Justification justification;
};

const Column columns[] = {
    { SequenceStoragePreviewer::index,      "Index",       60,  50, 100, juce::Justification::centred },
    { SequenceStoragePreviewer::beginTime,  "Begin Time",  100, 80, 150, juce::Justification::centredRight },
    { SequenceStoragePreviewer::endTime,    "End Time",    100, 80, 150, juce::Justification::centredRight },
    { SequenceStoragePreviewer::pitch,      "Pitch",       100, 80, 150, juce::Justification::centredRight },
    { SequenceStoragePreviewer::measurePos, "Measure Pos", 100, 80, 150, juce::Justification::centredRight },
    { SequenceStoragePreviewer::timeSig,    "Time Sig",    80,  60, 120, juce::Justification::centred },
    { SequenceStoragePreviewer::rest,       "Rest",        60,  50, 80,  juce::Justification::centred },
    { SequenceStoragePreviewer::melisma,    "Melisma",     80,  60, 100, juce::Justification::centred },
    { SequenceStoragePreviewer::phonemes,   "Phonemes",    200, 150, 400, juce::Justification::centredLeft },
};

// An id that is not in the list is centred.
juce::Justification justificationOf (int columnId)
{
    for (const auto& column : columns)
        if (column.id == columnId)
            return column.justification;
    return juce::Justification::centred;
}
} // namespace

//==============================================================================
SequenceStoragePreviewer::SequenceTableModel::SequenceTableModel (juce::Component& o)
    : owner (o)
{
}

// The table remembers this count until updateContent(), so replacing the notes has to be followed
// by that call.
int SequenceStoragePreviewer::SequenceTableModel::getNumRows()
{
    return (int) notes.size();
}

void SequenceStoragePreviewer::SequenceTableModel::paintRowBackground (juce::Graphics& g, int, int, int, bool selected)
{
    auto colour = owner.findColour (juce::ListBox::backgroundColourId);
    // A selected row is filled with the colour halfway between background and text.
    if (selected)
        colour = colour.interpolatedWith (owner.findColour (juce::ListBox::textColourId), 0.5f);
    g.fillAll (colour);
}

juce::String SequenceStoragePreviewer::SequenceTableModel::joinPhonemes (const TvkNote& note)
{
    juce::StringArray parts;
    // The stored count is clamped before it indexes the slots: -1 reads none, and a count above
    // maxPhonemes reads just maxPhonemes.
    const int count = juce::jlimit (0, TvkNote::maxPhonemes, (int) note.phonemeCount);
    for (int i = 0; i < count; ++i)
    {
        // A symbol of exactly eight characters fills its slot and has no terminator.
        const auto* slot = note.phonemes[i];
        const auto length = ::strnlen (slot, (size_t) TvkNote::phonemeSymbolSize);
        parts.add (juce::String::fromUTF8 (slot, (int) length));
    }
    return parts.joinIntoString (" ");
}

juce::String SequenceStoragePreviewer::SequenceTableModel::getCellText (const TvkNote& note, int row, int columnId)
{
    // Rows count from zero but are shown from one, so row 0 reads "1". Times have four decimals,
    // as in "1.5000 sec", and pitch has two, as in "6000.00 cent".
    switch (columnId)
    {
        case index:      return juce::String (row + 1);
        case beginTime:  return juce::String (note.beginTime, 4) + " sec";
        case endTime:    return juce::String (note.endTime, 4) + " sec";
        case pitch:      return juce::String (note.pitch, 2) + " cent";
        case measurePos: return juce::String (note.measurePosition, 4);
        case timeSig:    return juce::String (note.timeSignatureNumerator) + "/" + juce::String (note.timeSignatureDenominator);
        case rest:       return note.isRest != 0 ? "REST" : "-";
        case melisma:    return note.isMelisma != 0 ? "MEL" : "-";
        case phonemes:   return joinPhonemes (note);
        default:         return {};
    }
}

void SequenceStoragePreviewer::SequenceTableModel::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    // A row outside the present notes draws nothing, which keeps the index below in range.
    if (row < 0 || row >= (int) notes.size())
        return;

    const auto& note = notes[(size_t) row];
    const auto text = getCellText (note, row, columnId);
    if (text.isEmpty())
        return;

    auto colour = owner.findColour (juce::ListBox::textColourId);
    // Rest notes are drawn at about half opacity (128 of 255), except for their "REST" cell, which
    // stays at full strength to stand out.
    if (note.isRest != 0 && columnId != rest)
        colour = colour.withAlpha ((juce::uint8) 0x80);

    g.setColour (colour);
    g.setFont (juce::Font ((float) height * 0.7f));
    // Leaves 4 pixels on each side and one line; text may be squeezed to 90 percent of its width
    // before it is shortened.
    g.drawFittedText (text, 4, 0, width - 8, height, justificationOf (columnId), 1, 0.9f);
}

//==============================================================================
SequenceStoragePreviewer::SequenceStoragePreviewer (std::weak_ptr<ISequenceStorageView> s)
    : storage (std::move (s))
{
    // Listening starts before the first read, so a store that lands between the two still leads to
    // a refresh.
    if (auto live = storage.lock())
        live->getChangeMessages().addChangeListener (this);

    propertyPanel = std::make_unique<juce::PropertyPanel>();
    tableModel = std::make_unique<SequenceTableModel> (*this);
    // Runs before the table exists, which is why refreshFromStorage() tests for it. The model
    // already has its notes when the table is built.
    refreshFromStorage();

    juce::Array<juce::PropertyComponent*> rows;
    const std::pair<juce::Value*, const char*> fields[] = { { &filePathValue, "Sequence FilePath" },
                                                           { &fileNameValue, "Sequence FileName" },
                                                           { &trackNumberValue, "Sequence Track Number" },
                                                           { &timestampValue, "Sequence Timestamp" } };
    // Each row refers to the same underlying value as the member, so later assignments in
    // refreshFromStorage() appear without touching the row. The rows are single-line and not
    // editable.
    for (const auto& [value, label] : fields)
        rows.add (new juce::TextPropertyComponent (*value, label, 256, false, false));
    // The panel takes ownership of the row components.
    propertyPanel->addProperties (rows);
    addAndMakeVisible (*propertyPanel);

    table = std::make_unique<juce::TableListBox> (juce::String(), tableModel.get());
    auto& header = table->getHeader();
    for (const auto& column : columns)
        header.addColumn (column.header, column.id, column.width, column.minimum, column.maximum);
    addAndMakeVisible (*table);
}

SequenceStoragePreviewer::~SequenceStoragePreviewer()
{
    cancelPendingUpdate();
    if (auto live = storage.lock())
        live->getChangeMessages().removeChangeListener (this);

    // The table keeps a plain pointer to the model, so it must go first. The explicit order
    // matters: the members are declared the other way round, and default destruction would delete
    // the model before the table.
    table.reset();
    tableModel.reset();
    propertyPanel.reset();
}

void SequenceStoragePreviewer::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 800 by 800 the panel gets 792 by 100 and the table starts at 112 with height 684. At a
    // height of 108 or less the strip takes everything and the table's height is 0.
    const int strip = juce::jmin (h, textStripHeight);
    propertyPanel->setBounds (4, 4, juce::jmax (0, w - 8), juce::jmax (0, strip - 8));
    table->setBounds (4, strip + 4, juce::jmax (0, w - 8), juce::jmax (0, h - strip - 8));
}

void SequenceStoragePreviewer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // May arrive on a host's thread with the storage's lock held: read nothing here.
    const auto live = storage.lock();
    if (live == nullptr || source != &live->getChangeMessages())
        return;

    // Several changes before the message thread gets round to it merge into one refresh, which
    // reads the newest state.
    triggerAsyncUpdate();
}

void SequenceStoragePreviewer::refreshFromStorage()
{
    const auto live = storage.lock();
    if (live == nullptr)
        return;

    // Texts and notes come from one snapshot, so they describe the same stored sequence.
    const auto snapshot = live->takePreview();
    const auto& sequence = snapshot.workingSequence;
    filePathValue = sequence.filePath;
    fileNameValue = sequence.fileName;
    trackNumberValue = juce::String (sequence.trackNumber);
    // The timestamp counts milliseconds since 1970 and is shown as local time with its UTC offset.
    timestampValue = juce::Time ((juce::int64) snapshot.timestampMs).toISO8601 (true);
    tableModel->notes = sequence.notes;

    if (table != nullptr)
    {
        // updateContent() picks up a changed row count; the repaint is needed as well, since new
        // notes in the same number would otherwise keep their old cells on screen.
        table->updateContent();
        table->repaint();
    }
}

//==============================================================================
SequenceStoragePreviewerWindow::SequenceStoragePreviewerWindow (std::weak_ptr<ISequenceStorageView> storage)
    : DebugWindow ("Sequence Storage Previewer")
{
    previewer = std::make_unique<SequenceStoragePreviewer> (std::move (storage));
    showContent (*previewer, previewerWidth, previewerHeight, true);
}

SequenceStoragePreviewerWindow::~SequenceStoragePreviewerWindow()
{
    // The window lets go of the previewer before it is deleted, so it never holds a deleted
    // content component.
    clearContentComponent();
    previewer.reset();
}

} // namespace Zel::DebugTool
