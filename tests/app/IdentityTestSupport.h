#pragma once
// The identity column's tests: a real processor over a voicebank folder written for the test
// (definitions under the demo key, which the build reads), pictures of any size and kind beside
// it, and ways to wait for the section's picture and to find what a render painted.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "AppTestSupport.h"
#include "plugin/PluginProcessor.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"
#include "ui/editor/IdentitySingerSection.h"
#include "voicebank/LoadingService.h"

namespace LiravaTest
{
using Zel::VoiceBank::Writer::DemoVoiceBank;

inline bool buildReadsDemoKey()
{
    return Zel::VoiceBank::VdefFormat::Keys::fromBuildSettings().publicKeyText == DemoVoiceBank::keyPair().publicKeyText;
}

/** A PNG of one colour. */
inline juce::MemoryBlock pngOf (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

inline bool writeFile (const juce::File& file, const juce::MemoryBlock& bytes)
{
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** A processor whose voicebank root the test fills before it is made. */
class IdentityFixture : public AppTest
{
protected:
    using VoiceBankSpec = Zel::VoiceBank::Writer::VoiceBankSpec;

    void SetUp() override
    {
        ASSERT_TRUE (buildReadsDemoKey()) << "this build reads definitions with a key of its own, not the demo's: "
                                             "run these suites in a build with the default key";
    }

    void TearDown() override
    {
        processor.reset();
        runPostedTasks();
    }

    Zel::VoiceBank::Writer::VoiceBankFolderWriter folder() const
    {
        return { folders.voicebanks, Zel::VoiceBank::Writer::VdefWriter (DemoVoiceBank::keyPair()) };
    }

    juce::File imageFile (const juce::String& path) const { return folders.voicebanks.getChildFile ("image").getChildFile (path); }

    /** A voicebank whose pictures the test writes itself: "<id>/singer.png" and one per style. */
    static VoiceBankSpec singer (const juce::String& name, const juce::String& guid, const juce::StringArray& styles)
    {
        VoiceBankSpec spec;
        spec.name = name;
        spec.guid = guid;
        spec.identifier = guid;
        spec.imagePath = guid + "/singer.png";
        spec.thumbnailPath = guid + "/thumbnail.png";
        spec.vmotPath = {};
        spec.writeImage = false;
        spec.writeMotion = false;
        spec.timbreModel.path = guid + "/timbre.vtmb";
        spec.pitchModel.path = guid + "/pitch.vptc";
        spec.timingModel.path = guid + "/timing.vtim";
        spec.styles.clear();
        for (int i = 0; i < styles.size(); ++i)
            spec.styles.push_back ({ styles[i], guid + "-" + styles[i], 0, 0, 0, guid + "/" + styles[i] + ".png", {}, false });
        return spec;
    }

    /** "Alto" (styles "Soft" with a green picture, "Bright" without one; a blue singer's picture)
        and "Bass" (style "Deep" without a picture; a red singer's picture). */
    void writeAltoAndBass() const
    {
        const auto writer = folder();
        writer.writeVoiceBank (singer ("Alto", "vb-alto", { "Soft", "Bright" }));
        writer.writeVoiceBank (singer ("Bass", "vb-bass", { "Deep" }));
        writeFile (imageFile ("vb-alto/singer.png"), pngOf (40, 40, juce::Colours::blue));
        writeFile (imageFile ("vb-alto/Soft.png"), pngOf (40, 40, juce::Colour (0xff00ff00)));
        writeFile (imageFile ("vb-bass/singer.png"), pngOf (40, 40, juce::Colours::red));
    }

    /** Makes the processor and waits for its first scan. */
    void makeProcessor()
    {
        processor = std::make_unique<AudioPluginAudioProcessor>();
        ASSERT_TRUE (runPostedTasksUntil ([this] { return processor->getLoadingService()->getProcessor().isScanned.load(); }));
        runPostedTasks();
    }

    /** Writes both selection values as the singer menu does, and lets the notifications arrive. */
    void select (const juce::String& voicebankGuid, const juce::String& styleGuid)
    {
        processor->getSelectedVoicebankGuid() = voicebankGuid;
        processor->getSelectedSingerStyleGuid() = styleGuid;
        runPostedTasks();
    }

    std::unique_ptr<AudioPluginAudioProcessor> processor;
};

/** Hears every property change of a tree while it lives. */
struct PropertyChangeRecorder : juce::ValueTree::Listener
{
    explicit PropertyChangeRecorder (juce::ValueTree& t) : tree (t) { tree.addListener (this); }
    ~PropertyChangeRecorder() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { changes.add (id.toString()); }

    juce::ValueTree tree;
    juce::StringArray changes;
};

/** Waits until the section has its picture (or knows it has none). */
inline bool waitForPicture (Zel::lrva::IdentitySingerSection& section, int timeoutMs = 5000)
{
    const auto done = runPostedTasksUntil ([&] { return ! section.isLoadingPicture(); }, timeoutMs);
    runPostedTasks();
    return done;
}

/** The smallest rectangle holding every pixel of the image that the test says is painted. */
template <typename IsPainted>
juce::Rectangle<int> paintedBox (const juce::Image& image, IsPainted&& isPainted)
{
    juce::Rectangle<int> box;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (isPainted (image.getPixelAt (x, y)))
                box = box.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : box.getUnion ({ x, y, 1, 1 });
    return box;
}

inline bool isReddish (juce::Colour c)
{
    return c.getRed() > 150 && c.getGreen() < 60 && c.getBlue() < 60;
}

} // namespace LiravaTest
