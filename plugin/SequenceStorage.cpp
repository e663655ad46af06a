/*
 * Keeps a part in two forms, as received and with default phonemes filled in, and tells listeners
 * of each store. Setting a part and reapplying the lyric both take the mutex and go through
 * storeLocked, which rebuilds the working copy, stamps the time and sends the message before the
 * lock is released. Readers elsewhere get copies made under the same mutex.
 */
#include "plugin/SequenceStorage.h"

#include "plugin/DeveloperTestSequence.h"

#include <cmath>
#include <cstring>
#include <sys/time.h>

namespace Zel::lrva
{

namespace
{
    /** Milliseconds since 1970 from the wall clock (seconds * 1000 + microseconds / 1000). */
    int64_t wallClockMs() noexcept
    {
        timeval tv {};
        gettimeofday (&tv, nullptr);
        return static_cast<int64_t> (tv.tv_sec) * 1000 + static_cast<int64_t> (tv.tv_usec) / 1000;
    }

    juce::String doReMiPhonemes (float pitch)
    {
        // Hundredths are rounded to whole steps, with 0 landing on 69: pitch 0 gives 69, class 9,
        // "l aa"; pitch -900 gives 60, class 0, "d ow".
        const auto n = static_cast<int32_t> (std::round ((static_cast<double> (pitch) + 6900.0) / 100.0));
        const auto pitchClass = n % 12; // sign of n: negative n gives -11 to 0

        switch (pitchClass)
        {
            case 2: case 3:  return "r ey";
            case 4:          return "m iy";
            case 5: case 6:  return "f aa r";
            case 7: case 8:  return "s ow";
            case 9: case 10: return "l aa";
            case 11:         return "t iy";
            default:         return "d ow"; // 0, 1 and every negative class
        }
    }
} // namespace

SequenceStorage::SequenceStorage() = default;
SequenceStorage::~SequenceStorage() = default;

juce::String SequenceStorage::defaultLyricPhonemesFor (const juce::String& lyric, float pitch)
{
    if (lyric == "La")
        return "l aa";

    if (lyric == "Do Re Mi")
        return doReMiPhonemes (pitch);

    return "aa"; // "Ahh" and anything unknown
}

void SequenceStorage::fillDefaultLyricPhonemes (const juce::String& lyric, std::vector<TvkNote>& notes)
{
    for (auto& note : notes)
    {
        if (note.phonemeCount != 0)
            continue;

        juce::StringArray tokens;
        tokens.addTokens (defaultLyricPhonemesFor (lyric, note.pitch), " \n\r\t", "");

        const auto count = std::min (tokens.size(), TvkNote::maxPhonemes);
        note.phonemeCount = count;

        for (int i = 0; i < count; ++i)
        {
            // copyToUTF8 writes only the text and its terminator, so old bytes behind them are
            // cleared first.
            std::memset (note.phonemes[i], 0, TvkNote::phonemeSymbolSize);
            tokens[i].copyToUTF8 (note.phonemes[i], TvkNote::phonemeSymbolSize);
            note.phonemeValues[i] = -1;
        }
    }
}

// The caller must hold the mutex, which is not recursive: a listener that stored or took a
// snapshot from inside the message would block on it.
void SequenceStorage::storeLocked (const Sequence& part)
{
    workingSequence = part;
    fillDefaultLyricPhonemes (defaultLyric.get(), workingSequence.notes);
    timestampMs = wallClockMs();
    sendSynchronousChangeMessage();
}

void SequenceStorage::setSequence (const Sequence& part)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // The part is kept unfilled. Filling skips notes that have phonemes, so a later lyric could
    // not replace an earlier one if the filled notes were stored here.
    sequence = part;
    storeLocked (part);
}

void SequenceStorage::setDefaultLyric (const juce::String& lyric)
{
    defaultLyric.set (lyric);
}

void SequenceStorage::reapplyDefaultLyric()
{
    const std::lock_guard<std::mutex> lock (mutex);
    storeLocked (sequence);
}

void SequenceStorage::createTestSequence (bool blank)
{
    setSequence (makeDeveloperTestSequence (blank));
}

SequenceStorage::Snapshot SequenceStorage::snapshot() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { sequence, workingSequence, timestampMs };
}

SequenceStorage::Preview SequenceStorage::takePreview() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return { workingSequence, timestampMs };
}

} // namespace Zel::lrva
