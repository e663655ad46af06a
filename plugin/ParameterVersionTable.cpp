/*
 * Carries a parameter tree between its saved form and the current layout, guided by a table of
 * version steps, per-id policies and reference parameters. On a restore the tree is sanitised
 * first, then either brought to the current version or, when its root has another type, only
 * completed. On a save a copy is cleaned instead. The trees are edited in place and without an
 * undo manager. Children are found by their id text and the first match counts, which is why
 * repeats are dropped before the steps run.
 */
#include "plugin/ParameterVersionTable.h"
#include "engine/ParameterIds.h"
#include <cmath>
#include <set>
#include <vector>

namespace Zel::lrva
{
namespace
{
// Returns the first child whose id text equals `id`, or an invalid tree. The result shares the
// child's data, so setting a property on it edits the child inside `tree`.
juce::ValueTree findChild (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty (ParamTree::id).toString() == id)
            return child;

    return {};
}

void appendChild (juce::ValueTree& tree, const juce::String& id, double value)
{
    juce::ValueTree child (ParamTree::PARAM);
    child.setProperty (ParamTree::id, id, nullptr);
    child.setProperty (ParamTree::value, value, nullptr);
    tree.appendChild (child, nullptr);
}

/** True when the value is a number, or a text that is one number and nothing else, equal to `v`. */
bool readsExactly (const juce::var& value, float v)
{
    if (value.isDouble() || value.isInt() || value.isInt64() || value.isBool())
        return (float) (double) value == v;

    // JUCE reads "5abc" as 5, "0x10" as 0 and "1.#INF" as 1: such text would be saved again as it
    // stands, though the parameter holds another value.
    const auto text = value.toString();
    // Leading whitespace is refused here because readDoubleValue skips it, and the end check below
    // would not notice.
    if (text.isEmpty() || juce::CharacterFunctions::isWhitespace (text[0]))
        return false;
    auto p = text.getCharPointer();
    const auto read = juce::CharacterFunctions::readDoubleValue (p);
    // readDoubleValue moves `p` past what it read, so an empty rest means the whole text was the
    // number: "50" passes, while "50 %" leaves " %" and fails.
    return p.isEmpty() && (float) read == v;
}

// Clamps the child's value to the parameter's range, snaps it to a step and writes it only when
// the number or its stored form has to change. With a range of 0 to 100 in whole steps, 150
// becomes 100, 49.6 becomes 50, and the text "50abc" is replaced by the number 50. A missing value
// would read as 0, so callers fill it in or skip the child first.
void legalise (juce::ValueTree& child, const juce::RangedAudioParameter& parameter)
{
    const auto v = (float) (double) child.getProperty (ParamTree::value);

    // A value that is not a number has no nearest legal value: the default stands in for it.
    if (std::isnan (v))
    {
        child.setProperty (ParamTree::value, defaultInPlainUnits (parameter), nullptr);
        return;
    }

    // Clamped first: the integer ranges round before they clamp, which infinity would break.
    const auto& range = parameter.getNormalisableRange();
    const auto s = range.snapToLegalValue (juce::jlimit (range.start, range.end, v));
    if (s != v || std::isnan (s) || ! readsExactly (child.getProperty (ParamTree::value), s))
        child.setProperty (ParamTree::value, (double) s, nullptr);
}

/** Rebuilds the tree's properties with the first value of each name, when any name repeats. */
void dropRepeatedProperties (juce::ValueTree& tree)
{
    std::set<juce::String> names;
    juce::Array<juce::Identifier> order;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (names.insert (name.toString()).second)
            order.add (name);
    }

    // As many distinct names as properties means that nothing repeats, and the tree stays
    // untouched.
    if (order.size() == tree.getNumProperties())
        return;

    juce::NamedValueSet firsts;
    for (const auto& name : order)
        firsts.set (name, tree.getProperty (name)); // getProperty finds the first of a repeated name

    // The first values are already copied into `firsts`; removing the properties takes them out of
    // the tree.
    tree.removeAllProperties (nullptr);
    for (const auto& property : firsts)
        tree.setProperty (property.name, property.value, nullptr);
}

