// The VST3 client extensions: the singing-voice interfaces on component and edit
// controller, and the parameter remap of the earlier "Vibrato".
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "plugin/PluginVST3ClientExtensions.h"

using Zel::lrva::PluginVST3ClientExtensions;

namespace
{

// Pins what a VST3 host is told about the plug-in: its component class id, the map from an old
// parameter id to a new one, and the singing-voice interfaces. The first two tests need no
// processor. The last one queries a real processor on its component and controller sides, which
// both lead to one reference-counted object. Its steps build on each other, since each successful
// query adds to the count checked later.
TEST (VST3ClientExtensions, ComponentClassIdComesFromTheFourCharacterCodes)
{
    const auto id = PluginVST3ClientExtensions::getComponentClassId();
    const unsigned char expected[16] = { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB,
                                         'T', 's', 'l', 'y', 'P', 'w', 'i', 'x' };
    EXPECT_EQ (std::memcmp (id.data(), expected, 16), 0);
}

TEST (VST3ClientExtensions, RemapsTheEarlierVibratoForItsOwnClassOnly)
{
    auto extensions = PluginVST3ClientExtensions::create();
    // A VST3 host knows a parameter by number, not by its JUCE string, so this number must equal
    // the key of the map entry below.
    EXPECT_EQ (Zel::lrva::VST3ClientExtensionsCompat::convertJuceParameterId ("Vibrato"), 2115964249u);

    const auto own = extensions->getCompatibleParameterIds (PluginVST3ClientExtensions::getComponentClassId());
    ASSERT_EQ (own.size(), 1u);
    EXPECT_EQ (own.begin()->first, 2115964249u);
    EXPECT_EQ (own.begin()->second, "Vibrato Auto");

    // Flipping the lowest bit of one byte at a time shows that all 16 bytes are compared; for i =
    // 0, 0xAB becomes 0xAA.
    for (size_t i = 0; i < 16; ++i)
    {
        auto other = PluginVST3ClientExtensions::getComponentClassId();
        other[i] ^= std::byte { 0x01 };
        EXPECT_TRUE (extensions->getCompatibleParameterIds (other).empty()) << "byte " << i;
    }

    EXPECT_TRUE (extensions->getCompatibleParameterIds ({}).empty());
    EXPECT_TRUE (extensions->getCompatibleClasses().empty());
    EXPECT_TRUE (extensions->getPluginHasMainInput());
    EXPECT_TRUE (extensions->getSupport()->getCompatibleParameterIds (PluginVST3ClientExtensions::getComponentClassId()).empty());
}

TEST (VST3ClientExtensions, ProcessorAnswersTheSingingVoiceInterfacesOnBothObjects)
{
    AudioPluginAudioProcessor processor;
    auto* svs = processor.getVST3ClientExtensions()->getSVSPlugin();
    ASSERT_NE (svs, nullptr);
    const auto base = svs->getReferenceCount();

    void* fromComponent = nullptr;
    void* fromController = nullptr;
    EXPECT_EQ (processor.queryIAudioProcessor (SVS::IPlugin::iid.tuid(), &fromComponent), 0);
    EXPECT_EQ (processor.queryIEditController (SVS::IPlugin::iid.tuid(), &fromController), 0);
    EXPECT_EQ (fromComponent, static_cast<SVS::IPlugin*> (svs));
    EXPECT_EQ (fromController, fromComponent);
    EXPECT_EQ (svs->getReferenceCount(), base + 2); // one for the host per answer

    void* endpoint = nullptr;
    EXPECT_EQ (processor.queryIAudioProcessor (SVS::IMessageEndpoint::iid.tuid(), &endpoint), 0);
    // The cast picks the address of this base within the object, so the query must hand out that
    // exact base pointer, not just the object's address.
    EXPECT_EQ (endpoint, static_cast<SVS::IMessageEndpoint*> (svs));

    // Identities and foreign interfaces are left to JUCE.
    for (const auto* foreign : { SVS::funknownIid.tuid(), SVS::IHostInfo::iid.tuid(), SVS::IU8String::iid.tuid() })
    {
        // Starts non-null, so the check below proves that a refused query clears the pointer.
        void* obj = reinterpret_cast<void*> (0x1);
        EXPECT_EQ (processor.queryIAudioProcessor (foreign, &obj), 1);
        EXPECT_EQ (obj, nullptr);
        obj = reinterpret_cast<void*> (0x1);
        EXPECT_EQ (processor.queryIEditController (foreign, &obj), 1);
        EXPECT_EQ (obj, nullptr);
    }

    // Two answers for IPlugin and one for IMessageEndpoint took a reference each; the six refused
    // queries took none.
    EXPECT_EQ (svs->getReferenceCount(), base + 3);
    int hostApplication = 0;
    // The address of a plain int serves as the host, so the setter may store the pointer but not
    // call through it.
    processor.setIHostApplication (reinterpret_cast<Steinberg::FUnknown*> (&hostApplication));
    EXPECT_EQ (processor.getVST3ClientExtensions()->getSupport()->getHostApplication(),
               reinterpret_cast<Steinberg::FUnknown*> (&hostApplication));
}

} // namespace
