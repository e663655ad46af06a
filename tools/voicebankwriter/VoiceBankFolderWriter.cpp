/*
 * Lays out a voicebank folder from a description: model, image and motion files first, then the
 * definition document, which is turned to JSON and encoded by the definition writer. Model hashes
 * and model files draw on the same content function, so they agree unless the document is edited
 * afterwards. Missing model bytes are replaced by repeatable placeholders, and pictures are drawn
 * from their names. File failures surface as exceptions, leaving what was already written in
 * place. A scoped helper points an environment variable at a temporary root and puts the old value
 * back.
 */
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdlib>
#include <stdexcept>

namespace Zel::VoiceBank::Writer
{
namespace
{
// Creates missing parent folders and replaces an existing file. With zero bytes, JUCE's
// replaceWithData deletes the file rather than leaving an empty one.
void writeBytes (const juce::File& file, const juce::MemoryBlock& data)
{
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (data.getData(), data.getSize()))
        throw std::runtime_error ("Cannot write fixture file " + file.getFullPathName().toStdString());
}

juce::var modelEntry (const ModelFileSpec& model)
{
    // The var returned below takes shared ownership of this object, so it needs no delete.
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("path", model.path);
    entry->setProperty ("hash", VoiceBankFolderWriter::md5Text (VoiceBankFolderWriter::contentOf (model)));
    return juce::var (entry);
}

juce::MemoryBlock smallPicture (const juce::String& name)
{
    // Not a real file of its kind: only its presence matters.
    return juce::MemoryBlock (name.toRawUTF8(), name.getNumBytesAsUTF8());
}

/** A 64-pixel PNG whose colours follow from the name, so each style's tile looks its own. */
juce::MemoryBlock picture (const juce::String& name)
{
    // The unsigned cast keeps the remainder from going negative when the hash is. A hash of 725
    // leaves 5, a hue of 5 / 360, about 0.014.
    const auto hash = (juce::uint32) name.hashCode();
    const auto hue = (float) (hash % 360u) / 360.0f;
    juce::Image image (juce::Image::ARGB, 64, 64, true);
    {
        // The drawing context ends with this block, so drawing is finished before the image is
        // encoded.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour::fromHSV (hue, 0.55f, 0.95f, 1.0f), 0.0f, 0.0f,
                                                 juce::Colour::fromHSV (hue, 0.75f, 0.45f, 1.0f), 64.0f, 64.0f, false));
        g.fillRoundedRectangle (0.0f, 0.0f, 64.0f, 64.0f, 10.0f);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.fillEllipse (20.0f, 12.0f, 24.0f, 24.0f);
        g.fillRoundedRectangle (12.0f, 40.0f, 40.0f, 20.0f, 10.0f);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}
} // namespace

VoiceBankFolderWriter::VoiceBankFolderWriter (juce::File rootFolderToUse, VdefWriter definitionWriter)
    : rootFolder (std::move (rootFolderToUse)), writer (std::move (definitionWriter))
{
}

// The path is both written into the content and used as the random seed. The same path therefore
// gives the same bytes and hash on each run, and different paths give different content.
juce::MemoryBlock VoiceBankFolderWriter::placeholderModelBytes (const juce::String& path)
{
    juce::MemoryOutputStream out;
    out << "placeholder model " << path << "\n";
    juce::Random random (path.hashCode64());
    for (int i = 0; i < 64; ++i)
        out.writeByte ((char) random.nextInt (256));
    return out.getMemoryBlock();
}

juce::MemoryBlock VoiceBankFolderWriter::contentOf (const ModelFileSpec& model)
{
    return model.bytes.isEmpty() ? placeholderModelBytes (model.path) : model.bytes;
}

juce::String VoiceBankFolderWriter::md5Text (const juce::MemoryBlock& data)
{
    return juce::MD5 (data.getData(), data.getSize()).toHexString();
}

juce::var VoiceBankFolderWriter::makeDocument (const VoiceBankSpec& spec) const
{
    auto* doc = new juce::DynamicObject();
    // Takes ownership before the properties are set, so the object is released even if something
    // below throws; doc stays usable as long as document lives.
    juce::var document (doc);

    doc->setProperty ("schema_version", "1.0.0");
    doc->setProperty ("name", spec.name);
    doc->setProperty ("identifier", spec.identifier);
    doc->setProperty ("guid", spec.guid);
    doc->setProperty ("version", spec.version);
    doc->setProperty ("tvkapi_version", spec.tvkapiVersion);
    doc->setProperty ("image_path", spec.imagePath);
    doc->setProperty ("thumbnail_path", spec.thumbnailPath);
    // An empty path leaves the property out instead of storing an empty string.
    if (spec.vmotPath.isNotEmpty())
        doc->setProperty ("vmot_path", spec.vmotPath);
    doc->setProperty ("text", spec.text);
    doc->setProperty ("timbre_model", modelEntry (spec.timbreModel));
    doc->setProperty ("pitch_model", modelEntry (spec.pitchModel));
    doc->setProperty ("timing_model", modelEntry (spec.timingModel));
    if (spec.vocoderModel.has_value())
        doc->setProperty ("vocoder_model", modelEntry (*spec.vocoderModel));

    juce::Array<juce::var> styles;
    for (const auto& style : spec.styles)
    {
        auto* s = new juce::DynamicObject();
        s->setProperty ("name", style.name);
        s->setProperty ("guid", style.guid);
        s->setProperty ("timbre_group", style.timbreGroup);
        s->setProperty ("pitch_group", style.pitchGroup);
        s->setProperty ("timing_group", style.timingGroup);
        if (style.imagePath.isNotEmpty())
            s->setProperty ("image_path", style.imagePath);
        if (style.vmotPath.isNotEmpty())
            s->setProperty ("vmot_path", style.vmotPath);
        styles.add (juce::var (s));
    }
    doc->setProperty ("singer_styles", styles);

    // Runs after all properties are set, so it can replace or remove each of them. It changes the
    // document alone: the files are written from the spec, so a hash altered here no longer
    // matches its model.
    if (spec.editDocument != nullptr)
        spec.editDocument (*doc);

    return document;
}

