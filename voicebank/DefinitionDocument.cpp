/*
 * Turns a parsed definition document, held as a juce::var, into a catalogue record.
 * toVoiceBankInfo drives the rest: it reads the texts and pictures first, then resolves and
 * hash-checks the model files, and reads the singer styles last, because they need the guid and
 * the picture found at the start. A failed model check ends the work and drops what was read so
 * far. The functions share no state; results travel through reference parameters, and shouldStop
 * is passed down to the hashing.
 */
#include "voicebank/DefinitionDocument.h"

#include "voicebank/VerifyFileHash.h"

namespace Zel::VoiceBank::DefinitionDocument
{
juce::String textMember (const juce::var& object, const juce::Identifier& name)
{
    return object.getProperty (name, {}).toString();
}

juce::File resolve (const juce::File& root, const char* subfolder, const juce::String& path)
{
    return root.getChildFile (subfolder).getChildFile (path);
}

const char* const fileHashInvalid = "File hash is invalid.";

namespace
{
/** Resolves a model entry into `file` and `hash`; false only when an entry that is an object fails
    its hash. With a content to keep, the file is read once and the checked bytes go there. */
bool readModelEntry (const juce::var& document, const char* member, const juce::File& root, juce::File& file,
                     juce::String& hash, CheckedContent* content, const std::function<bool()>& shouldStop)
{
    const auto entry = document.getProperty (member, {});

    // A missing member reads as a void var, which has no object either, so a document without
    // "vocoder_model" still passes.
    if (entry.getDynamicObject() == nullptr)
        return true;

    // Both outputs are filled before the check, so after a failure they name a file that was not
    // accepted.
    file = resolve (root, "model", textMember (entry, "path"));
    hash = textMember (entry, "hash");
    if (content == nullptr)
        return verifyFileHash (file, hash, shouldStop);

    *content = readCheckedFile (file, hash, shouldStop);
    return *content != nullptr;
}
} // namespace

juce::Result resolveModelFiles (const juce::var& document, const juce::File& root, ModelFiles& files,
                                const std::function<bool()>& shouldStop, bool keepContents)
{
    auto& h = files.hashes;
    auto& c = files.contents;
    // A null pointer is what makes readModelEntry check the file without keeping its bytes.
    const auto kept = [keepContents] (CheckedContent& content) { return keepContents ? &content : nullptr; };
    // The chain stops at the first failure: if the pitch file does not match, the timing and
    // vocoder entries are never looked at and stay empty.
    if (readModelEntry (document, "timbre_model", root, files.timbre, h.timbre, kept (c.timbre), shouldStop)
        && readModelEntry (document, "pitch_model", root, files.pitch, h.pitch, kept (c.pitch), shouldStop)
        && readModelEntry (document, "timing_model", root, files.timing, h.timing, kept (c.timing), shouldStop)
        && readModelEntry (document, "vocoder_model", root, files.vocoder, h.vocoder, kept (c.vocoder), shouldStop))
        return juce::Result::ok();

    return juce::Result::fail (fileHashInvalid);
}

void readDescription (const juce::var& document, const juce::File& root, VoiceBankInfo& info)
{
    info.name = textMember (document, "name");
    info.identifier = textMember (document, "identifier");
    info.guid = textMember (document, "guid");
    info.version = textMember (document, "version");
    info.schemaVersion = textMember (document, "schema_version");
    info.tvkApiVersion = textMember (document, "tvkapi_version");
    info.imageFile = resolve (root, "image", textMember (document, "image_path"));
    info.thumbnailFile = resolve (root, "image", textMember (document, "thumbnail_path"));
    info.motionFile = resolve (root, "motion", textMember (document, "vmot_path"));
    info.text = textMember (document, "text");
}

juce::Array<SingerStyleInfo> readSingerStyles (const juce::var& document, const juce::File& root,
                                               const juce::String& voiceBankGuid)
{
    juce::Array<SingerStyleInfo> result;

    if (const auto* styles = document.getProperty ("singer_styles", {}).getArray())
    {
        for (const auto& element : *styles)
        {
            if (element.getDynamicObject() == nullptr)
                continue;

            SingerStyleInfo style;
            // Taken before the add, so it equals the style's position in the result: for the
            // elements object, number, object the two styles get 0 and 1.
            style.index = result.size();
            style.name = textMember (element, "name");
            style.guid = textMember (element, "guid");
            style.timbreGroup = (int) element.getProperty ("timbre_group", {});
            style.pitchGroup = (int) element.getProperty ("pitch_group", {});
            style.timingGroup = (int) element.getProperty ("timing_group", {});
            style.imageFile = resolve (root, "image", textMember (element, "image_path"));
            style.motionFile = resolve (root, "motion", textMember (element, "vmot_path"));
            style.voiceBankGuid = voiceBankGuid;
            result.add (style);
        }
    }

    return result;
}

std::optional<VoiceBankInfo> toVoiceBankInfo (const juce::var& document, const juce::File& definitionFile,
                                              const juce::File& root, const std::function<bool()>& shouldStop)
{
    VoiceBankInfo info;
    info.definitionFile = definitionFile;
    readDescription (document, root, info);

    // An empty thumbnail path resolves to the "image" folder itself, which is not a file, so this
    // covers a missing member as well as a missing file.
    if (! info.thumbnailFile.existsAsFile())
        info.thumbnailFile = info.imageFile;

    // Contents are not asked for here, so the record carries only paths and hash texts, not the
    // model bytes.
    ModelFiles models;
    if (resolveModelFiles (document, root, models, shouldStop).failed())
        return std::nullopt;

    info.timbreModelFile = models.timbre;
    info.pitchModelFile = models.pitch;
    info.timingModelFile = models.timing;
    info.vocoderModelFile = models.vocoder;
    info.modelHashes = models.hashes;

    info.singerStyles = readSingerStyles (document, root, info.guid);

    for (auto& style : info.singerStyles)
    {
        // Done here because readSingerStyles does not get the voicebank picture. That picture is
        // not tested itself, so the fallback may also name a file that does not exist.
        if (! style.imageFile.existsAsFile())
            style.imageFile = info.imageFile;

        // readSingerStyles numbers the styles from 0 without gaps, so no two styles share an
        // index.
        info.styleGuidByIndex[style.index] = style.guid;
    }

    // Reached only when the model check has passed; LoadingProcessor::markVoiceBankUnavailable can
    // clear it again later.
    info.available = true;
    return info;
}
} // namespace Zel::VoiceBank::DefinitionDocument
