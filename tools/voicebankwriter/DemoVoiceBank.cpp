/*
 * Describes one fixed voicebank and writes it to disk. spec() generates the three models in memory
 * and pairs them with two styles, and write() passes that description to a folder writer set up
 * with keyPair(). The definition comes first; the order and default files follow only once it
 * exists.
 */
#include "tools/voicebankwriter/DemoVoiceBank.h"

#include "tools/demovoice/DemoKey.h"
#include "tools/modelwriter/DemoVoiceModels.h"
#include "tools/modelwriter/ModelFileWriter.h"

#include <stdexcept>

namespace Zel::VoiceBank::Writer
{
namespace
{
// The block copies the serialized bytes, so the result outlives the local buffer. The kind has to
// match the model that root describes.
ModelFileSpec modelSpec (const char* path, const picojson::value& root, Tvk::Writer::ContainerKind kind, std::uint32_t seed)
{
    const auto bytes = Tvk::Writer::modelFile (root, kind, seed);
    return { path, juce::MemoryBlock (bytes.data(), bytes.size()) };
}
} // namespace

VdefKeyPair DemoVoiceBank::keyPair()
{
    return { Lirava::Demo::demoPublicKey, Lirava::Demo::demoPrivateKey };
}

VoiceBankSpec DemoVoiceBank::spec()
{
    namespace Demo = Tvk::Writer::Demo;
    using Kind = Tvk::Writer::ContainerKind;
    VoiceBankSpec s;
    s.name = "Lirava Demo";
    s.identifier = "lirava_demo";
    s.guid = guid;
    s.version = "4.0.0"; // the definition format the scan accepts
    s.imagePath = "lirava_demo/image.png";
    s.thumbnailPath = "lirava_demo/thumbnail.png";
    // No motion file belongs to this voicebank: the path stays empty and writing is switched off
    // along with it.
    s.vmotPath = {};
    s.writeMotion = false;
    s.text = "A demo voice whose timbre comes from published vowel-formant figures, not from recordings. "
             "It shows that the synthesizer sings; it is not a product voice.";
    s.timbreModel = modelSpec ("lirava_demo/timbre.vtmb", Demo::timbreModel(), Kind::TMB, 0x64656d31u);
    s.pitchModel = modelSpec ("lirava_demo/pitch.vpit", Demo::pitchModel(), Kind::PIT, 0x64656d32u);
    s.timingModel = modelSpec ("lirava_demo/timing.vtmg", Demo::timingModel(), Kind::TMG, 0x64656d33u);
    // Style groups: one timbre singer and one timing singer; the pitch model's first singer sings
    // with vibrato, its second nearly without.
    s.styles = { { "Singing", singingStyleGuid, 0, 0, 0, {}, {}, true }, { "Straight", straightStyleGuid, 0, 1, 0, {}, {}, true } };
    return s;
}

juce::File DemoVoiceBank::write (const juce::File& root)
{
    // An existing folder counts as success, so writing into the same root again gets past this
    // check.
    if (! root.createDirectory())
        throw std::runtime_error ("Cannot make the folder " + root.getFullPathName().toStdString());
    const VoiceBankFolderWriter folder (root, VdefWriter (keyPair()));
    const auto definition = folder.writeVoiceBank (spec());
    // The returned File is only a path, so its existence on disk is what shows that the write
    // worked.
    if (! definition.existsAsFile())
        throw std::runtime_error ("Cannot write the definition below " + root.getFullPathName().toStdString());
    folder.writeOrder ({ guid });
    // The default has to be the guid of a style listed in spec().
    folder.writeDefault (guid, singingStyleGuid);
    return definition;
}
} // namespace Zel::VoiceBank::Writer
