#pragma once
#include "voicebank/VoiceBankInfo.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace Zel::VoiceBank::DefinitionDocument
{
/** A text member of the document; a missing member reads as empty, a number as its decimal text. */
juce::String textMember (const juce::var& object, const juce::Identifier& name);

/** A path text resolved below one subfolder of the voicebank root, as juce::File::getChildFile
    does it: nested folders and "../" steps are followed, an absolute path is used unchanged,
    an empty path names the subfolder itself. */
juce::File resolve (const juce::File& root, const char* subfolder, const juce::String& path);

/** Failure text of a model file whose content does not have its entry's hash. */
extern const char* const fileHashInvalid;

/** The model files of a document's "timbre_model", "pitch_model", "timing_model" and
    "vocoder_model" entries with their hash texts and, when kept, their checked contents. An
    entry that is absent or not an object leaves its file and hash empty. */
struct ModelFiles
{
    juce::File timbre, pitch, timing, vocoder;
    ModelHashes hashes;
    ModelContents contents;
};

/** Resolves the model entries in that order and checks each named file against its "hash"
    (verifyFileHash); the first mismatch fails with fileHashInvalid. With keepContents each file
    is read once and the checked bytes are kept in files.contents, to be loaded as they are. */
juce::Result resolveModelFiles (const juce::var& document, const juce::File& root, ModelFiles& files,
                                const std::function<bool()>& shouldStop = {}, bool keepContents = false);

/** The document's texts and its picture, thumbnail and motion files, as they stand (no fallback). */
void readDescription (const juce::var& document, const juce::File& root, VoiceBankInfo& info);

/** The document's "singer_styles" elements that are objects, indexed in that order (other elements
    are skipped and not counted); groups read as integers (missing: 0), pictures and motion files
    resolved below "image" and "motion" with no fallback. */
juce::Array<SingerStyleInfo> readSingerStyles (const juce::var& document, const juce::File& root,
                                               const juce::String& voiceBankGuid);

/** The catalogue record of an accepted document. Every model entry that is an object must
    name a regular file with the entry's hash; otherwise there is no record. Missing
    thumbnails and style pictures fall back to the voicebank picture. */
std::optional<VoiceBankInfo> toVoiceBankInfo (const juce::var& document, const juce::File& definitionFile,
                                              const juce::File& root,
                                              const std::function<bool()>& shouldStop = {});
} // namespace Zel::VoiceBank::DefinitionDocument
