/*
 * Writes a voicebank for a chosen engine type. Type 0 is handed whole to the demo voicebank; other
 * types get randomly filled timbre, pitch and timing models, a small vocoder and two styles.
 * guid() and styleGuid() make the same split, so a caller can name the voicebank and its first
 * style without reading the folder.
 */
#include "tools/voicebankwriter/KindVoiceBank.h"

#include <stdexcept>

#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"
#include "tools/modelwriter/VocoderWriter.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"

namespace Zel::VoiceBank::Writer
{
juce::String KindVoiceBank::guid (int engineType)
{
    // The prefix has 35 characters, so a one-digit type completes a 36-character guid: type 1 ends
    // in 000000000001. A longer number would break that length.
    return engineType == 0 ? juce::String (DemoVoiceBank::guid) : "7e3a91c0-4b2d-4f10-9a6e-00000000000" + juce::String (engineType);
}

juce::String KindVoiceBank::styleGuid (int engineType)
{
    // Types other than 0 share this style guid; only the voicebank guid tells them apart.
    return engineType == 0 ? juce::String (DemoVoiceBank::singingStyleGuid) : juce::String ("7e3a91c0-4b2d-4f10-9a6e-0000000000a1");
}

Tvk::Writer::TimbreModelSpec KindVoiceBank::vocoderTimbreSpec (int engineType)
{
    namespace W = Tvk::Writer;
    auto spec = W::consistentTimbreModel (engineType, W::Fill::random, 3);
    if (engineType == 1)
    {
        // The vocoder driver feeds each frame's second stage one part of its output (the
        // feature range wide) and takes the first stage's output as its conditioning.
        const auto part = spec.featureCount;
        // Both widths follow from the feature count: with 60 features the input group is 60 wide
        // and the head 240.
        spec.secondStage.inputGroupWidths = { part };
        spec.secondStage.headWidths = { part * 4 };
    }
    return spec;
}

juce::File KindVoiceBank::write (int engineType, const juce::File& root)
{
    if (engineType == 0)
        return DemoVoiceBank::write (root);
    namespace W = Tvk::Writer;
    using Kind = W::ContainerKind;
    // Copies the bytes into the spec, so the temporary each call passes in may go afterwards.
    const auto model = [] (const char* path, const W::Bytes& bytes) {
        return ModelFileSpec { path, juce::MemoryBlock (bytes.data(), bytes.size()) };
    };
    VoiceBankSpec s;
    s.name = "Kind " + juce::String (engineType);
    s.identifier = "kind_" + juce::String (engineType);
    s.guid = guid (engineType);
    s.imagePath = s.identifier + "/image.png";
    s.thumbnailPath = s.identifier + "/thumbnail.png";
    s.vmotPath = {};
    s.writeMotion = false;
    s.timbreModel = model ("kind/timbre.vtbr", W::modelFile (W::timbreModel (vocoderTimbreSpec (engineType)), Kind::TBR, 8));
    s.pitchModel = model ("kind/pitch.vpit", W::modelFile (W::networkPitchModel (W::consistentPitchNetworks (W::Fill::random, 9, 4)), Kind::PIT, 12));
    s.timingModel = model ("kind/timing.vtmg", W::modelFile (W::usableTimingModel (W::Fill::random, 32, 2, 7), Kind::TMG, 11));
    s.vocoderModel = model ("kind/voice.vhnv", W::modelFile (W::vocoderModel (W::smallVocoderSpec()), Kind::HNV, 13));
    // The second style selects index 1 in all three index fields, so each needs a second entry to
    // point at.
    s.styles = { { "Normal", styleGuid (engineType), 0, 0, 0, {}, {}, true },
                 { "Second", "7e3a91c0-4b2d-4f10-9a6e-0000000000a2", 1, 1, 1, {}, {}, true } };

    if (! root.createDirectory())
        throw std::runtime_error ("the voicebank folder cannot be made");
    const VoiceBankFolderWriter folder (root, VdefWriter (DemoVoiceBank::keyPair()));
    const auto definition = folder.writeVoiceBank (s);
    if (! definition.existsAsFile())
        throw std::runtime_error ("the voicebank cannot be written");
    folder.writeOrder ({ s.guid });
    // The front style carries styleGuid (engineType), so the default matches what that method
    // returns.
    folder.writeDefault (s.guid, s.styles.front().guid);
    return definition;
}
} // namespace Zel::VoiceBank::Writer
