/*
 * Turns short note descriptions into the plain C structs the timing model reads, and drives that
 * model from tests. A NoteSpec built by rest or sung becomes a TvkNote in makeNotes, sequenceOf
 * wraps the notes, and a Model turns the sequence into segments. The sequence only points at the
 * notes, so their vector must stay alive and unchanged until the segments have been fetched.
 */
#pragma once
// Notes, model files and a runner for the timing model's C interface.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/models/TvkNote.h"
#include "lirava_core.h"
#include "tools/modelwriter/TimingModelWriter.h"

namespace TimingTest
{
struct NoteSpec
{
    double begin = 0.0;
    double end = 0.0;
    float pitch = 0.0f;
    std::vector<std::string> phonemes;
    std::uint8_t rest = 0;
    std::uint8_t melisma = 0;
    std::vector<std::int32_t> values;
    float measurePosition = 0.0f;
    std::int32_t beats = 4;
};

inline NoteSpec rest (double begin, double end, std::vector<std::string> phonemes = {})
{
    NoteSpec n;
    n.begin = begin;
    n.end = end;
    n.rest = 1;
    n.phonemes = std::move (phonemes);
    return n;
}

inline NoteSpec sung (double begin, double end, float pitch, std::vector<std::string> phonemes,
                      std::vector<std::int32_t> values = {})
{
    NoteSpec n;
    n.begin = begin;
    n.end = end;
    n.pitch = pitch;
    n.phonemes = std::move (phonemes);
    n.values = std::move (values);
    return n;
}

inline TvkNote makeNote (const NoteSpec& spec)
{
    TvkNote note;
    // Clears the padding and the phoneme slots the loop below does not reach, so equal specs give
    // equal bytes.
    std::memset (&note, 0, sizeof (note));
    note.beginTime = spec.begin;
    note.endTime = spec.end;
    note.pitch = spec.pitch;
    note.measurePosition = spec.measurePosition;
    note.timeSignatureNumerator = spec.beats;
    note.timeSignatureDenominator = 4;
    note.isRest = spec.rest;
    note.isMelisma = spec.melisma;
    // Holds the full list size even above 8, while the loop copies at most eight entries.
    note.phonemeCount = static_cast<std::int32_t> (spec.phonemes.size());
    for (std::size_t i = 0; i < spec.phonemes.size() && i < 8; ++i)
    {
        // A shorter name is padded with zeros; one of 8 characters fills the slot with no
        // terminator, which phonemeOf allows for when reading.
        std::strncpy (note.phonemes[i], spec.phonemes[i].c_str(), 8);
        // A phoneme without a value gets -1: two phonemes with values { 3 } give 3, -1.
        note.phonemeValues[i] = i < spec.values.size() ? spec.values[i] : -1;
    }
    return note;
}

inline std::vector<TvkNote> makeNotes (const std::vector<NoteSpec>& specs)
{
    std::vector<TvkNote> notes;
    for (const auto& s : specs)
        notes.push_back (makeNote (s));
    return notes;
}

inline TvkNoteSequence sequenceOf (const std::vector<TvkNote>& notes, std::int32_t singer = 0, bool breaths = true,
                                   float shiftScale = 0.0f)
{
    TvkNoteSequence seq {};
    seq.notes = notes.empty() ? nullptr : notes.data();
    seq.count = static_cast<std::int32_t> (notes.size());
    seq.timingSinger = singer;
    seq.insertBreaths = breaths ? 1 : 0;
    seq.timingShiftScale = shiftScale;
    return seq;
}

/** Owns a model created through the C interface. */
class Model
{
public:
    explicit Model (const Tvk::Writer::Bytes& file)
        : handle (Func_4cd84bb7 (file.data(), static_cast<std::int32_t> (file.size())))
    {
    }
    explicit Model (const picojson::value& root)
        : Model (Tvk::Writer::modelFile (root, Tvk::Writer::ContainerKind::plain, 0))
    {
    }
    ~Model() { Func_7b0b2f07 (handle); }
    Model (const Model&) = delete;
    // Copying is barred because two owners would release the same handle twice.
    Model& operator= (const Model&) = delete;

    TvkTimingModel* get() const { return handle; }

    /** Count, then fill with exactly that capacity; empty on failure (check ok). */
    std::vector<TvkPhonemeSegment> segments (const TvkNoteSequence& seq, bool* ok = nullptr) const
    {
        return segmentsOf (handle, seq, ok);
    }

    static std::vector<TvkPhonemeSegment> segmentsOf (const TvkTimingModel* handle, const TvkNoteSequence& seq,
                                                      bool* ok = nullptr)
    {
        const auto count = Func_9cbce37f (handle, &seq);
        std::vector<TvkPhonemeSegment> items (count > 0 ? static_cast<std::size_t> (count) : 0);
        TvkSegmentSequence out { items.data(), count };
        // A negative count stops here before the fill call. A count of zero still makes the call
        // and can succeed, so only ok tells an empty result from a failed one.
        const bool filled = count >= 0 && Func_cfc85a30 (handle, &seq, &out) == 0 && out.count == count;
        if (ok != nullptr)
            *ok = filled;
        if (! filled)
            items.clear();
        return items;
    }

private:
    TvkTimingModel* handle;
};

/** The phoneme field as text (at most 8 characters). */
inline std::string phonemeOf (const TvkPhonemeSegment& s)
{
    const void* nul = std::memchr (s.phoneme, 0, 8);
    return std::string (s.phoneme, nul == nullptr ? 8 : static_cast<std::size_t> (static_cast<const char*> (nul) - s.phoneme));
}
} // namespace TimingTest
