// Definition documents into catalogue records, and the model-file hash check.
#include "tools/voicebankwriter/FilePrinter.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"
#include "voicebank/DefinitionDocument.h"
#include "voicebank/VerifyFileHash.h"
#include "voicebank/VoiceBankFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace
{
using namespace Zel::VoiceBank;
using namespace Zel::VoiceBank::Writer;

// Gives a test a voicebank root of its own: createTempFile only picks an unused name, the
// constructor makes a folder there, and the destructor removes it with all it holds. The folder
// member is declared after root because members are initialised in declaration order and it is
// built from root.
struct Fixture
{
    juce::File root { juce::File::createTempFile ("voicebank-records") };
    VoiceBankFolderWriter folder { root, VdefWriter (generateKeyPair (4)) };

    Fixture() { root.createDirectory(); }
    ~Fixture() { root.deleteRecursively(); }

    /** Writes the voicebank's files and returns the record built from its document. */
    std::optional<VoiceBankInfo> build (const VoiceBankSpec& spec) const
    {
        // The files have to be on disk first, as toVoiceBankInfo checks the model files against
        // the hashes in the document and gives no record when one does not match.
        const auto file = folder.writeVoiceBank (spec);
        return DefinitionDocument::toVoiceBankInfo (folder.makeDocument (spec), file, root);
    }
};
} // namespace

TEST (VoiceBankFolder, RootComesFromTheEnvironmentOrTheCommonDataFolder)
{
    // The value is copied at once, because the pointer from getenv may no longer be valid after
    // setenv or unsetenv. Later on, before is only compared with null, which tells an unset
    // variable from an empty one.
    const char* before = std::getenv ("LIRAVA_VOICEBANK_ROOT");
    const std::string saved = before != nullptr ? before : "";

    ::unsetenv ("LIRAVA_VOICEBANK_ROOT");
    EXPECT_EQ (getVoiceBankRootFolder (vendorFolderName, productFolderName),
               juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                   .getChildFile ("Application Support/Tessaly/LiravaBeta/voicebanks"));

    ::setenv ("LIRAVA_VOICEBANK_ROOT", "", 1);
    // An empty value counts as unset: the path is again built from the vendor and product names.
    EXPECT_TRUE (getVoiceBankRootFolder ("Tessaly", "LiravaBeta").getFullPathName().endsWith ("Tessaly/LiravaBeta/voicebanks"));

    ::setenv ("LIRAVA_VOICEBANK_ROOT", "/tmp/somewhere/voicebanks", 1);
    // A value that is set is the whole answer, with neither name appended to it.
    EXPECT_EQ (getVoiceBankRootFolder ("Tessaly", "LiravaBeta"), juce::File ("/tmp/somewhere/voicebanks"));

    // Puts the environment back for tests that follow in the same process. The checks above are
    // EXPECT and not ASSERT, so a failed one still gets here.
    if (before != nullptr)
        ::setenv ("LIRAVA_VOICEBANK_ROOT", saved.c_str(), 1);
    else
        ::unsetenv ("LIRAVA_VOICEBANK_ROOT");
}

TEST (VerifyFileHash, MatchesOnlyTheExactLowerCaseDigestOfARegularFile)
{
    Fixture f;
    const auto model = f.folder.modelFile ("m/model.bin");
    // 13 is the length without the closing null, so the digest covers just the text.
    const juce::MemoryBlock content ("model content", 13);
    // replaceWithData does not create missing folders, so the model's folder has to be made first.
    model.getParentDirectory().createDirectory();
    model.replaceWithData (content.getData(), content.getSize());
    const auto digest = VoiceBankFolderWriter::md5Text (content);

    // Opening a pipe for reading blocks until something opens it for writing, and nothing here
    // does. A check that opened the path before looking at its kind would hang the test run.
    const auto fifo = f.root.getChildFile ("pipe.bin");
    // Without the pipe its row would pass as just another missing file, hence the ASSERT.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        const char* label;
        juce::String path;
        juce::String hash;
        bool expected;
    };
    // Rows two to seven change one argument of the first row and leave the other right, so a wrong
    // result points at that argument. The last three name things that exist but are not regular
    // files.
    const Case cases[] = {
        { "right digest", model.getFullPathName(), digest, true },
        { "digest in upper case", model.getFullPathName(), digest.toUpperCase(), false },
        { "digest with a space", model.getFullPathName(), digest + " ", false },
        { "empty expected hash", model.getFullPathName(), {}, false },
        { "empty path", {}, digest, false },
        { "relative path", "m/model.bin", digest, false },
        { "missing file", f.root.getChildFile ("none.bin").getFullPathName(), digest, false },
        { "folder", f.root.getFullPathName(), "d41d8cd98f00b204e9800998ecf8427e", false },
        { "named pipe (must not hang)", fifo.getFullPathName(), "d41d8cd98f00b204e9800998ecf8427e", false },
        { "device", "/dev/null", "d41d8cd98f00b204e9800998ecf8427e", false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (verifyFileHash (c.path, c.hash), c.expected) << c.label;
        // The read that keeps the bytes checks the same way, and what it keeps is what it checked.
        if (! juce::File::isAbsolutePath (c.path))
            continue;
        // The rows with an empty or relative path do not get this far, since juce::File expects an
        // absolute path and asserts on a relative one in debug builds.
        const auto checked = readCheckedFile (juce::File (c.path), c.hash);
        EXPECT_EQ (checked != nullptr, c.expected) << c.label;
        // EXPECT lets the test go on after a mismatch, so the pointer is tested again before it is
        // read.
        if (checked != nullptr)
        {
            EXPECT_EQ (*checked, content) << c.label;
        }
    }
}

