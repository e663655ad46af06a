// libFuzzer target over the host-state restore path: the bytes a host hands setStateInformation
// reach the JSON parser, the block decoder, the parameter and editor-state XML containers and the
// voicebank selection's XML. Any input must leave a working instance: no crash, leak or undefined
// behaviour, and the state it then saves must load again.
//
// With LIRAVA_FUZZ_SEED_DIR set, the target writes states saved by a real instance into that folder
// and exits, so the corpus always matches what the current build saves.
#include "FuzzScratch.h"
#include "plugin/EditorState.h"
#include "plugin/HostState.h"
#include "plugin/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

namespace
{
struct Instance
{
    Instance()
    {
        juce::Logger::setCurrentLogger (&logger);
        LiravaFuzz::useScratchFolders ("lirava-state-fuzz");
        juce::MessageManager::getInstance();
        processor = std::make_unique<AudioPluginAudioProcessor>();
    }

    LiravaFuzz::QuietLogger logger;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
};

Instance* instance = nullptr;

void save (AudioPluginAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    file.replaceWithData (state.getData(), state.getSize());
}

/** States of a real instance: fresh, then with every public parameter moved, a lyric and a selection. */
void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    auto& processor = *instance->processor;
    save (processor, folder.getChildFile ("fresh.state"));

    juce::Random random (7);
    for (auto* parameter : processor.juce::AudioProcessor::getParameters())
        parameter->setValueNotifyingHost (random.nextFloat());

    processor.getEditorState().setProperty (Zel::lrva::Editor::SequenceDefaultLyric, "la li lu", nullptr);
    const juce::String selection ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                  "<LoadingStateCache vdef_guid=\"8f2c1a60-7d1b-4c55-9e0a-31b7c1d0a001\"\r\n"
                                  "                   singer_style_guid=\"8f2c1a60-7d1b-4c55-9e0a-31b7c1d02a11\"/>\r\n");
    juce::MemoryBlock selectionBlock (selection.toRawUTF8(), selection.getNumBytesAsUTF8());
    juce::MemoryBlock state;
    processor.getStateInformation (state);

    // The same state with a selection block put in by hand: the loading service's own only holds
    // what a scan found.
    juce::var parsed;
    if (Zel::lrva::HostState::parse (state.getData(), (int) state.getSize(), parsed))
    {
        juce::MemoryBlock parameters, editor;
        Zel::lrva::HostState::decodeBlock (Zel::lrva::HostState::getMemberText (parsed, Zel::lrva::HostState::parametersMember), parameters);
        Zel::lrva::HostState::decodeBlock (Zel::lrva::HostState::getMemberText (parsed, Zel::lrva::HostState::editorStateMember), editor);
        const auto text = Zel::lrva::HostState::createText (parameters, editor, selectionBlock);
        folder.getChildFile ("moved.state").replaceWithText (text, false, false, nullptr);

        // Nesting past the guard's limit, in the text and in a block.
        folder.getChildFile ("deep-json.state").replaceWithText (juce::String::repeatedString ("[", 100), false, false, nullptr);
        const auto deep = "<Parameters version=\"2\">" + juce::String::repeatedString ("<a>", 100);
        juce::MemoryOutputStream block;
        block.write ("VC2!", 4);
        block.writeInt ((int) deep.getNumBytesAsUTF8());
        block << deep;
        block.writeByte (0);
        folder.getChildFile ("deep-xml.state").replaceWithText (Zel::lrva::HostState::createText (block.getMemoryBlock(), editor, selectionBlock),
                                                                 false, false, nullptr);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    instance = new Instance();

    LiravaFuzz::writeSeedsIfAsked (writeSeeds);

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (! LiravaFuzz::fitsAnInt (size))
        return 0;

    auto& processor = *instance->processor;
    processor.setStateInformation (data, (int) size);

    // Whatever was restored saves, and what it saves loads again.
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    return 0;
}