void applyStep (const ParameterVersionStep& step, juce::ValueTree& tree, bool upgrade)
{
    const auto oldId = step.oldParameter != nullptr ? step.oldParameter->getParameterID() : juce::String();
    const auto newId = step.newParameter != nullptr ? step.newParameter->getParameterID() : juce::String();

    switch (step.kind)
    {
        case ParameterVersionStep::Added:
        case ParameterVersionStep::Removed:
        {
            const bool append = (step.kind == ParameterVersionStep::Added) == upgrade;
            if (append)
            {
                if (step.newParameter != nullptr)
                    appendChild (tree, newId, (double) step.newParameter->convertFrom0to1 (step.newParameter->getValue()));
            }
            else if (auto child = findChild (tree, oldId); child.isValid())
            {
                tree.removeChild (child, nullptr);
            }
            break;
        }
        case ParameterVersionStep::IdChanged:
        {
            // Only the id changes and the value goes over as it is: on an upgrade the old vibrato
            // child at 70 becomes the VibratoAuto child at 70, and a downgrade gives it the old id
            // back. A tree without the child is left alone.
            if (auto child = findChild (tree, upgrade ? oldId : newId); child.isValid())
                child.setProperty (ParamTree::id, upgrade ? newId : oldId, nullptr);
            break;
        }
        case ParameterVersionStep::Converted:
        {
            auto child = findChild (tree, upgrade ? oldId : newId);
            const auto& convert = upgrade ? step.forward : step.backward;
            const auto* fallbackParameter = upgrade ? step.newParameter.get() : step.oldParameter.get();
            // Without a function for this direction the value stays as saved.
            if (! child.isValid() || ! convert)
                break;

            const auto value = child.hasProperty (ParamTree::value)
                                 ? (double) child.getProperty (ParamTree::value)
                                 : (fallbackParameter != nullptr ? defaultInPlainUnits (*fallbackParameter) : 0.0);
            child.setProperty (ParamTree::value, convert (value), nullptr);
            break;
        }
        default:
            break;
    }
}

ChildPropertyComparator byId() { return { ParamTree::id.toString(), ParamTree::id, 1 }; }
} // namespace

// Version 1 gets an empty step list and version 2 a single rename. The public list is built twice
// because parameters are moved out of it: the first set gives its VibratoAuto to the rename, the
// second goes whole into the reference map. These are separate objects from the live parameters
// and serve for ids, ranges and defaults.
std::unique_ptr<ParameterVersionTable> ParameterVersionTable::createCurrent()
{
    auto table = std::make_unique<ParameterVersionTable>();

    table->versions = { 1, 2 };
    table->stepsByVersion[1];

    auto rename = std::make_unique<ParameterVersionStep>();
    rename->kind = ParameterVersionStep::IdChanged;
    rename->oldParameter = PluginParameter_v2::createLegacyVibratoParameter();
    for (auto& parameter : PluginParameter_v2::createPublicParameterList())
        if (parameter->getParameterID() == ParamID::VibratoAuto.toString())
            rename->newParameter = std::move (parameter);
    table->stepsByVersion[2].push_back (std::move (rename));

    for (auto& parameter : PluginParameter_v2::createPublicParameterList())
    {
        // Read before the move below, which leaves `parameter` null.
        const auto id = parameter->getParameterID();
        // The default policies are AsSaved and AsIs, so with this table the policy branches of
        // saving and restoring change nothing.
        table->persistence[id] = ParameterPersistence {};
        table->referenceParameters[id] = std::move (parameter);
    }

    return table;
}

int ChildPropertyComparator::compareElements (const juce::ValueTree& first, const juce::ValueTree& second) const
{
    // compareNatural reads runs of digits as numbers, so "Item 2" comes before "Item 10". A
    // direction of -1 reverses the order.
    return first.getProperty (property).toString().compareNatural (second.getProperty (property).toString()) * direction;
}