TEST (VerifyFileHash, AChangedModelFileFails)
{
    Fixture f;
    VoiceBankSpec spec;
    const auto file = f.folder.writeVoiceBank (spec);
    const auto document = f.folder.makeDocument (spec);

    DefinitionDocument::ModelFiles models;
    // The control step: the untouched files resolve, so the failure further down can only come
    // from the appended text.
    ASSERT_TRUE (DefinitionDocument::resolveModelFiles (document, f.root, models).wasOk());
    EXPECT_EQ (models.timing, f.folder.modelFile (spec.timingModel.path));
    // The default spec has no vocoder model. That is no error, and its file stays empty.
    EXPECT_EQ (models.vocoder, juce::File());

    models = {};
    // The document was made before this change and still holds the old hash, so one extra
    // character is enough for a mismatch.
    f.folder.modelFile (spec.pitchModel.path).appendText ("x");
    const auto result = DefinitionDocument::resolveModelFiles (document, f.root, models);
    EXPECT_EQ (result.getErrorMessage(), "File hash is invalid.");
    // One bad model file costs the whole record, not just that model's path.
    EXPECT_FALSE (DefinitionDocument::toVoiceBankInfo (document, file, f.root).has_value());
}

TEST (VoiceBankInfo, DefaultRecordsHoldNothing)
{
    // -1 marks an index, order position or group as not set. 0 could not do that, as it is a real
    // value: the first style has index 0, and a group may be 0 as well.
    const VoiceBankInfo info;
    EXPECT_EQ (info.scanIndex, -1);
    EXPECT_EQ (info.orderPosition, -1);
    EXPECT_FALSE (info.available);
    EXPECT_TRUE (info.singerStyles.isEmpty());
    EXPECT_TRUE (info.styleGuidByIndex.empty());

    const SingerStyleInfo style;
    EXPECT_EQ (style.index, -1);
    EXPECT_EQ (style.timbreGroup, -1);
    EXPECT_EQ (style.pitchGroup, -1);
    EXPECT_EQ (style.timingGroup, -1);
}

