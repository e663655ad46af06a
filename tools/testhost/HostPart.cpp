/*
 * Turns a part file into the notes the test host hands over. load() checks the file and its size,
 * parse() clears the result and picks JSON or the line format by the first visible character, and
 * both readers build their notes through makeNote(), so pitch and phoneme limits are handled in
 * one place. A failure leaves a message in error, and result may then hold the notes read before
 * it.
 */
#include "tools/testhost/HostPart.h"
#include "util/ParserInputGuard.h"

#include <cstring>

namespace Lirava::TestHost
{

SVS::Note HostPart::makeNote (double begin, double end, double midiPitch, const juce::StringArray& phonemes)
{
    SVS::Note n;
    // Zeroing first covers the fields not set below, such as isRest and isMelisma, and leaves
    // unused phoneme slots empty.
    std::memset (&n, 0, sizeof (n));
    n.note.beginTime = begin;
    n.note.endTime = end;
    // Converts semitones to cents from A4: 69 gives 0, 60 gives (60 - 69) * 100 = -900, and 60.5
    // gives -850.
    n.note.pitch = static_cast<float> ((midiPitch - 69.0) * 100.0);
    n.note.timeSignatureNumerator = 4;
    n.note.timeSignatureDenominator = 4;
    // Phonemes beyond maxPhonemes are dropped without an error; strncpy likewise cuts a long
    // symbol at phonemeSymbolSize bytes and adds no terminator when the field is full.
    n.note.phonemeCount = std::min (phonemes.size(), TvkNote::maxPhonemes);

    for (int i = 0; i < n.note.phonemeCount; ++i)
        std::strncpy (n.note.phonemes[i], phonemes[i].toRawUTF8(), TvkNote::phonemeSymbolSize);

    return n;
}

namespace
{
    bool parseJson (const juce::String& text, HostPart& result, juce::String& error)
    {
        juce::var root;
        const auto checked = Zel::Utility::ParserInputGuard::checkJson (text, "The part file");
        // A text the guard refuses never reaches the JSON parser; its failure is reported through
        // the same message.
        const auto parsed = checked.wasOk() ? juce::JSON::parse (text, root) : checked;

        if (parsed.failed() || ! root.isObject())
        {
            error = "not a JSON object: " + parsed.getErrorMessage();
            return false;
        }

        result.name = root.getProperty ("name", "").toString();
        const auto notes = root.getProperty ("notes", juce::var());

        if (! notes.isArray())
        {
            error = "\"notes\" must be an array";
            return false;
        }

        int index = 0;

        for (const auto& item : *notes.getArray())
        {
            if (! item.isObject() || ! item.hasProperty ("begin") || ! item.hasProperty ("end") || ! item.hasProperty ("pitch"))
            {
                error = "note " + juce::String (index) + " needs begin, end and pitch";
                return false;
            }

            juce::StringArray phonemes;

            // getArray() gives null for a missing or non-array value, so such a note simply has no
            // phonemes. The pointer outlives the temporary var because item shares the same array.
            if (const auto* list = item.getProperty ("phonemes", juce::var()).getArray())
                for (const auto& p : *list)
                    phonemes.add (p.toString());

            auto note = HostPart::makeNote ((double) item["begin"], (double) item["end"], (double) item["pitch"], phonemes);
            // A rest here gets just the phonemes the file lists; "sil" is added only by the line
            // format.
            note.note.isRest = (bool) item.getProperty ("rest", false) ? 1 : 0;
            note.note.isMelisma = (bool) item.getProperty ("melisma", false) ? 1 : 0;
            note.note.measurePosition = (float) (double) item.getProperty ("measurePosition", 0.0);
            result.notes.push_back (note);
            ++index;
        }

        return true;
    }

    bool parseLines (const juce::String& text, HostPart& result, juce::String& error)
    {
        juce::StringArray lines;
        lines.addLines (text);

        for (int i = 0; i < lines.size(); ++i)
        {
            const auto line = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

            if (line.isEmpty())
                continue;

            if (line.startsWith ("name ") || line == "name")
            {
                result.name = line.fromFirstOccurrenceOf ("name", false, false).trim();
                continue;
            }

            juce::StringArray tokens;
            tokens.addTokens (line, " \t", "");
            tokens.removeEmptyStrings();

            // getDoubleValue() reads plain text as 0, so without this test "0 1 do" would become a
            // note of pitch 0 rather than an error.
            const auto isNumber = [] (const juce::String& t) { return t.containsOnly ("0123456789.-+eE") && t.isNotEmpty(); };

            // "begin end rest": a rest with the lyric "sil", which the voice keeps silent (a rest
            // without phonemes would take the default lyric like any other note).
            if (tokens.size() == 3 && isNumber (tokens[0]) && isNumber (tokens[1]) && tokens[2] == "rest")
            {
                auto rest = HostPart::makeNote (tokens[0].getDoubleValue(), tokens[1].getDoubleValue(), 60.0, { "sil" });
                rest.note.isRest = 1;
                result.notes.push_back (rest);
                continue;
            }

            if (tokens.size() < 3 || ! isNumber (tokens[0]) || ! isNumber (tokens[1]) || ! isNumber (tokens[2]))
            {
                error = "line " + juce::String (i + 1) + ": expected \"begin end pitch [phoneme ...]\" or \"begin end rest\"";
                return false;
            }

            juce::StringArray phonemes;

            for (int t = 3; t < tokens.size(); ++t)
                phonemes.add (tokens[t]);

            result.notes.push_back (HostPart::makeNote (tokens[0].getDoubleValue(), tokens[1].getDoubleValue(),
                                                        tokens[2].getDoubleValue(), phonemes));
        }

        return true;
    }
} // namespace

bool HostPart::parse (const juce::String& text, HostPart& result, juce::String& error)
{
    // Starting from an empty part keeps a reused result from collecting notes of an earlier file.
    // Empty text takes the line format and yields a valid part with no notes.
    result = {};
    return text.trimStart().startsWithChar ('{') ? parseJson (text, result, error) : parseLines (text, result, error);
}

bool HostPart::load (const juce::File& file, HostPart& result, juce::String& error)
{
    if (! file.existsAsFile())
    {
        error = "no such part file: " + file.getFullPathName();
        return false;
    }

    // The size is checked before reading, so an oversized file is not loaded into memory.
    if (file.getSize() > Zel::Utility::ParserInputGuard::documentLimits.maxBytes)
    {
        error = "part file larger than " + juce::String (Zel::Utility::ParserInputGuard::documentLimits.maxBytes) + " bytes: "
                + file.getFullPathName();
        return false;
    }

    return parse (file.loadFileAsString(), result, error);
}

} // namespace Lirava::TestHost
