#pragma once
// Walks popup menus through JUCE's own item iterator: what a menu bar would show, and the
// actions its items carry.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace LiravaTest
{
/** One row as the menu shows it: "-" is a separator, "> text" a submenu. */
struct MenuRow
{
    juce::String text;
    bool enabled = true;
    bool ticked = false;

    bool operator== (const MenuRow& other) const
    {
        return text == other.text && enabled == other.enabled && ticked == other.ticked;
    }
};

inline std::ostream& operator<< (std::ostream& os, const MenuRow& row)
{
    return os << "{" << row.text << (row.enabled ? "" : ", disabled") << (row.ticked ? ", ticked" : "") << "}";
}

inline std::vector<MenuRow> menuRows (const juce::PopupMenu& menu)
{
    std::vector<MenuRow> rows;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            rows.push_back ({ "-", true, false });
        else
            rows.push_back ({ (item.subMenu != nullptr ? "> " : "") + item.text, item.isEnabled, item.isTicked });
    }
    return rows;
}

/** The item with this text at the top level of the menu, or null. */
inline const juce::PopupMenu::Item* findMenuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator && it.getItem().text == text)
            return &it.getItem();
    return nullptr;
}

/** Runs the action of the item with this text, as choosing it would. */
inline void chooseMenuItem (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findMenuItem (menu, text);
    ASSERT_NE (item, nullptr) << text;
    ASSERT_TRUE (item->isEnabled) << text;
    ASSERT_TRUE (item->action != nullptr) << text;
    item->action();
}

/** The submenu with this text, or an empty menu. */
inline juce::PopupMenu subMenuOf (const juce::PopupMenu& menu, const juce::String& text)
{
    const auto* item = findMenuItem (menu, text);
    return item != nullptr && item->subMenu != nullptr ? *item->subMenu : juce::PopupMenu();
}
} // namespace LiravaTest
