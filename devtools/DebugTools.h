#pragma once
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "devtools/ComponentInspector.h"
#include "devtools/DebugWindow.h"
#include "plugin/PluginProcessorDebugInterface.h"
#include "devtools/SystemInformation.h"
#include "devtools/ValueTreeInspector.h"

namespace Zel::DebugTool
{

/** JUCE's generic editor of the processor's host-visible parameters. */
class PluginParametersWindow : public DebugWindow
{
public:
    explicit PluginParametersWindow (juce::AudioProcessor& processor);
    ~PluginParametersWindow() override;

    juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::AudioProcessor& processor;
};

/** A value-tree inspector on one processor tree, titled with the tree's type. */
class ValueTreeInspectorWindow : public DebugWindow
{
public:
    explicit ValueTreeInspectorWindow (juce::ValueTree& tree);
    ~ValueTreeInspectorWindow() override;

    ValueTreeInspector& getInspector() noexcept { return *content; }

private:
    std::unique_ptr<ValueTreeInspector> content;
};

/** The component inspector on the plug-in's open editor. */
class ComponentInspectorWindow : public DebugWindow
{
public:
    explicit ComponentInspectorWindow (juce::Component& root);
    ~ComponentInspectorWindow() override;

    ComponentInspector& getInspector() noexcept { return *content; }

private:
    std::unique_ptr<ComponentInspector> content;
};

/** The developer system report. */
class SystemInformationWindow : public DebugWindow
{
public:
    SystemInformationWindow();
    ~SystemInformationWindow() override;

    SystemInformation& getContent() noexcept { return *content; }

private:
    std::unique_ptr<SystemInformation> content;
};

/** The hub of the developer windows of one processor: the "Debug Tools" submenu, and at most one
    window of each kind. Choosing an item always builds a fresh window in the middle of the screen
    and destroys the one before it, shown or hidden. */
class DebugTools : public std::enable_shared_from_this<DebugTools>
{
public:
    /** The window slots, one per item of the submenu, in its order. */
    enum class Kind
    {
        pluginParameters,
        publicParameterTree,
        privateParameterTree,
        editorState,
        profilerState,
        componentInspector,
        systemInformation
    };

    explicit DebugTools (std::weak_ptr<PluginProcessorDebugInterface> debugInterface);
    ~DebugTools();

    /** The seven items; their actions hold the hub weakly and do nothing once it is gone. */
    juce::PopupMenu createMenu();

    /** The action of one item; nothing when the processor's interface has expired, and the
        component inspector only while the processor has an active editor. */
    void open (Kind kind);

    std::shared_ptr<PluginProcessorDebugInterface> getInterface() const { return debugInterface.lock(); }
    juce::DocumentWindow* getWindow (Kind kind) const;

private:
    std::weak_ptr<PluginProcessorDebugInterface> debugInterface;
    std::unique_ptr<PluginParametersWindow> pluginParametersWindow;
    std::unique_ptr<ValueTreeInspectorWindow> publicParameterTreeWindow;
    std::unique_ptr<ValueTreeInspectorWindow> privateParameterTreeWindow;
    std::unique_ptr<ValueTreeInspectorWindow> editorStateWindow;
    std::unique_ptr<ValueTreeInspectorWindow> profilerStateWindow;
    std::unique_ptr<ComponentInspectorWindow> componentInspectorWindow;
    std::unique_ptr<SystemInformationWindow> systemInformationWindow;

    JUCE_DECLARE_NON_COPYABLE (DebugTools)
};

} // namespace Zel::DebugTool
