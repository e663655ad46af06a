# JUCE's VST3 client (juce_VST3_Wrapper.cpp) splits its private-data trailer off a component state
# without checking it: it subtracts the stored size from the state's length unchecked (a size that
# does not fit reads outside the state and crashes the host), and it hands the private data to
# juce::ValueTree::readFromData, which trusts every count in it. Its IMidiMapping answer indexes its
# controller table with the host's channel and controller unchecked. This writes the client with
# those places checked; the build compiles the copy instead of the original. Its plug-in message
# thread comes from the mended header beside it (cmake/PluginMessageThread.cmake).
# cmake -DIN=<juce_VST3_Wrapper.cpp> -DOUT=<copy> -P Vst3StateTrailer.cmake
file(READ ${IN} code)
get_filename_component(client_dir ${IN} DIRECTORY)
get_filename_component(client_dir ${client_dir} DIRECTORY)

set(MEND_SUBJECT "the component-state trailer code")
include(${CMAKE_CURRENT_LIST_DIR}/JuceFileMend.cmake)

# The copy lives elsewhere: its own relative includes point back at the module, but for the
# message thread, whose mended copy sits beside it.
# The mended thread asks for the run loop's descriptors, so it comes after their declaration.
mend([[#if JUCE_LINUX || JUCE_BSD
 #include "juce_events/native/juce_linux_EventLoopInternal.h"
 #include <unordered_map>
#endif]]
     [[#if JUCE_LINUX || JUCE_BSD
 #include <unordered_map>
#endif]])
mend("#include \"../utility/juce_LinuxMessageThread.h\""
     "#if JUCE_LINUX || JUCE_BSD\n #include \"juce_events/native/juce_linux_EventLoopInternal.h\"\n#endif\n#include \"juce_LinuxMessageThread.h\"")
mend("#include \"../utility/" "#include \"${client_dir}/utility/")
mend("#include <juce_audio_processors/format_types/juce_VST3Common.h>"
     "#include <juce_audio_processors/format_types/juce_VST3Common.h>\n#include \"util/ValueTreeStreamGuard.h\"")

mend([[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);
                size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                if (privateDataSize > 0)
                    setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                size -= sizeof (uint64);]]
     [[                privateDataSize = ByteOrder::swapIfBigEndian (privateDataSize);

                // Lirava: the section is [int64 0][private data][size][marker]. A size that does not
                // fit in front of the marker is damage: the section counts as absent and the bytes
                // go to the plug-in whole.
                const auto room = size - jucePrivDataIdentifierSize - sizeof (uint64);

                if (room >= sizeof (uint64) && privateDataSize <= room - sizeof (uint64))
                {
                    size -= privateDataSize + jucePrivDataIdentifierSize + sizeof (uint64);

                    if (privateDataSize > 0)
                        setJucePrivateStateInformation (buffer + size, static_cast<int> (privateDataSize));

                    size -= sizeof (uint64);
                }]])

mend([[                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));]]
     [[                // Lirava: JUCE's reader trusts every count in these bytes.
                if (Zel::Utility::ValueTreeStreamGuard::check (data, static_cast<size_t> (sizeInBytes),
                                                               "JUCE's private state data").failed())
                    return;

                auto privateData = ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));]])

mend([[       #if JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS
        resultID = midiControllerToParameter[channel][midiControllerNumber];
        return kResultTrue; // Returning false makes some hosts stop asking for further MIDI Controller Assignments]]
     [[       #if JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS
        // Lirava: the host's channel and controller index the table; outside it there is no mapping.
        if (! isPositiveAndBelow (channel, numElementsInArray (midiControllerToParameter))
            || ! isPositiveAndBelow (midiControllerNumber, numElementsInArray (midiControllerToParameter[0])))
            return kResultFalse;

        resultID = midiControllerToParameter[channel][midiControllerNumber];
        return kResultTrue; // Returning false makes some hosts stop asking for further MIDI Controller Assignments]])

write_mended_copy()
