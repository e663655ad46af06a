/*
 * Opens the developer windows of one processor from a menu and keeps each in a slot of its own. A
 * menu action calls open(), which locks the debug interface, builds the window for that kind and
 * moves it into its slot, where it lives until it is replaced or the hub goes. Each window owns
 * its content but shows it as non-owned, so its destructor must detach the content before freeing
 * it. The hub has to be held by a shared_ptr: otherwise weak_from_this() is empty and the menu
 * actions do nothing.
 */
#include "devtools/DebugTools.h"


namespace Zel::DebugTool
{
namespace
{
constexpr int contentWidth = 600, contentHeight = 800;

// The new window is already complete when it arrives here, so the old and the new one exist side
// by side for a moment; the move assignment then destroys the old one.
template <typename Window>
void replaceAndShow (std::unique_ptr<Window>& slot, std::unique_ptr<Window> fresh)
{
    slot = std::move (fresh);
    slot->setVisible (true);
}

// A null tree pointer opens nothing and leaves a window already in the slot as it is.
void openInspector (std::unique_ptr<ValueTreeInspectorWindow>& slot, juce::ValueTree* tree)
{
    if (tree != nullptr)
        replaceAndShow (slot, std::make_unique<ValueTreeInspectorWindow> (*tree));
}
} // namespace

//==============================================================================
PluginParametersWindow::PluginParametersWindow (juce::AudioProcessor& p)
    : DebugWindow ("Plugin Parameters"), processor (p)
{
    editor = std::make_unique<juce::GenericAudioProcessorEditor> (processor);
    showContent (*editor, contentWidth, contentHeight, true);
}

PluginParametersWindow::~PluginParametersWindow()
{
    clearContentComponent();
    editor.reset();
}

ValueTreeInspectorWindow::ValueTreeInspectorWindow (juce::ValueTree& tree)
    : DebugWindow ("ValueTree Inspector")
{
    content = std::make_unique<ValueTreeInspector> (tree);
    showContent (*content, contentWidth, contentHeight, true);
    // The type can only be added once the base class has its title: a tree of type "PARAMS" gives
    // "ValueTree Inspector - PARAMS". An invalid tree has no type and leaves the title ending in "
    // - ".
    setName (getName() + " - " + (tree.isValid() ? tree.getType().toString() : juce::String()));
}

ValueTreeInspectorWindow::~ValueTreeInspectorWindow()
{
    // The tree view holds its root item by plain pointer, so it is cleared while the inspector is
    // still whole.
    content->getTreeView().setRootItem (nullptr);
    clearContentComponent();
    content.reset();
}

ComponentInspectorWindow::ComponentInspectorWindow (juce::Component& root)
    : DebugWindow ("Component Inspector")
{
    // The inspector keeps the root as a SafePointer, so this window may stay open after the editor
    // is closed; its rows then report deleted components.
    content = std::make_unique<ComponentInspector> (&root);
    showContent (*content, contentWidth, contentHeight, true);
}

ComponentInspectorWindow::~ComponentInspectorWindow()
{
    clearContentComponent();
    content.reset();
}

SystemInformationWindow::SystemInformationWindow()
    : DebugWindow ("System Information")
{
    content = std::make_unique<SystemInformation>();
    showContent (*content, contentWidth, contentHeight, true);
}

SystemInformationWindow::~SystemInformationWindow()
{
    clearContentComponent();
    content.reset();
}

//==============================================================================
DebugTools::DebugTools (std::weak_ptr<PluginProcessorDebugInterface> di)
    : debugInterface (std::move (di))
{
}

DebugTools::~DebugTools()
{
    // Reverse order of the slots; every inspector leaves the processor's trees before they go.
    systemInformationWindow.reset();
    componentInspectorWindow.reset();
    profilerStateWindow.reset();
    editorStateWindow.reset();
    privateParameterTreeWindow.reset();
    publicParameterTreeWindow.reset();
    pluginParametersWindow.reset();
}

juce::PopupMenu DebugTools::createMenu()
{
    const std::pair<const char*, Kind> items[] = {
        { "Plugin Parameters", Kind::pluginParameters },
        { "ValueTree Inspector - Public Plugin Parameter Tree", Kind::publicParameterTree },
        { "ValueTree Inspector - Private Plugin Parameter Tree", Kind::privateParameterTree },
        { "ValueTree Inspector - Editor State", Kind::editorState },
        { "ValueTree Inspector - Profiler State", Kind::profilerState },
        { "Component Inspector", Kind::componentInspector },
        { "System Information", Kind::systemInformation },
    };

    juce::PopupMenu menu;
    for (const auto& [text, kind] : items)
    {
        // The init-capture copies kind out of the structured binding, since the action runs long
        // after the loop has ended.
        menu.addItem (text, true, false, [hub = weak_from_this(), kind = kind]
        {
            // The locked pointer also keeps the hub alive until open() has returned.
            if (auto live = hub.lock())
                live->open (kind);
        });
    }
    return menu;
}

void DebugTools::open (Kind kind)
{
    // Held for the whole call, so the interface object cannot go away while a window is being
    // built from its pointers.
    const auto locked = debugInterface.lock();
    if (locked == nullptr || locked->processor == nullptr)
        return;

    switch (kind)
    {
        case Kind::pluginParameters:
            return replaceAndShow (pluginParametersWindow, std::make_unique<PluginParametersWindow> (*locked->processor));
        case Kind::publicParameterTree:
            return openInspector (publicParameterTreeWindow, locked->publicParameterTree);
        case Kind::privateParameterTree:
            return openInspector (privateParameterTreeWindow, locked->privateParameterTree);
        case Kind::editorState:
            return openInspector (editorStateWindow, locked->editorStateTree);
        case Kind::profilerState:
            return openInspector (profilerStateWindow, locked->profilerStateTree);
        case Kind::componentInspector:
            // The cast makes this the base class's own getActiveEditor(). With no editor open, an
            // earlier inspector window stays in its slot.
            if (auto* editor = static_cast<juce::AudioProcessor*> (locked->processor)->getActiveEditor())
                replaceAndShow (componentInspectorWindow, std::make_unique<ComponentInspectorWindow> (*editor));
            return;
        case Kind::systemInformation:
            return replaceAndShow (systemInformationWindow, std::make_unique<SystemInformationWindow>());
    }
}

// Gives null until a kind has been opened for the first time. A closed window is still returned,
// because closing only hides it.
juce::DocumentWindow* DebugTools::getWindow (Kind kind) const
{
    switch (kind)
    {
        case Kind::pluginParameters:     return pluginParametersWindow.get();
        case Kind::publicParameterTree:  return publicParameterTreeWindow.get();
        case Kind::privateParameterTree: return privateParameterTreeWindow.get();
        case Kind::editorState:          return editorStateWindow.get();
        case Kind::profilerState:        return profilerStateWindow.get();
        case Kind::componentInspector:   return componentInspectorWindow.get();
        case Kind::systemInformation:    return systemInformationWindow.get();
    }
    // Reached only by a value outside the enumeration.
    return nullptr;
}

} // namespace Zel::DebugTool
