#pragma once
#include "plugin/SequenceStorage.h"

namespace Zel::lrva
{

/** Name the developer test sequence goes by, in filePath and fileName. */
inline constexpr const char* developerTestSequenceName = "__TEST_DATA__";

/** The developer test sequence: a C major scale up and down for a minute (121 notes),
    with its syllables, or without phonemes when blank so the default lyric fills them. */
SequenceStorage::Sequence makeDeveloperTestSequence (bool blank);

} // namespace Zel::lrva
