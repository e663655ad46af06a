#pragma once
#include "plugin/PluginParameters.h"
#include <functional>
#include <map>

namespace Zel::lrva
{

/** How one public parameter is saved and restored. */
struct ParameterPersistence
{
    enum RestorePolicy : int { AsSaved = 0, KeepCurrent = 1, ResetToDefault = 2 };
    enum SavePolicy : int    { AsIs = 0, WriteDefault = 1, Omit = 2 };

    int restorePolicy = AsSaved;
    int savePolicy = AsIs;
};

/** One change a parameter-state version brought. */
struct ParameterVersionStep
{
    enum Kind : int { Added = 0, Removed = 1, IdChanged = 2, Converted = 3 };

    int kind = Added;
    std::unique_ptr<juce::RangedAudioParameter> oldParameter;
    std::unique_ptr<juce::RangedAudioParameter> newParameter;
    std::function<double (double)> forward;
    std::function<double (double)> backward;
};

/** How the public parameters changed between parameter-state versions, with their defaults and legal ranges. */
struct ParameterVersionTable
{
    std::map<juce::String, ParameterPersistence> persistence;
    std::map<juce::String, std::unique_ptr<juce::RangedAudioParameter>> referenceParameters;
    std::map<int, std::vector<std::unique_ptr<ParameterVersionStep>>> stepsByVersion;
    std::vector<int> versions;

    /** The table of this build: versions 1 and 2, "Vibrato" renamed to "Vibrato Auto" in version 2. */
    static std::unique_ptr<ParameterVersionTable> createCurrent();
};

/** Orders parameter-tree children by the text of one property, naturally and ignoring case. */
struct ChildPropertyComparator
{
    juce::String propertyName;
    juce::Identifier property;
    int direction = 1;

    int compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const;
};

/** The parameter's default in its own units. */
double defaultInPlainUnits (const juce::RangedAudioParameter& parameter);

/** Sorts the tree's children by the comparator, without an undo manager. */
void sortParameterStateChildren (juce::ValueTree& tree, const ChildPropertyComparator& comparator);

/** The clean-up a copy of the parameter tree gets before it is saved: version, save policies, defaults, legal values, order. */
void cleanParameterStateForSave (const ParameterVersionTable& table, juce::ValueTree& tree);

/** What any restored parameter tree gets, whatever its root's spelling: a property repeated in a child
    keeps only its first value (the one the parameter state reads), a public id repeated by a later
    child keeps only its first child, and a value that is not finite is legalised. Without this a
    repeated attribute is saved back under its last value, and NaN reaches the sound. */
void sanitiseRestoredParameterTree (const ParameterVersionTable& table, juce::ValueTree& tree);

/** For a tree adopted without the update (its root spelled otherwise than the state's type): each public
    parameter without a child gets one holding its value in `current` (the parameter keeps that value),
    and a child without a value gets the default (which the parameter takes). The parameter state binds
    such trees as they are and would save those children without a value. */
void completeAdoptedParameterTree (const ParameterVersionTable& table, juce::ValueTree& tree, const juce::ValueTree& current);

/** Brings a restored parameter tree to the current version and layout; `current` is the state before the restore. */
void restoreParameterState (const ParameterVersionTable& table, juce::ValueTree& restored, const juce::ValueTree& current);

} // namespace Zel::lrva