double defaultInPlainUnits (const juce::RangedAudioParameter& parameter)
{
    // getDefaultValue is normalised to 0..1. For a range of -12 to 12 with default 0 it returns
    // 0.5, which convertFrom0to1 turns back into 0.
    return (double) parameter.convertFrom0to1 (parameter.getDefaultValue());
}

void sortParameterStateChildren (juce::ValueTree& tree, const ChildPropertyComparator& comparator)
{
    // ValueTree::sort takes its comparator by non-const reference, hence the copy. The false lets
    // children that compare equal change places.
    auto sortable = comparator;
    tree.sort (sortable, nullptr, false);
}

// Expects a copy of the live tree, since the Omit policy removes children. Policies come first,
// then missing values and legalising for what is left, and the sort last.
void cleanParameterStateForSave (const ParameterVersionTable& table, juce::ValueTree& tree)
{
    if (! tree.isValid() || tree.getType() != ParamTree::publicStateType)
        return;

    tree.setProperty (ParamTree::version, ParamTree::currentVersion, nullptr);

    for (const auto& [id, policy] : table.persistence)
    {
        auto child = findChild (tree, id);
        if (! child.isValid())
            continue;

        if (policy.savePolicy == ParameterPersistence::WriteDefault)
        {
            if (const auto ref = table.referenceParameters.find (id); ref != table.referenceParameters.end())
                child.setProperty (ParamTree::value, defaultInPlainUnits (*ref->second), nullptr);
        }
        else if (policy.savePolicy == ParameterPersistence::Omit)
        {
            // The loop runs over the table and not over the tree, so removing a child here does
            // not disturb it.
            tree.removeChild (child, nullptr);
        }
    }

    for (auto child : tree)
    {
        // A child whose id the table does not know is saved with its value as it stands.
        const auto ref = table.referenceParameters.find (child.getProperty (ParamTree::id).toString());
        if (ref == table.referenceParameters.end())
            continue;

        if (! child.hasProperty (ParamTree::value))
            child.setProperty (ParamTree::value, defaultInPlainUnits (*ref->second), nullptr);

        legalise (child, *ref->second);
    }

    sortParameterStateChildren (tree, byId());
}

void sanitiseRestoredParameterTree (const ParameterVersionTable& table, juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;

    dropRepeatedProperties (tree);

    // The parameter state binds every child of a public id in turn, the version table only the first:
    // only the first is kept. Rebuilt in one pass, since a damaged state may repeat a child many times.
    std::set<juce::String> seen;
    std::vector<juce::ValueTree> kept;
    kept.reserve ((size_t) tree.getNumChildren());
    for (auto child : tree)
    {
        dropRepeatedProperties (child);

        // Nothing reads a child's children, but they would be saved again as they stand.
        child.removeAllChildren (nullptr);

        const auto id = child.getProperty (ParamTree::id).toString();
        const auto ref = table.referenceParameters.find (id);
        // Ids outside the table pass through, repeated or not. The old vibrato id is one of them:
        // it gets its public id only in the version steps, and its value is legalised after them.
        if (ref != table.referenceParameters.end())
        {
            if (! seen.insert (id).second)
                continue;

            // Written back as the number the parameter takes, so that the next save holds that.
            if (child.hasProperty (ParamTree::value))
                legalise (child, *ref->second);
        }
        kept.push_back (child);
    }

    // Only repeats are left out of `kept`, so equal counts mean there is nothing to rebuild. The
    // edits to the children are already in the tree, as `child` shares their data.
    if (kept.size() == (size_t) tree.getNumChildren())
        return;

    // The references in `kept` keep the children alive while the tree is empty, and they go back
    // in their old order.
    tree.removeAllChildren (nullptr);
    for (auto& child : kept)
        tree.appendChild (child, nullptr);
}

