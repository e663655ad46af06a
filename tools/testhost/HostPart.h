#pragma once
#include "plugin/svs/SVSInterfaces.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Lirava::TestHost
{

/** A vocal part as the test host hands it to the plug-in. */
struct HostPart
{
    juce::String name;
    std::vector<SVS::Note> notes;

    /** One host note; pitch is a MIDI note number (69 = A4), phonemes at most 8 of at most 8 characters. */
    static SVS::Note makeNote (double begin, double end, double midiPitch, const juce::StringArray& phonemes = {});

    /** Reads a part file: JSON when the text starts with '{', else the line format
        "begin end pitch [phoneme ...]" or "begin end rest" (a rest with the lyric "sil"), with an
        optional "name <text>" line and '#' comments.
        Returns false with a message in error on any malformed line. */
    static bool parse (const juce::String& text, HostPart& result, juce::String& error);
    static bool load (const juce::File& file, HostPart& result, juce::String& error);
};

} // namespace Lirava::TestHost
