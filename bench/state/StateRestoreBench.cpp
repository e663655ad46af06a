// How long the slowest saved states at the size limit hold the thread that restores them: each
// shape through the check alone, and through the whole restore (the check, then JUCE's reader or
// parser for what it lets through). Best of several runs on one core; not a test.
#include "plugin/PluginProcessor.h"
#include "plugin/standalone/StandaloneSettingsFile.h"
#include "util/ParserInputGuard.h"
#include "util/ValueTreeStreamGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <functional>

namespace
{
namespace TreeGuard = Zel::Utility::ValueTreeStreamGuard;
namespace TextGuard = Zel::Utility::ParserInputGuard;

// Keeps the minimum, since other work on the machine can only lengthen a run. What the run
// computes has to leave through its captures, and those hold the result of the last repeat.
double bestMilliseconds (const std::function<void()>& run, int repeats = 5)
{
    double best = 1.0e30;
    for (int i = 0; i < repeats; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        run();
        best = std::min (best, juce::Time::getMillisecondCounterHiRes() - start);
    }
    return best;
}

// Gathers the pieces in a stream whose buffer grows, because adding to a String a million times
// would measure its length again and again.
juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << piece;
    return out.toUTF8();
}

/** Private data as the VST3 client reads it: the check, then JUCE's reader where it passes. */
void privateDataRow (const char* name, const juce::MemoryBlock& bytes)
{
    bool passed = false;
    const auto check = bestMilliseconds ([&] { passed = TreeGuard::check (bytes.getData(), bytes.getSize(), "The data").wasOk(); });
    // Runs the check again as part of the whole, so the last column includes the one before it.
    // For refused data the two come out about equal, as nothing is read.
    const auto whole = bestMilliseconds ([&]
    {
        if (TreeGuard::check (bytes.getData(), bytes.getSize(), "The data").wasOk())
            (void) juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    });
    std::printf ("| %s | %.2f MB | %s | %.1f | %.1f |\n", name, (double) bytes.getSize() / 1.0e6, passed ? "read" : "refused", check, whole);
}

juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

// Writes ValueTree's binary form by hand, without building a tree: type name with its zero,
// property count, the properties, then the child count. Each property is a name, its zero and a
// value of size 0, which reads back as void; "p12" takes five bytes.
juce::MemoryBlock manyProperties (int count)
{
    juce::MemoryOutputStream out;
    // Two bytes, so that the literal's terminating zero goes out with the T.
    out.write ("T", 2);
    out.writeCompressedInt (count);
    for (int i = 0; i < count; ++i)
    {
        out << "p" << juce::String (i);
        out.writeByte (0);
        out.writeCompressedInt (0);
    }
    // No children. The count is part of the format and has to be there even when it is 0.
    out.writeCompressedInt (0);
    return out.getMemoryBlock();
}

/** The largest tree the check lets through: every limit reached, every name new. */
juce::MemoryBlock atEveryLimit()
{
    // The sizes come from the check's own defaults, so this shape follows when the limits change.
    const TreeGuard::Limits limits;
    juce::ValueTree root ("T");
    const auto perTree = limits.maxTreeProperties;
    const auto trees = limits.maxProperties / perTree;
    // The root counts as a tree too, hence one child fewer than the limit. The first children get
    // a full set of properties until the total is used up, and the rest stay empty: limits of 100
    // in all and 10 per tree would fill ten children.
    for (int t = 0; t < limits.maxTrees - 1; ++t)
    {
        juce::ValueTree child ("c" + juce::String (t));
        // The child's index is part of the property name, as in "p3_7", so no name comes up twice
        // in the whole tree and each one is new to JUCE's pool of identifiers.
        if (t < trees)
            for (int i = 0; i < perTree; ++i)
                child.setProperty ("p" + juce::String (t) + "_" + juce::String (i), juce::String (repeated ("x", 1500)), nullptr);
        root.appendChild (child, nullptr);
    }
    return treeBytes (root);
}

