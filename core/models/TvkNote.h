#pragma once
// The caller's note record. The plug-in's host interface (plugin/svs) hands it
// to hosts as it stands, so the layout is a binary contract and pinned below.
// Nothing in the core trusts its contents (see TimingNotes.cpp).
#include <cstddef>
#include <cstdint>

/** One sung note as the whole system sees it (136 bytes). */
struct TvkNote
{
    static constexpr int maxPhonemes = 8;
    static constexpr int phonemeSymbolSize = 8;

    double beginTime;                 ///< seconds from the start of the part
    double endTime;                   ///< seconds
    float pitch;                      ///< cents relative to A4 (MIDI note 69)
    float measurePosition;            ///< fraction of the measure where the note begins
    int32_t timeSignatureNumerator;
    int32_t timeSignatureDenominator;
    uint8_t isRest;
    uint8_t isMelisma;
    uint8_t reserved[2];
    int32_t phonemeCount;             ///< 0 to 8; only that many entries below carry meaning
    char phonemes[maxPhonemes][phonemeSymbolSize]; ///< NUL-terminated unless exactly 8 characters
    int32_t phonemeValues[maxPhonemes];
};

static_assert (sizeof (TvkNote) == 136, "TvkNote layout");
static_assert (alignof (TvkNote) == 8, "TvkNote alignment");
static_assert (offsetof (TvkNote, beginTime) == 0, "TvkNote layout");
static_assert (offsetof (TvkNote, endTime) == 8, "TvkNote layout");
static_assert (offsetof (TvkNote, pitch) == 16, "TvkNote layout");
static_assert (offsetof (TvkNote, measurePosition) == 20, "TvkNote layout");
static_assert (offsetof (TvkNote, timeSignatureNumerator) == 24, "TvkNote layout");
static_assert (offsetof (TvkNote, timeSignatureDenominator) == 28, "TvkNote layout");
static_assert (offsetof (TvkNote, isRest) == 32, "TvkNote layout");
static_assert (offsetof (TvkNote, isMelisma) == 33, "TvkNote layout");
static_assert (offsetof (TvkNote, phonemeCount) == 36, "TvkNote layout");
static_assert (offsetof (TvkNote, phonemes) == 40, "TvkNote layout");
static_assert (offsetof (TvkNote, phonemeValues) == 104, "TvkNote layout");
