/*
 * Turns the host's notes into work items and each item into 82 floats for the timing network.
 * buildWorkItems goes first: it copies the notes into a list with three boundary items at each
 * end, which matches the three rows at each end that the network leaves unwritten. buildFeatureRow
 * then encodes one item at a time from that list, looking one item back and one ahead. Pitch
 * travels as text in between: noteNameOf writes the name and noteNameToMidi reads it back for the
 * intervals.
 */
#include "core/models/TimingNotes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include <pystring.h>

#include "core/models/PhonemeTables.h"
#include "core/models/TvkNote.h"

namespace Tvk
{
namespace
{
// A host may leave a name without its NUL; never read past the 8-byte slot.
std::string phonemeName (const char (&slot)[TvkNote::phonemeSymbolSize])
{
    const void* nul = std::memchr (slot, 0, sizeof (slot));
    const auto length = nul == nullptr ? sizeof (slot) : static_cast<std::size_t> (static_cast<const char*> (nul) - slot);
    return std::string (slot, length);
}

std::int32_t clampedPhonemeCount (std::int32_t count) noexcept
{
    return std::clamp<std::int32_t> (count, 0, TvkNote::maxPhonemes);
}

void setFlag (float* row, std::int64_t position)
{
    // Positions outside the row are dropped, so callers may pass computed ones unchecked.
    if (position >= 0 && position < 82)
        row[position] = 1.0f;
}

bool beatFlag (double position, float step)
{
    // fmod leaves the distance past the last multiple of step, so a position just short of one
    // does not count: with step 0.25, 0.5005 leaves 0.0005 and is flagged, 0.4995 leaves 0.2495
    // and is not.
    return std::fabs (std::fmod (position, static_cast<double> (step))) < static_cast<double> (0.001f);
}
} // namespace

std::string asciiLower (std::string text)
{
    // Host bytes may be anything; only A to Z change.
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char> (c - 'A' + 'a');
    return text;
}

std::int32_t midiNumberOf (float pitchCents) noexcept
{
    const float rounded = std::roundf (pitchCents * 0.01f);
    // Tested before the clamp, because std::clamp passes NaN through and converting NaN to an
    // integer is undefined.
    if (! std::isfinite (rounded))
        return 129;
    // Far outside any voice; clamped so the integer conversion stays defined.
    return static_cast<std::int32_t> (std::clamp (rounded, -1.0e6f, 1.0e6f)) + 69;
}

std::string noteNameOf (std::int32_t midi)
{
    if (midi == 129)
        return "xx";
    static const char* const classes[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    // A negative number gets no class, since midi % 12 would then index before the table. For the
    // numbers from 24 up that midiNumberOf yields, noteNameToMidi undoes the name: 61 becomes
    // "C#3", read back as 0 + 1 + 36 + 24.
    const std::string pitchClass = midi >= 0 ? classes[midi % 12] : "";
    return pitchClass + std::to_string ((midi - 24) / 12);
}

std::int32_t noteNameToMidi (const std::string& name)
{
    if (asciiLower (name) == "xx")
        return 129;
    std::int64_t number = 0;
    if (! name.empty())
    {
        switch (name[0])
        {
            case 'C': number = 0; break;
            case 'D': number = 2; break;
            case 'E': number = 4; break;
            case 'F': number = 5; break;
            case 'G': number = 7; break;
            case 'A': number = 9; break;
            case 'B': number = 11; break;
            default: break;
        }
    }
    // The cap on octave keeps 12 times it, 1.2e9, within 32 bits however many digits the name has.
    // Characters other than '#', 'b' and digits are passed over, the leading capital among them.
    std::int64_t octave = 0;
    for (const char c : name)
    {
        if (c == '#')
            ++number;
        else if (c == 'b')
            --number;
        else if (c >= '0' && c <= '9')
            octave = std::min<std::int64_t> (octave * 10 + (c - '0'), 100000000);
    }
    return static_cast<std::int32_t> (number + 12 * octave + 24);
}

NoteWorkItem boundaryItem()
{
    NoteWorkItem item;
    item.begin = 0.0;
    item.end = 2.0;
    item.midi = -1;
    item.name = "xx";
    item.lyric = "sil";
    item.beatDivisor = 4;
    item.measurePosition = 0.0;
    item.melisma = 0;
    return item;
}

std::vector<NoteWorkItem> buildWorkItems (const NoteSequence& notes, bool withValues)
{
    if (notes.count < 0)
        throw std::invalid_argument ("negative note count");
    if (notes.count > 0 && notes.notes == nullptr)
        throw std::invalid_argument ("no notes");

    std::vector<NoteWorkItem> items;
    items.reserve (static_cast<std::size_t> (notes.count) + 2 * timingBoundaryItems);
    // From here on note i of the sequence sits at items[i + timingBoundaryItems].
    items.insert (items.end(), timingBoundaryItems, boundaryItem());
    for (std::int32_t i = 0; i < notes.count; ++i)
    {
        const TvkNote& note = notes.notes[i];
        NoteWorkItem item;
        item.begin = note.beginTime;
        item.end = note.endTime;
        item.midi = midiNumberOf (note.pitch);
        // A rest loses its name but keeps its midi, so with a midi of 0 or more isSilentItem still
        // judges it by its lyric.
        item.name = (note.isRest == 1 || item.midi == 129) ? "xx" : noteNameOf (item.midi);
        const auto count = clampedPhonemeCount (note.phonemeCount);
        for (std::int32_t p = 0; p < count; ++p)
        {
            if (p > 0)
                item.lyric += '-';
            item.lyric += phonemeName (note.phonemes[p]);
            // values runs parallel to the joined phonemes; without withValues it stays empty.
            if (withValues)
                item.values.push_back (note.phonemeValues[p]);
        }
        item.beatDivisor = note.timeSignatureNumerator;
        item.measurePosition = note.measurePosition;
        item.melisma = note.isMelisma;
        items.push_back (std::move (item));
    }
    items.insert (items.end(), timingBoundaryItems, boundaryItem());
    return items;
}

bool isSilentItem (const NoteWorkItem& item)
{
    const auto lyric = asciiLower (item.lyric);
    // Below zero, as on boundary items, the name "xx" is enough and "br" is not looked at. From 0
    // up the name plays no part and the lyric alone decides.
    if (item.midi < 0)
        return asciiLower (item.name) == "xx" || lyric == "sil";
    return lyric == "sil" || lyric == "br";
}

std::vector<std::string> phonemeListOf (const std::string& lyric)
{
    std::vector<std::string> list;
    pystring::split (lyric, list, "-");
    return list;
}

void twoBinCode (float x, float lo, float hi, float width, float* bins) noexcept
{
    // NaN fails all three comparisons below and leaves both bins at 0; any other x gives bins that
    // sum to 1. With lo -12 and width 24, x = -6 gives t = 0.25 and bins 0.75 and 0.25. width must
    // equal hi - lo for the code to run smoothly up to hi.
    bins[0] = 0.0f;
    bins[1] = 0.0f;
    if (x < lo)
        bins[0] = 1.0f;
    else if (x >= hi)
        bins[1] = 1.0f;
    else if (x >= lo)
    {
        const float t = (x - lo) / width;
        bins[0] = 1.0f - t;
        bins[1] = t;
    }
}

void buildFeatureRow (const std::vector<NoteWorkItem>& items, std::size_t k, float* row)
{
    std::fill (row, row + 82, 0.0f);
    // Stands in for the missing neighbour at either end of the list. k itself must be a valid
    // index, and row must hold 82 floats.
    const auto boundary = boundaryItem();
    const auto& item = items[k];
    const auto& prev = k > 0 ? items[k - 1] : boundary;
    const auto& next = k + 1 < items.size() ? items[k + 1] : boundary;

    const auto phonemes = phonemeListOf (item.lyric);
    const auto m = static_cast<std::int64_t> (phonemes.size());
    const std::int64_t u = findSyllableNucleus (phonemes);
    // Phonemes after position u. For four phonemes with u = 2, coda is 1: flags 2 and 4 are set,
    // phonemes 0 and 1 fill the groups at 6 and 21, and phoneme 3 fills both groups at 36 and 51.
    const auto coda = m - 1 - u;
    const auto classAt = [&] (std::int64_t i) { return phonemeClassOf (phonemes[static_cast<std::size_t> (i)]); };

    setFlag (row, u);
    setFlag (row, 3 + coda);
    // The tests on u and coda keep classAt inside the list: u - 1 needs u > 0, and u + 1 needs a
    // phoneme after u.
    setFlag (row, 6 + (u > 0 ? classAt (0) : noPhonemeClass));
    setFlag (row, 21 + (u > 0 ? classAt (u - 1) : noPhonemeClass));
    setFlag (row, 36 + (coda > 0 ? classAt (u + 1) : noPhonemeClass));
    setFlag (row, 51 + (coda > 0 ? classAt (m - 1) : noPhonemeClass));

    row[66] = (item.melisma & 1) != 0 ? 1.0f : 0.0f;
    row[67] = (prev.melisma & 1) != 0 ? 1.0f : 0.0f;
    row[68] = (next.melisma & 1) != 0 ? 1.0f : 0.0f;

    const bool silent = isSilentItem (item);
    const bool prevSilent = isSilentItem (prev);
    const bool nextSilent = isSilentItem (next);
    row[69] = silent ? 1.0f : 0.0f;
    row[70] = prevSilent ? 1.0f : 0.0f;
    row[71] = nextSilent ? 1.0f : 0.0f;

    const auto number = noteNameToMidi (item.name);
    // An interval next to silence counts as 0, which codes as 0.5 and 0.5 just like a repeated
    // note; flags 69 to 71 tell the two apart. The subtraction is done in 64 bits so that it
    // cannot overflow.
    const float fromPrev = (silent || prevSilent) ? 0.0f : static_cast<float> (static_cast<std::int64_t> (number) - noteNameToMidi (prev.name));
    const float toNext = (silent || nextSilent) ? 0.0f : static_cast<float> (static_cast<std::int64_t> (noteNameToMidi (next.name)) - number);
    twoBinCode (fromPrev, -12.0f, 12.0f, 24.0f, row + 72);
    twoBinCode (toNext, -12.0f, 12.0f, 24.0f, row + 74);

    // Clamped before narrowing: a damaged time must not overflow the float conversion.
    const double duration = item.end - item.begin;
    // The bins span ln 0.05 to ln 2, so about 0.316 s codes as 0.5 and 0.5. A zero duration gives
    // minus infinity and fills the first bin; a negative or NaN one gives NaN and leaves both bins
    // at 0.
    const float logDuration = std::log (std::isnan (duration) ? std::nanf ("") : static_cast<float> (std::clamp (duration, -1.0e30, 1.0e30)));
    twoBinCode (logDuration, -2.9957323f, 0.6931472f, 3.6888795f, row + 76);

    const double p = item.measurePosition;
    // One beat as a fraction of the measure: 0.25 for a divisor of 4. A divisor of 0 makes step
    // infinite; fmod then returns p itself, and flags 79 to 81 repeat flag 78.
    const float step = 1.0f / static_cast<float> (item.beatDivisor);
    row[78] = std::fabs (p) < static_cast<double> (0.001f) ? 1.0f : 0.0f;
    row[79] = beatFlag (p, step) ? 1.0f : 0.0f;
    row[80] = beatFlag (p, step * 0.5f) ? 1.0f : 0.0f;
    // The grids nest: with a divisor of 4, p = 0.25 sets flags 79 to 81, 0.125 sets 80 and 81, and
    // 0.0625 sets 81 alone.
    row[81] = beatFlag (p, step * 0.25f) ? 1.0f : 0.0f;
}
} // namespace Tvk
