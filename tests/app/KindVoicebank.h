#pragma once
// A voicebank for each rendering-engine kind, signed with the demo's key so the plug-in takes it.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "tests/app/RealCoreSupport.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"
#include "tools/modelwriter/VocoderWriter.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"

namespace LiravaTest::KindVoicebank
{
/** The voicebank's identity for a kind (the demo's for kind 0). */
inline juce::String guid (int engineType)
{
    return engineType == 0 ? juce::String (Zel::VoiceBank::Writer::DemoVoiceBank::guid)
                           : "7e3a91c0-4b2d-4f10-9a6e-00000000000" + juce::String (engineType);
}

/** The style it selects first. */
inline juce::String styleGuid (int engineType)
{
    return engineType == 0 ? juce::String (Zel::VoiceBank::Writer::DemoVoiceBank::singingStyleGuid)
                           : juce::String ("7e3a91c0-4b2d-4f10-9a6e-0000000000a1");
}

/**
    A voicebank whose voice renders with the core's engine of the given kind: the demo voice for
    kind 0; for kinds 1 and 2 a timbre model of that engine type from the writer (random weights,
    its phoneme table holding "k" and "a"), a network pitch model, a timing model and the
    voicebank's own vocoder, signed with the demo's key like the demo.
*/
inline void write (int engineType, const juce::File& root)
{
    namespace VB = Zel::VoiceBank::Writer;
    namespace W = Tvk::Writer;
    if (engineType == 0)
    {
        VB::DemoVoiceBank::write (root);
        return;
    }
    const auto spec = [] (const char* path, const W::Bytes& bytes) {
        return VB::ModelFileSpec { path, juce::MemoryBlock (bytes.data(), bytes.size()) };
    };
    using Kind = W::ContainerKind;
    VB::VoiceBankSpec s;
    s.name = "Kind " + juce::String (engineType);
    s.identifier = "kind_" + juce::String (engineType);
    s.guid = guid (engineType);
    s.imagePath = s.identifier + "/image.png";
    s.thumbnailPath = s.identifier + "/thumbnail.png";
    s.vmotPath = {};
    s.writeMotion = false;
    const auto timbre = W::modelFile (W::timbreModel (RealModelFolder::realTimbreSpec (engineType)), Kind::TBR, 8);
    s.timbreModel = spec ("kind/timbre.vtbr", timbre);
    s.pitchModel = spec ("kind/pitch.vpit", W::modelFile (W::networkPitchModel (W::consistentPitchNetworks (W::Fill::random, 9, 4)), Kind::PIT, 12));
    s.timingModel = spec ("kind/timing.vtmg", W::modelFile (W::usableTimingModel (W::Fill::random, 32, 2, 7), Kind::TMG, 11));
    s.vocoderModel = spec ("kind/voice.vhnv", W::modelFile (W::vocoderModel (W::smallVocoderSpec()), Kind::HNV, 13));
    s.styles = { { "Normal", styleGuid (engineType), 0, 0, 0, {}, {}, true },
                 { "Second", "7e3a91c0-4b2d-4f10-9a6e-0000000000a2", 1, 1, 1, {}, {}, true } };

    ASSERT_TRUE (root.createDirectory());
    const VB::VoiceBankFolderWriter folder (root, VB::VdefWriter (VB::DemoVoiceBank::keyPair()));
    ASSERT_TRUE (folder.writeVoiceBank (s).existsAsFile());
    folder.writeOrder ({ s.guid });
    folder.writeDefault (s.guid, s.styles.front().guid);
}
} // namespace LiravaTest::KindVoicebank
