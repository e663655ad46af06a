/*
 * Builds the voicebank catalogue from a folder tree. scan() reads the order list, walks the .vdef
 * files under the definition folder and takes each through reading, the version gate and
 * conversion; a file that fails a step is left out and the others go on. The records are then put
 * in display order and indexed by guid. A stop request gives null rather than a partial catalogue.
 */
#include "voicebank/VoiceBankScanner.h"

#include "voicebank/DefinitionDocument.h"
#include "util/RegularFileInputStream.h"
#include "voicebank/VoiceBankFolder.h"

#include <algorithm>

namespace Zel::VoiceBank::VoiceBankScanner
{
namespace
{
constexpr juce::int64 maxOrderFileBytes = 4 * 1024 * 1024;

juce::StringArray versionParts (const juce::String& version)
{
    // Commas and dots both separate, and empty pieces are dropped, so "4,0,1" and "4.0.1" give the
    // same parts.
    juce::StringArray parts;
    parts.addTokens (version, ",.", "");
    parts.trim();
    parts.removeEmptyStrings (true);
    return parts;
}
} // namespace

std::map<juce::String, int> readOrderPositions (const juce::File& orderFile)
{
    std::map<juce::String, int> positions;
    juce::MemoryBlock data;

    // Without a readable list the map is empty, every record gets position -1, and name order
    // alone decides.
    if (! Utility::readRegularFile (orderFile, data, maxOrderFileBytes))
        return positions;

    juce::StringArray lines;
    lines.addLines (juce::String::createStringFromData (data.getData(), (int) data.getSize()));

    // Lines are matched to guids as exact text. A guid listed twice keeps its later line; a blank
    // line uses up a number but does not change the order.
    for (int i = 0; i < lines.size(); ++i)
        positions[lines[i]] = i;

    return positions;
}

bool passesVersionGate (const juce::String& version)
{
    static const auto reference = versionParts ("4.0.0");
    const auto parts = versionParts (version);
    // Only the first two parts count, and as text: "4.0" and "4.0.7" pass, while "4", "4.1.0" and
    // "4.00.0" do not.
    return parts.size() >= 2 && parts[0] == reference[0] && parts[1] == reference[1];
}

void sortForDisplay (juce::Array<VoiceBankInfo>& voiceBanks)
{
    if (voiceBanks.size() < 2)
        return;

    std::sort (voiceBanks.begin(), voiceBanks.end(), [] (const VoiceBankInfo& a, const VoiceBankInfo& b)
               { return a.name.compareNatural (b.name) < 0; });

    // Stable, so that voicebanks the list does not tell apart stay in name order.
    std::stable_sort (voiceBanks.begin(), voiceBanks.end(), [] (const VoiceBankInfo& a, const VoiceBankInfo& b)
                      {
                          // A record without a position is never less than another, so unlisted
                          // ones are equal among themselves and follow the listed ones: positions
                          // -1, 2, 0 come out as 0, 2, -1.
                          if (a.orderPosition < 0)
                              return false;
                          return b.orderPosition < 0 || a.orderPosition < b.orderPosition;
                      });
}

std::unique_ptr<ScanResults> scan (const juce::File& root, const VdefFormat::Keys& keys, const Callbacks& callbacks)
{
    const auto exitRequested = [&] { return callbacks.shouldExit != nullptr && callbacks.shouldExit(); };

    ensureFolderExists (root);

    if (exitRequested())
        return nullptr;

    const auto definitionFolder = root.getChildFile ("definition");
    const auto positions = readOrderPositions (definitionFolder.getChildFile ("order.txt"));

    // A missing definition folder gives an empty catalogue, not null.
    const auto files = definitionFolder.isDirectory()
                           ? definitionFolder.findChildFiles (juce::File::findFiles, true, "*.vdef",
                                                                  juce::File::FollowSymlinks::noCycles)
                           : juce::Array<juce::File>();

    auto results = std::make_unique<ScanResults>();

    for (const auto& file : files)
    {
        // The test after the loop turns this into null, so shouldExit must go on answering true
        // once it has done so.
        if (exitRequested())
            break;

        juce::String text;
        if (VdefFormat::readDefinition (file, text, keys).failed())
            continue;

        // readDefinition() gives back only text, so it is parsed again here; a document that is
        // not an object is skipped below.
        juce::var document;
        Zel::Utility::ParserInputGuard::parseJson (text, document, "The voicebank definition " + file.getFileName().quoted(),
                                                   VdefFormat::definitionTextLimits);

        if (document.getDynamicObject() == nullptr || ! passesVersionGate (document.getProperty ("version", {}).toString()))
            continue;

        auto info = DefinitionDocument::toVoiceBankInfo (document, file, root, callbacks.shouldExit);
        if (! info.has_value())
            continue;

        const auto position = positions.find (info->guid);
        info->orderPosition = position != positions.end() ? position->second : -1;
        // The place in reading order, which sorting does not update, so it is no index into the
        // finished array.
        info->scanIndex = results->voiceBanks.size();
        info->available = true;
        results->voiceBanks.add (*info);

        if (callbacks.progress != nullptr)
            callbacks.progress ((double) results->voiceBanks.size() / (double) files.size());
    }

    if (exitRequested())
        return nullptr;

    // Sorting moves records between array slots, so the index of pointers must be built
    // afterwards, and the array must not be changed once it is.
    sortForDisplay (results->voiceBanks);
    results->rebuildIndex();
    return results;
}
} // namespace Zel::VoiceBank::VoiceBankScanner
