/*
 * Builds a fixed melody in memory, with no file behind it. Two constant tables hold the scale in
 * each direction, and a builder turns their rows into half-second notes laid end to end, advancing
 * its own clock with each note. The finished note list is then moved into a sequence whose path
 * and name are the same marker text.
 */
#include "plugin/DeveloperTestSequence.h"

#include <cstring>

namespace Zel::lrva
{

namespace
{
    struct ScaleNote
    {
        // Pitch counts in hundredths of a semitone with 0 at A, so -900 is the C nine semitones
        // below and 300 the C three above.
        float pitch;
        const char* first;
        const char* second;
    };

    constexpr ScaleNote rising[] = { { -900.0f, "d", "o" }, { -700.0f, "r", "e" }, { -500.0f, "m", "i" },
                                     { -400.0f, "f", "a" }, { -200.0f, "s", "o" }, { 0.0f, "r", "a" },
                                     { 200.0f, "s", "i" },  { 300.0f, "d", "o" } };

    constexpr ScaleNote falling[] = { { 300.0f, "d", "o" },  { 200.0f, "s", "i" },  { 0.0f, "r", "a" },
                                      { -200.0f, "s", "o" }, { -400.0f, "f", "a" }, { -500.0f, "m", "i" },
                                      { -700.0f, "r", "e" }, { -900.0f, "d", "o" } };

    void setPhoneme (TvkNote& note, int index, const char* symbol)
    {
        // Copies at most one character less than the field holds and relies on the note having
        // been zeroed for the terminator.
        std::strncpy (note.phonemes[index], symbol, TvkNote::phonemeSymbolSize - 1);
        note.phonemeValues[index] = 0;
    }

    class Builder
    {
    public:
        explicit Builder (bool blankIn) : blank (blankIn) {}

        void append (float pitch, const char* first, const char* second)
        {
            auto note = next (pitch);

            if (! blank)
            {
                note.phonemeCount = 2;
                setPhoneme (note, 0, first);
                setPhoneme (note, 1, second);
            }

            notes.push_back (note);
        }

        void appendClosing()
        {
            auto note = next (-900.0f);
            note.phonemeCount = 1;
            setPhoneme (note, 0, "sil");
            notes.push_back (note);
        }

        std::vector<TvkNote> notes;

    private:
        // Must run before the note is pushed, since the list's size serves as the new note's
        // index. Index 5 starts at 2.5 seconds and, being the second beat of its bar, gets measure
        // position 0.25.
        TvkNote next (float pitch)
        {
            TvkNote note;
            std::memset (&note, 0, sizeof (note));
            const auto index = notes.size();
            note.beginTime = time;
            note.endTime = time + 0.5;
            time += 0.5;
            note.pitch = pitch;
            note.measurePosition = static_cast<float> (index % 4) * 0.25f;
            note.timeSignatureNumerator = 4;
            note.timeSignatureDenominator = 4;
            return note;
        }

        bool blank;
        double time = 0.0;
    };
} // namespace

SequenceStorage::Sequence makeDeveloperTestSequence (bool blank)
{
    Builder builder (blank);

    // Seven rounds of 16 notes, a last rise of 8 and the closing note make 121. The top and bottom
    // notes sound twice in a row where two runs meet.
    for (int run = 0; run < 7; ++run)
    {
        for (const auto& n : rising)
            builder.append (n.pitch, n.first, n.second);

        for (const auto& n : falling)
            builder.append (n.pitch, n.first, n.second);
    }

    for (const auto& n : rising)
        builder.append (n.pitch, n.first, n.second);

    builder.appendClosing();

    SequenceStorage::Sequence part;
    part.kind = SequenceStorage::Sequence::kindNotes;
    part.filePath = developerTestSequenceName;
    part.fileName = developerTestSequenceName;
    part.trackNumber = 0;
    part.notes = std::move (builder.notes);
    return part;
}

} // namespace Zel::lrva