/** A host state's text with the given parameters XML, as the processor reads it. */
juce::String hostState (const juce::String& parametersXml)
{
    // The layout copyXmlToBinary produces: four marker bytes, the length of the text without its
    // zero, the text, and a zero. It is written by hand so that the XML arrives exactly as given;
    // going through an XmlElement would parse and reformat it. "<r/>" gives 4 + 4 + 4 + 1 = 13
    // bytes.
    juce::MemoryOutputStream block;
    block.write ("VC2!", 4);
    block.writeInt ((int) parametersXml.getNumBytesAsUTF8());
    block << parametersXml;
    block.writeByte (0);
    // Reference counted: the var made in the return statement takes the object over and frees it.
    auto* object = new juce::DynamicObject();
    // This is MemoryBlock's own text encoding, not standard Base64, so only its counterpart in
    // JUCE can read it back. It spends one character on six bits, which makes the state about a
    // third larger than the XML.
    object->setProperty ("PARAMETERS", block.getMemoryBlock().toBase64Encoding());
    object->setProperty ("EDITOR_STATE", "");
    object->setProperty ("VOICEBANK_LOADING_SERVICE_STATE", "");
    return juce::JSON::toString (juce::var (object), false);
}

// The check is timed on the bare XML, while the whole restore gets the JSON text around it, and
// the size column shows that JSON. The outcome speaks for the XML check alone, not for what
// setStateInformation did. All rows share one processor, so each restore starts from the state the
// one before it left.
void hostStateRow (AudioPluginAudioProcessor& processor, const char* name, const juce::String& parametersXml)
{
    const auto text = hostState (parametersXml);
    const auto bytes = text.getNumBytesAsUTF8();
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<r/>"), block); // warm
    const auto xmlOk = TextGuard::checkXml (parametersXml, "The parameters").wasOk();
    const auto check = bestMilliseconds ([&] { (void) TextGuard::checkXml (parametersXml, "The parameters"); });
    const auto whole = bestMilliseconds ([&] { processor.setStateInformation (text.toRawUTF8(), (int) bytes); }, 3);
    std::printf ("| %s | %.2f MB | %s | %.1f | %.1f |\n", name, (double) bytes / 1.0e6, xmlOk ? "read" : "refused", check, whole);
}

// Names repeat after the given number of unique ones: a count of 3 with 2 unique gives p0, p1, p0.
// A repeated name in one element is not well-formed XML, so the callers here pass equal numbers.
// The unique count must not be 0, as it is a divisor.
juce::String attributes (int count, int unique)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < count; ++i)
        out << " p" << juce::String (i % unique) << "=\"1\"";
    return out.toString();
}
} // namespace