TEST (VoiceBankInfo, BuildsFromADocument)
{
    Fixture f;
    VoiceBankSpec spec;
    spec.vocoderModel = ModelFileSpec { "shared/vocoder.vhnv", {} };
    // The values after the guid are the timbre, pitch and timing groups, all six different so that
    // swapped fields would show. "Power" has false as its last value, and the picture check
    // further down relies on its file being absent.
    spec.styles = { { "Soft", "s-1", 1, 2, 3, "styles/soft.png", "styles/soft.vmot", true },
                    { "Power", "s-2", 4, 5, 6, "styles/power.png", {}, false } };

    const auto info = f.build (spec);
    ASSERT_TRUE (info.has_value());

    EXPECT_EQ (info->name, spec.name);
    EXPECT_EQ (info->identifier, spec.identifier);
    EXPECT_EQ (info->guid, spec.guid);
    EXPECT_EQ (info->version, "4.0.0");
    EXPECT_EQ (info->schemaVersion, "1.0.0");
    EXPECT_EQ (info->tvkApiVersion, spec.tvkapiVersion);
    EXPECT_EQ (info->text, spec.text);
    EXPECT_EQ (info->timbreModelFile, f.folder.modelFile (spec.timbreModel.path));
    EXPECT_EQ (info->pitchModelFile, f.folder.modelFile (spec.pitchModel.path));
    EXPECT_EQ (info->timingModelFile, f.folder.modelFile (spec.timingModel.path));
    EXPECT_EQ (info->vocoderModelFile, f.folder.modelFile ("shared/vocoder.vhnv"));
    // The document holds relative paths. Pictures are resolved below "image" and motions below
    // "motion", both directly under the root.
    EXPECT_EQ (info->imageFile, f.root.getChildFile ("image").getChildFile (spec.imagePath));
    EXPECT_EQ (info->thumbnailFile, f.root.getChildFile ("image").getChildFile (spec.thumbnailPath));
    EXPECT_EQ (info->motionFile, f.root.getChildFile ("motion").getChildFile (spec.vmotPath));
    EXPECT_TRUE (info->available);

    ASSERT_EQ (info->singerStyles.size(), 2);
    const auto& soft = info->singerStyles.getReference (0);
    EXPECT_EQ (soft.index, 0);
    EXPECT_EQ (soft.name, "Soft");
    EXPECT_EQ (soft.guid, "s-1");
    EXPECT_EQ (soft.timbreGroup, 1);
    EXPECT_EQ (soft.pitchGroup, 2);
    EXPECT_EQ (soft.timingGroup, 3);
    EXPECT_EQ (soft.imageFile, f.root.getChildFile ("image/styles/soft.png"));
    EXPECT_EQ (soft.motionFile, f.root.getChildFile ("motion/styles/soft.vmot"));
    EXPECT_EQ (soft.voiceBankGuid, spec.guid);

    // A style picture that does not exist shows the voicebank picture.
    EXPECT_EQ (info->singerStyles[1].imageFile, info->imageFile);
    // An empty motion path resolves to the motion folder itself. Unlike the picture, it does not
    // fall back to the voicebank's own file.
    EXPECT_EQ (info->singerStyles[1].motionFile, f.root.getChildFile ("motion"));
    EXPECT_EQ (info->styleGuidByIndex, (std::map<int, juce::String> { { 0, "s-1" }, { 1, "s-2" } }));
}

