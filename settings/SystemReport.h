#pragma once
#include <juce_core/juce_core.h>

#include <vector>

#include "settings/SystemFacts.h"

namespace Zel::lrva::SystemReport
{
/** One line of a report, or (lines) a run of lines of its own. */
struct Row
{
    using Value = juce::String (*) (const SystemFacts&);
    using Lines = juce::StringArray (*) (const SystemFacts&);

    const char* label = "";
    Value value = nullptr;             ///< what follows the label, padded to its block's width
    const char* cpuFeature = nullptr;  ///< instead of a value: "yes" or "no" for this processor feature
    Lines lines = nullptr;             ///< instead of all the above: whole lines

    /** The label, the block's width, then the value. */
    static Row field (const char* label, Value value) { return { label, value }; }
    /** The label, the block's width, then "yes" or "no". */
    static Row feature (const char* label, const char* name) { return { label, nullptr, name }; }
    /** The label as it stands, nothing after it; with no label an empty line. */
    static Row text (const char* label = "") { return { label }; }
    static Row run (Lines lines) { return { "", nullptr, nullptr, lines }; }
};

/** Rows whose labels are padded to one width, so that their values form a column. */
struct Block
{
    int labelWidth = 0;
    std::vector<Row> rows;
};

/** What a report shows, in order. */
using Form = std::vector<Block>;

/** The report of the facts in that form; every line ends in CR LF. */
juce::String build (const Form& form, const SystemFacts& facts);

/** The settings window's report: the plug-in and its host, then the machine, unpadded. */
const Form& settingsForm();
/** The developer report: the machine, its folders, network and environment, in padded columns. */
const Form& developerForm();

/** The host name up to its last ".local", letter case ignored. */
juce::String trimLocalSuffix (const juce::String& hostName);
} // namespace Zel::lrva::SystemReport