void completeAdoptedParameterTree (const ParameterVersionTable& table, juce::ValueTree& tree, const juce::ValueTree& current)
{
    if (! tree.isValid())
        return;

    for (const auto& [id, parameter] : table.referenceParameters)
    {
        auto child = findChild (tree, id);
        if (! child.isValid())
        {
            // When `current` lacks the child too, `live` is an invalid tree without properties,
            // and the default is used.
            const auto live = findChild (current, id);
            appendChild (tree, id, live.hasProperty (ParamTree::value) ? (double) live.getProperty (ParamTree::value)
                                                                       : defaultInPlainUnits (*parameter));
        }
        else if (! child.hasProperty (ParamTree::value))
        {
            child.setProperty (ParamTree::value, defaultInPlainUnits (*parameter), nullptr);
        }
    }
}

// The order matters: version steps, missing children, missing values, restore policies,
// legalising, sorting, and the version last. Each stage relies on the ones before it.
void restoreParameterState (const ParameterVersionTable& table, juce::ValueTree& restored, const juce::ValueTree& current)
{
    if (! restored.isValid() || restored.getType() != ParamTree::publicStateType)
        return;

    // A tree without a version reads as 0, which is older than the table's versions, so it takes
    // every step up to the current one.
    const auto saved = (juce::uint32) (int) restored.getProperty (ParamTree::version, 0);
    const auto now = (juce::uint32) ParamTree::currentVersion;

    std::vector<std::pair<int, bool>> selected; // version, upgrade
    if (saved < now)
    {
        // An upgrade takes the versions above the saved one up to the current one, in the table's
        // ascending order: from 1 to 2 that is version 2 alone.
        for (auto v : table.versions)
            if (saved < (juce::uint32) v && (juce::uint32) v <= now)
                selected.emplace_back (v, true);
    }
    else if (saved > now)
    {
        // A downgrade runs backwards, newest first, so a later change is undone before the one it
        // built on. From 5 to 3 it would take versions 5 and 4, if the table lists them.
        for (auto it = table.versions.rbegin(); it != table.versions.rend(); ++it)
            if (now < (juce::uint32) *it && (juce::uint32) *it <= saved)
                selected.emplace_back (*it, false);
    }

    // A negative saved version reads as a huge unsigned number: nothing newer is known, so nothing applies.
    for (const auto& [version, upgrade] : selected)
        if (const auto steps = table.stepsByVersion.find (version); steps != table.stepsByVersion.end())
            for (const auto& step : steps->second)
                if (step != nullptr)
                    applyStep (*step, restored, upgrade);

    // Runs after the steps: before them a child still under its old id would count as missing, and
    // the rename would then leave two children with one id.
    for (const auto& [id, parameter] : table.referenceParameters)
        if (! findChild (restored, id).isValid())
            appendChild (restored, id, defaultInPlainUnits (*parameter));

    // The loop above gave each reference id a child, so `child` is valid here.
    for (const auto& [id, parameter] : table.referenceParameters)
        if (auto child = findChild (restored, id); ! child.hasProperty (ParamTree::value))
            child.setProperty (ParamTree::value, defaultInPlainUnits (*parameter), nullptr);

    for (const auto& [id, policy] : table.persistence)
    {
        auto child = findChild (restored, id);
        if (! child.isValid())
            continue;

        if (policy.restorePolicy == ParameterPersistence::KeepCurrent)
        {
            // If `current` has no such child, the restored value stays.
            if (const auto before = findChild (current, id); before.isValid())
                child.setProperty (ParamTree::value, before.getProperty (ParamTree::value), nullptr);
        }
        else if (policy.restorePolicy == ParameterPersistence::ResetToDefault)
        {
            if (const auto ref = table.referenceParameters.find (id); ref != table.referenceParameters.end())
                child.setProperty (ParamTree::value, defaultInPlainUnits (*ref->second), nullptr);
        }
    }

    // Comes after the steps and policies, so converted values and values kept from `current` also
    // end up within the range.
    for (const auto& [id, parameter] : table.referenceParameters)
        if (auto child = findChild (restored, id); child.isValid())
            legalise (child, *parameter);

    sortParameterStateChildren (restored, byId());
    // Stamped once the steps have run, so that a later restore of this tree does not apply them
    // again.
    restored.setProperty (ParamTree::version, ParamTree::currentVersion, nullptr);
}

} // namespace Zel::lrva
