#pragma once
#include "tools/voicebankwriter/VdefWriter.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <vector>

namespace Zel::VoiceBank::Writer
{
/** One model file: its path below "model" and its content. Empty content writes small
    placeholder bytes derived from the path (until real model files are generated here). */
struct ModelFileSpec
{
    juce::String path;
    juce::MemoryBlock bytes;
};

struct SingerStyleSpec
{
    juce::String name;
    juce::String guid;
    int timbreGroup = 0;
    int pitchGroup = 0;
    int timingGroup = 0;
    juce::String imagePath;     ///< below "image"; empty leaves the member out
    juce::String vmotPath;      ///< below "motion"; empty leaves the member out
    bool writeImage = true;
};

/** A voicebank to lay out; the defaults give a valid, accepted voicebank. */
struct VoiceBankSpec
{
    juce::String name { "Test Voice" };
    juce::String identifier { "test_voice" };
    juce::String guid { "00000000-0000-0000-0000-000000000001" };
    juce::String version { "4.0.0" };
    juce::String tvkapiVersion { "1.2.0" };
    juce::String imagePath { "test_voice/image.png" };
    juce::String thumbnailPath { "test_voice/thumbnail.png" };
    juce::String vmotPath { "test_voice/voice.vmot" };
    juce::String text { "A voicebank made for tests." };
    ModelFileSpec timbreModel { "test_voice/timbre.vtmb", {} };
    ModelFileSpec pitchModel { "test_voice/pitch.vptc", {} };
    ModelFileSpec timingModel { "test_voice/timing.vtim", {} };
    std::optional<ModelFileSpec> vocoderModel;
    std::vector<SingerStyleSpec> styles { { "Normal", "00000000-0000-0000-0000-0000000000a1", 0, 0, 0, {}, {}, true } };

    int formatVersion = 2;
    juce::String definitionPath;  ///< below "definition"; empty means "<identifier>.vdef"
    bool writeImage = true;
    bool writeThumbnail = true;
    bool writeMotion = true;

    /** Last changes to the document before it is encoded (drop members, break hashes, ...). */
    std::function<void (juce::DynamicObject&)> editDocument;
};

/** Lays out a voicebank folder: "definition" (".vdef" files, "order.txt", "default.txt"),
    "model", "image" and "motion", with the real MD5 of every model file in its definition. */
class VoiceBankFolderWriter
{
public:
    VoiceBankFolderWriter (juce::File rootFolder, VdefWriter definitionWriter);

    const juce::File& root() const noexcept { return rootFolder; }
    const VdefWriter& vdefWriter() const noexcept { return writer; }

    /** Writes the model, image and motion files and the definition; returns the ".vdef" file. */
    juce::File writeVoiceBank (const VoiceBankSpec& spec) const;

    /** The definition document for this voicebank description, hashes taken from the model bytes. */
    juce::var makeDocument (const VoiceBankSpec& spec) const;

    /** Writes a definition file with any text at all, below "definition". */
    juce::File writeDefinitionText (const juce::String& relativePath, const juce::String& text, int version) const;

    void writeOrder (const juce::StringArray& lines, const juce::String& newLine = "\n") const;
    void writeDefault (const juce::String& vdefGuid, const juce::String& singerStyleGuid) const;

    juce::File modelFile (const juce::String& path) const { return rootFolder.getChildFile ("model").getChildFile (path); }
    juce::File definitionFolder() const { return rootFolder.getChildFile ("definition"); }

    static juce::MemoryBlock placeholderModelBytes (const juce::String& path);
    static juce::MemoryBlock contentOf (const ModelFileSpec& model);
    static juce::String md5Text (const juce::MemoryBlock& data);

private:
    juce::File rootFolder;
    VdefWriter writer;
};

/** A temporary voicebank root named by LIRAVA_VOICEBANK_ROOT for as long as the object lives. */
class ScopedVoiceBankRoot
{
public:
    ScopedVoiceBankRoot();
    ~ScopedVoiceBankRoot();

    const juce::File& folder() const noexcept { return root; }

private:
    juce::File root;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedVoiceBankRoot)
};
} // namespace Zel::VoiceBank::Writer
