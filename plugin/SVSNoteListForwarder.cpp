/*
 * Turns a change message from the plug-in object into a stored note sequence. The callback pulls
 * the notes, and when they changed, each host record is converted and the whole list goes to the
 * storage in one call. The plug-in object is held by weak reference, so every use fetches the
 * pointer and checks it for null.
 */
#include "plugin/SVSNoteListForwarder.h"

#include <cstring>

namespace Zel::lrva
{

SVSNoteListForwarder::SVSNoteListForwarder (SVSPluginImpl* pluginIn, std::shared_ptr<SequenceStorage> storageIn)
    : plugin (pluginIn), storage (std::move (storageIn))
{
    if (auto* p = plugin.get())
        p->addChangeListener (this);
}

SVSNoteListForwarder::~SVSNoteListForwarder()
{
    if (auto* p = plugin.get())
        p->removeChangeListener (this);
}

void SVSNoteListForwarder::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* p = plugin.get();

    if (p == nullptr || source != p || ! enabled)
        return;

    p->pullNoteList (false);

    if (p->areNotesChanged())
        forwardNoteList();
}

TvkNote SVSNoteListForwarder::convertNote (const SVS::Note& hostNote) noexcept
{
    const auto& in = hostNote.note;
    TvkNote out;
    // Zeroing the whole record leaves unused phoneme slots empty, and a symbol shorter than its
    // slot ends in zeros, since only its own characters are copied below.
    std::memset (&out, 0, sizeof (out));

    out.beginTime = in.beginTime;
    out.endTime = in.endTime;
    out.pitch = in.pitch;
    out.measurePosition = in.measurePosition;
    out.timeSignatureNumerator = in.timeSignatureNumerator;
    out.timeSignatureDenominator = in.timeSignatureDenominator;
    out.isRest = in.isRest;
    out.isMelisma = in.isMelisma;
    out.phonemeCount = std::min (in.phonemeCount, static_cast<int32_t> (TvkNote::maxPhonemes));

    for (int i = 0; i < out.phonemeCount; ++i)
    {
        // A symbol of exactly 8 characters has no terminator: never read past its slot.
        const auto length = strnlen (in.phonemes[i], TvkNote::phonemeSymbolSize);
        std::memcpy (out.phonemes[i], in.phonemes[i], length);
        out.phonemeValues[i] = in.phonemeValues[i];
    }

    return out;
}

// The enabled flag is not looked at here: it gates the change callback only, so a direct call
// still stores.
void SVSNoteListForwarder::forwardNoteList()
{
    auto* p = plugin.get();

    if (p == nullptr || storage == nullptr)
        return;

    const auto hostNotes = p->takeNotes();

    SequenceStorage::Sequence part;
    part.kind = SequenceStorage::Sequence::kindNotes;
    part.filePath = juce::String (sequenceNamePrefix) + p->getSequenceName();
    part.fileName = part.filePath;
    part.trackNumber = 0;
    part.notes.reserve (hostNotes.size());

    for (const auto& n : hostNotes)
        part.notes.push_back (convertNote (n));

    // A local share keeps the storage alive until setSequence returns, as its listeners run inside
    // that call.
    const auto keepAlive = storage;
    keepAlive->setSequence (part);
}

} // namespace Zel::lrva
