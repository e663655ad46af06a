#pragma once
// Finding the parts of developer windows: child components by type, rows of tree views.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace LiravaTest
{
/** Every descendant of root of type T, depth first, in child order. */
template <typename T>
std::vector<T*> findAll (juce::Component& root)
{
    std::vector<T*> found;
    for (auto* child : root.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (child))
            found.push_back (t);
        for (auto* deeper : findAll<T> (*child))
            found.push_back (deeper);
    }
    return found;
}

/** The property rows of a panel, in order. */
inline std::vector<juce::PropertyComponent*> propertyRows (juce::PropertyPanel& panel)
{
    return findAll<juce::PropertyComponent> (panel);
}

/** The names of the rows a tree view shows now (open rows' children included). */
inline juce::StringArray visibleRowNames (juce::TreeView& view)
{
    juce::StringArray names;
    for (int i = 0; i < view.getNumRowsInTree(); ++i)
        names.add (view.getItemOnRow (i)->getUniqueName());
    return names;
}
} // namespace LiravaTest