// The definition is written last, after the files it refers to. The write flags skip files but not
// their paths in the document, which allows a voicebank that names a picture it lacks.
juce::File VoiceBankFolderWriter::writeVoiceBank (const VoiceBankSpec& spec) const
{
    for (const auto* model : { &spec.timbreModel, &spec.pitchModel, &spec.timingModel })
        writeBytes (modelFile (model->path), contentOf (*model));
    if (spec.vocoderModel.has_value())
        writeBytes (modelFile (spec.vocoderModel->path), contentOf (*spec.vocoderModel));

    const auto image = rootFolder.getChildFile ("image");
    if (spec.writeImage)
        writeBytes (image.getChildFile (spec.imagePath), picture (spec.imagePath));
    if (spec.writeThumbnail)
        writeBytes (image.getChildFile (spec.thumbnailPath), picture (spec.thumbnailPath));
    if (spec.writeMotion && spec.vmotPath.isNotEmpty())
        writeBytes (rootFolder.getChildFile ("motion").getChildFile (spec.vmotPath), smallPicture (spec.vmotPath));

    for (const auto& style : spec.styles)
    {
        if (style.writeImage && style.imagePath.isNotEmpty())
            writeBytes (image.getChildFile (style.imagePath), picture (style.imagePath));
        // Depends on the style's own path alone; the spec's writeMotion flag governs just the
        // voicebank's motion file.
        if (style.vmotPath.isNotEmpty())
            writeBytes (rootFolder.getChildFile ("motion").getChildFile (style.vmotPath), smallPicture (style.vmotPath));
    }

    // The identifier "test_voice" without a definition path gives "test_voice.vdef".
    const auto path = spec.definitionPath.isNotEmpty() ? spec.definitionPath : spec.identifier + ".vdef";
    return writeDefinitionText (path, juce::JSON::toString (makeDocument (spec)), spec.formatVersion);
}

juce::File VoiceBankFolderWriter::writeDefinitionText (const juce::String& relativePath, const juce::String& text,
                                                       int version) const
{
    const auto file = definitionFolder().getChildFile (relativePath);
    // The text is encoded before the file is touched, so a key that cannot encode it leaves an
    // existing definition as it was. The text is not parsed, so it may be invalid JSON.
    writeBytes (file, writer.makeDefinitionFile (text, version));
    return file;
}

void VoiceBankFolderWriter::writeOrder (const juce::StringArray& lines, const juce::String& newLine) const
{
    // The separator goes between lines, not after the last: "a" and "b" joined with "\r\n" give
    // "a\r\nb". An empty list gives zero bytes, which removes an existing order file.
    const auto text = lines.joinIntoString (newLine);
    writeBytes (definitionFolder().getChildFile ("order.txt"), juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

void VoiceBankFolderWriter::writeDefault (const juce::String& vdefGuid, const juce::String& singerStyleGuid) const
{
    // The voicebank guid comes first and the style guid second, each ended by a newline.
    const auto text = vdefGuid + "\n" + singerStyleGuid + "\n";
    writeBytes (definitionFolder().getChildFile ("default.txt"), juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
}

ScopedVoiceBankRoot::ScopedVoiceBankRoot()
    : root (juce::File::createTempFile ("lirava-voicebanks"))
{
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // below. The variable belongs to the whole process, so nested objects must end in reverse
    // order to restore it properly.
    if (const char* old = std::getenv ("LIRAVA_VOICEBANK_ROOT"))
        previous = old;

    (void) root.createDirectory();
    ::setenv ("LIRAVA_VOICEBANK_ROOT", root.getFullPathName().toRawUTF8(), 1);
}

ScopedVoiceBankRoot::~ScopedVoiceBankRoot()
{
    // A variable that was set but empty is restored as empty; one that was not set is removed
    // again.
    if (previous.has_value())
        ::setenv ("LIRAVA_VOICEBANK_ROOT", previous->c_str(), 1);
    else
        ::unsetenv ("LIRAVA_VOICEBANK_ROOT");

    (void) root.deleteRecursively();
}
} // namespace Zel::VoiceBank::Writer