int main()
{
    // The processor's settings and voicebanks in scratch folders, never the home folder's.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lirava-state-bench-" + juce::String (juce::Time::currentTimeMillis()));
    // Has to come before the processor is constructed further down, so that the variables are in
    // place when its code runs. The last argument of setenv replaces values already set in the
    // shell.
    for (const auto& [variable, name] : { std::pair { "LIRAVA_SETTINGS_DIR", "settings" }, std::pair { "LIRAVA_VOICEBANK_ROOT", "voicebanks" } })
    {
        scratch.getChildFile (name).createDirectory();
        ::setenv (variable, scratch.getChildFile (name).getFullPathName().toRawUTF8(), 1);
    }

    // Declared before the processor, and so destroyed after it: JUCE's message manager has to
    // exist for as long as the processor does.
    juce::ScopedJuceInitialiser_GUI juce;
    struct Quiet : juce::Logger { void logMessage (const juce::String&) override {} } quiet;
    juce::Logger::setCurrentLogger (&quiet);

    std::printf ("## JUCE's private data (component-state trailer)\n\n| shape | size | outcome | check (ms) | check and read (ms) |\n|---|---|---|---|---|\n");
    privateDataRow ("200,000 properties in one tree", manyProperties (200000));
    privateDataRow ("20,000 properties in one tree", manyProperties (20000));
    privateDataRow ("every limit reached, every name new", atEveryLimit());
    // The 64 bytes held back leave room for the names, counts and type marker around the string,
    // which keeps the whole stream just under 8 MiB.
    privateDataRow ("one 8 MB string", treeBytes (juce::ValueTree ("T").setProperty ("s", repeated ("x", 8 * 1024 * 1024 - 64), nullptr)));

    AudioPluginAudioProcessor processor;
    std::printf ("\n## The processor's own state (setStateInformation)\n\n| parameters shape | state size | XML check | check (ms) | whole restore (ms) |\n|---|---|---|---|---|\n");
    // To the outer parser this is one flat attribute; the nesting only shows once the value is
    // unescaped. An opening tag takes 9 bytes and a closing one 10, so 300,000 levels make 5.7 MB
    // of XML and about 7.6 MB of state.
    hostStateRow (processor, "escaped markup 300,000 levels deep in a value", "<Parameters version=\"2\"><PARAM id=\"Air\" value=\""
                                  + repeated ("&lt;a&gt;", 300000) + repeated ("&lt;/a&gt;", 300000) + "\"/></Parameters>");
    // The version attribute and the 1,023 generated ones make the 1,024.
    hostStateRow (processor, "one element of 1,024 attributes, then 7,000 children",
                  "<Parameters version=\"2\"" + attributes (1023, 1023) + ">" + repeated ("<PARAM id=\"Air\" value=\"5\"/>", 7000) + "</Parameters>");
    // attributes() starts from p0 on each call, so the element's index is put into the names: p17
    // becomes p3_17 in the fourth element. That makes 16 times 1,000 different names.
    hostStateRow (processor, "16,000 attributes of names of their own", "<Parameters version=\"2\">"
                  + [] { juce::MemoryOutputStream out; for (int i = 0; i < 16; ++i) out << "<PARAM" << attributes (1000, 1000).replace (" p", " p" + juce::String (i) + "_") << "/>"; return out.toString(); }()
                  + "</Parameters>");
    hostStateRow (processor, "a million children", "<Parameters version=\"2\">" + repeated ("<a/>", 1000000) + "</Parameters>");
    // An ordinary small state, for comparison with the extreme ones above.
    hostStateRow (processor, "a real state", "<Parameters version=\"2\"><PARAM id=\"Air\" value=\"59.0\"/><PARAM id=\"Formant\" value=\"21.0\"/></Parameters>");

    std::printf ("\n## The standalone settings file (the check before JUCE's holder reads it)\n\n| shape | size | outcome | check (ms) |\n|---|---|---|---|\n");
    const auto folder = scratch.getChildFile ("standalone");
    folder.createDirectory();
    // At 19 bytes a level these are about 1.9 MB and 7.6 MB. If the cost grows in line with the
    // size, the second row takes four times the first.
    for (const int levels : { 100000, 400000 })
    {
        const auto text = "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + repeated ("&lt;a&gt;", levels) + repeated ("&lt;/a&gt;", levels) + "\"/></PROPERTIES>";
        const auto file = folder.getChildFile ("settings-" + juce::String (levels));
        Zel::Utility::StandaloneSettingsFile::Outcome outcome;
        const auto ms = bestMilliseconds ([&]
        {
            // Written anew for each run, because the check can set the file aside and leave
            // nothing for the next one. The write is inside the timed run, so the figure covers
            // both.
            file.replaceWithText (text, false, false, nullptr);
            outcome = Zel::Utility::StandaloneSettingsFile::check (file);
        }, 3);
        std::printf ("| escaped markup %d levels deep in a value | %.2f MB | %s | %.1f |\n", levels, (double) text.getNumBytesAsUTF8() / 1.0e6,
                     outcome.kind == Zel::Utility::StandaloneSettingsFile::Outcome::Kind::setAside ? "set aside" : "kept", ms);
    }
    // Detached while quiet still exists, as JUCE keeps only the pointer.
    juce::Logger::setCurrentLogger (nullptr);
    scratch.deleteRecursively();
    return 0;
}
