#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lirava_core.h"

namespace Tvk
{
/** One note (or boundary item) as the timing prediction works on it. */
struct NoteWorkItem
{
    double begin = 0.0;
    double end = 0.0;
    std::int32_t midi = -1;
    std::string name;  ///< "xx" without pitch, else e.g. "C3" (MIDI 60)
    std::string lyric; ///< phonemes joined with "-"
    std::vector<std::int32_t> values;
    std::int32_t beatDivisor = 4;
    double measurePosition = 0.0;
    std::uint8_t melisma = 0;
};

/** The text with A to Z lower-cased and every other byte kept. */
std::string asciiLower (std::string text);

/** Boundary items placed before and after the notes. */
constexpr int timingBoundaryItems = 3;

/** MIDI number of a note's pitch: roundf (cents x 0.01) + 69; 129 (no pitch) for a non-finite pitch. */
std::int32_t midiNumberOf (float pitchCents) noexcept;

/** "xx" for 129, else pitch class + octave ((midi - 24) / 12). */
std::string noteNameOf (std::int32_t midi);

/** Note number of a name: 129 for "xx", else class + sharps - flats + 12 x digits + 24. */
std::int32_t noteNameToMidi (const std::string& name);

/**
    Work items of a note sequence with three boundary items at each end. Counts
    and phoneme names are read defensively: a count outside 0..8 is clamped,
    a name is read up to its NUL or 8 characters.
*/
std::vector<NoteWorkItem> buildWorkItems (const NoteSequence& notes, bool withValues);

/** The boundary item: 0 to 2 s, "xx", lyric "sil". */
NoteWorkItem boundaryItem();

bool isSilentItem (const NoteWorkItem& item);

/** The lyric split at every "-" (an empty lyric is one empty name). */
std::vector<std::string> phonemeListOf (const std::string& lyric);

/** The 82 feature values of item k (its neighbours taken from the list). */
void buildFeatureRow (const std::vector<NoteWorkItem>& items, std::size_t k, float* row);

/** Two-bin code of x over [lo, lo + width). */
void twoBinCode (float x, float lo, float hi, float width, float* bins) noexcept;
} // namespace Tvk