TEST (VoiceBankInfo, ReadsLooseDocumentsAsTheScanDoes)
{
    struct Case
    {
        const char* label;
        // Changes the spec before anything is written. What a spec cannot express goes through
        // editDocument, which gets the document's root object.
        std::function<void (VoiceBankSpec&)> change;
        std::function<void (const VoiceBankInfo&)> check;
    };

    // A record is expected from every row, so these are the oddities a document may have. A
    // timbre_model given as text counts as absent and leaves an empty file, whereas a model entry
    // that is an object has to pass its hash check or the document is dropped.
    const Case cases[] = {
        { "no vocoder model", [] (auto&) {}, [] (const auto& i) { EXPECT_EQ (i.vocoderModelFile, juce::File()); } },
        { "timbre model given as a string",
          [] (auto& s) { s.editDocument = [] (auto& d) { d.setProperty ("timbre_model", "timbre.vtmb"); }; },
          [] (const auto& i) { EXPECT_EQ (i.timbreModelFile, juce::File()); } },
        { "a number before the first style object",
          [] (auto& s)
          {
              s.editDocument = [] (auto& d)
              {
                  // juce::var counts references to the object, so the var made from this pointer
                  // below owns it and no delete is needed.
                  auto* style = new juce::DynamicObject();
                  style->setProperty ("name", "Only");
                  style->setProperty ("guid", "only");
                  d.setProperty ("singer_styles", juce::Array<juce::var> { 5, juce::var (style), "text" });
              };
          },
          [] (const auto& i)
          {
              ASSERT_EQ (i.singerStyles.size(), 1);
              // The index counts accepted styles, not places in the array: the object is second,
              // after the 5, yet gets index 0.
              EXPECT_EQ (i.singerStyles[0].index, 0);
              // A group missing from the document reads as 0, not as the -1 of a default record.
              EXPECT_EQ (i.singerStyles[0].timbreGroup, 0);
              EXPECT_EQ (i.singerStyles[0].pitchGroup, 0);
              EXPECT_EQ (i.singerStyles[0].timingGroup, 0);
              EXPECT_EQ (i.styleGuidByIndex.at (0), "only");
          } },
        { "styles given as an object",
          [] (auto& s) { s.editDocument = [] (auto& d) { d.setProperty ("singer_styles", new juce::DynamicObject()); }; },
          [] (const auto& i) { EXPECT_TRUE (i.singerStyles.isEmpty()); } },
        { "groups given as text and as a fraction",
          [] (auto& s)
          {
              s.editDocument = [] (auto& d)
              {
                  auto* style = new juce::DynamicObject();
                  style->setProperty ("timbre_group", "7");
                  style->setProperty ("pitch_group", 2.9);
                  d.setProperty ("singer_styles", juce::Array<juce::var> { juce::var (style) });
              };
          },
          [] (const auto& i)
          {
              ASSERT_EQ (i.singerStyles.size(), 1);
              // Text is converted, so "7" gives 7, and a fraction is cut rather than rounded, so
              // 2.9 gives 2.
              EXPECT_EQ (i.singerStyles[0].timbreGroup, 7);
              EXPECT_EQ (i.singerStyles[0].pitchGroup, 2);
          } },
        { "two styles with one guid",
          [] (auto& s) { s.styles = { { "A", "same", 0, 0, 0, {}, {}, true }, { "B", "same", 1, 1, 1, {}, {}, true } }; },
          [] (const auto& i)
          {
              ASSERT_EQ (i.singerStyles.size(), 2);
              // The map is keyed by style index, so equal guids do not push each other out.
              EXPECT_EQ (i.styleGuidByIndex, (std::map<int, juce::String> { { 0, "same" }, { 1, "same" } }));
          } },
        { "missing thumbnail",
          [] (auto& s) { s.writeThumbnail = false; },
          [] (const auto& i) { EXPECT_EQ (i.thumbnailFile, i.imageFile); } },
        { "numbers as texts",
          [] (auto& s) { s.editDocument = [] (auto& d) { d.setProperty ("version", 4); d.setProperty ("name", 12); d.removeProperty ("identifier"); }; },
          [] (const auto& i)
          {
              // Building a record does not judge the version: "4" is kept here although the
              // scanner's version gate turns it down.
              EXPECT_EQ (i.version, "4");
              EXPECT_EQ (i.name, "12");
              EXPECT_EQ (i.identifier, "");
          } },
        { "nested, parent and empty paths",
          [] (auto& s)
          {
              // Resolved from the "image" folder, so one step up lands directly under the root.
              s.imagePath = "../outside.png";
              s.vmotPath = {};
              s.writeMotion = false;
          },
          [] (const auto& i)
          {
              // The definition file lies one folder below the root, so its grandparent is the
              // root. The fixture itself is out of reach in these lambdas.
              const auto root = i.definitionFile.getParentDirectory().getParentDirectory();
              EXPECT_EQ (i.imageFile, root.getChildFile ("outside.png"));
              EXPECT_EQ (i.motionFile, root.getChildFile ("motion"));
          } },
        { "absolute path", [] (auto& s) { s.editDocument = [] (auto& d) { d.setProperty ("image_path", "/abs/pic.png"); }; },
          [] (const auto& i) { EXPECT_EQ (i.imageFile, juce::File ("/abs/pic.png")); } },
    };

    for (const auto& c : cases)
    {
        // The checks run inside lambdas that do not know the label, so the trace adds it to their
        // messages.
        SCOPED_TRACE (c.label);
        // A new root for each row, or a file left by an earlier row, such as a thumbnail, could
        // hide that this row wrote none.
        const Fixture f;
        VoiceBankSpec spec;
        c.change (spec);
        const auto info = f.build (spec);
        ASSERT_TRUE (info.has_value());
        c.check (*info);
    }
}

TEST (VoiceBankInfo, DropsADocumentWhoseModelEntryFailsItsHash)
{
    // One root serves all rows, because they edit the document and leave the files alone.
    Fixture f;

    struct Case
    {
        const char* label;
        std::function<void (juce::DynamicObject&)> edit;
    };
    // Copying a juce::var that holds an object shares the object, so the setProperty calls change
    // the document itself. The last row shows that a vocoder model may be left out, but an entry
    // that is present must name a valid file.
    const Case cases[] = {
        { "upper-case hash",
          [] (auto& d) { auto e = d.getProperty ("pitch_model"); e.getDynamicObject()->setProperty ("hash", e["hash"].toString().toUpperCase()); } },
        { "path naming a folder", [] (auto& d) { d.getProperty ("timing_model").getDynamicObject()->setProperty ("path", "test_voice"); } },
        { "empty path", [] (auto& d) { d.getProperty ("timbre_model").getDynamicObject()->setProperty ("path", ""); } },
        { "missing model file", [] (auto& d) { d.getProperty ("timbre_model").getDynamicObject()->setProperty ("path", "gone.bin"); } },
        { "vocoder entry with no file", [] (auto& d) { d.setProperty ("vocoder_model", new juce::DynamicObject()); } },
    };

    for (const auto& c : cases)
    {
        VoiceBankSpec spec;
        spec.editDocument = c.edit;
        EXPECT_FALSE (f.build (spec).has_value()) << c.label;
    }
}
