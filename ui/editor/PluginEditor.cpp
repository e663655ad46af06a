#include "ui/editor/PluginEditor.h"

#include <juce_analytics/juce_analytics.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "ui/editor/EditorMain.h"
#include "ui/kit/PollWhileShowing.h"
#include "devtools/TransportEmulator.h"
#include "ui/editor/StandaloneWrapperMenuBarModel.h"
#include "ui/editor/ViewFrameScalingDelegate.h"

namespace
{
constexpr const char* pluginVersion = "1.2.5";
constexpr int closeWindowEventType = 2;

/** Where the timecode goes in the standalone window, in design pixels: in the header band, between
    the product logo and the settings button, wide enough for the whole transport text. */
const juce::Rectangle<int> standaloneTimecodeBounds { 188, 12, 420, 28 };

/** The fields the timecode shows; the rest (the host's clock, loop points) change its text not. */
juce::AudioPlayHead::PositionInfo shownFieldsOf (const juce::AudioPlayHead::PositionInfo& position)
{
    juce::AudioPlayHead::PositionInfo shown;
    shown.setBpm (position.getBpm());
    shown.setTimeSignature (position.getTimeSignature());
    shown.setTimeInSeconds (position.getTimeInSeconds());
    shown.setPpqPosition (position.getPpqPosition());
    shown.setIsPlaying (position.getIsPlaying());
    shown.setIsRecording (position.getIsRecording());
    return shown;
}
} // namespace

//==============================================================================
juce::Point<int> AudioPluginAudioProcessorEditor::getEditorSizeForScale (double ratio)
{
    const auto s = (float) ratio;
    return { (int) ((float) designWidth * s), (int) ((float) designHeight * s) };
}

AudioPluginAudioProcessorEditor::ContentPlacement AudioPluginAudioProcessorEditor::getContentPlacement (int editorWidth, int editorHeight)
{
    ContentPlacement placement;
    const auto w = (float) editorWidth, h = (float) editorHeight;
    const auto s = juce::jmin (w / (float) designWidth, h / (float) designHeight);

    placement.scale = s;
    if (s > 0.0f)
    {
        placement.x = (int) (((w - (float) designWidth * s) * 0.5f) / s);
        placement.y = (int) (((h - (float) designHeight * s) * 0.5f) / s);
    }
    placement.writtenRatio = (double) editorWidth / (double) designWidth;
    return placement;
}

juce::StringPairArray AudioPluginAudioProcessorEditor::makeCloseWindowParameters (const juce::Component& editor)
{
    juce::StringPairArray parameters;
    parameters.set ("version", pluginVersion);

    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (editor.getScreenBounds());
    parameters.set ("screen_width", display != nullptr ? juce::String (display->totalArea.getWidth()) : "0");
    parameters.set ("screen_height", display != nullptr ? juce::String (display->totalArea.getHeight()) : "0");
    parameters.set ("screen_dpi", display != nullptr ? juce::String (display->dpi, 0) : "0");
    parameters.set ("screen_scale", juce::String (display != nullptr ? display->scale : 0.0, 2));

    parameters.set ("window_width", juce::String (editor.getWidth()));
    parameters.set ("window_height", juce::String (editor.getHeight()));
    parameters.set ("window_scale", juce::String ((double) editor.getDesktopScaleFactor(), 2));
    return parameters;
}

//==============================================================================
AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p)
    : juce::AudioProcessorEditor (p), pluginProcessor (p), editorState (p.getEditorState())
{
    setOpaque (true); // paint() fills the margins around the scaled canvas too
    lookAndFeel = std::make_unique<Zel::lrva::LiravaLook>();
    setLookAndFeel (lookAndFeel.get());

    viewFrameScalingDelegate = std::make_unique<Zel::lrva::ViewFrameScalingDelegate> (scaleValue);

    mainContent = std::make_unique<Zel::lrva::EditorMain> (pluginProcessor, editorState);
    addAndMakeVisible (*mainContent);

    timecodeDisplay = std::make_unique<Zel::Utility::TimecodeDisplay>();
    mainContent->addAndMakeVisible (*timecodeDisplay);

    setResizable (true, false);
    constrainer = std::make_unique<juce::ComponentBoundsConstrainer>();
    constrainer->setFixedAspectRatio ((double) designWidth / (double) designHeight);
    constrainer->setSizeLimits (minimumWidth, minimumHeight, maximumWidth, maximumHeight);
    setConstrainer (constrainer.get());

    // Set before listening: a change message still pending from here would undo a size the host
    // gives the editor before the message loop next runs.
    scaleValue = editorState.getProperty (Zel::lrva::Editor::MainContentScaleRatio, 1.0);
    scaleValue.addListener (this);
    applyScale();

    editorState.addListener (this);
    frameTick = std::make_unique<Zel::lrva::PollWhileShowing> (*this, [this] { timerCallback(); });
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    frameTick.reset();
    pluginProcessor.editorShowsPosition.store (false);
    editorState.removeListener (this);
    scaleValue.removeListener (this);

    auto* window = pluginProcessor.wrapperType == juce::AudioProcessor::wrapperType_Standalone ? findStandaloneWindow() : nullptr;
    if (window == nullptr)
        window = menuBarWindow.getComponent();

    if (window != nullptr)
    {
        // The window outlives this editor: it keeps neither the menu bar nor the look.
        if (auto* bar = dynamic_cast<juce::MenuBarComponent*> (window->getMenuBarComponent());
            bar != nullptr && menuBarModel != nullptr && bar->getModel() == menuBarModel.get())
            window->setMenuBar (nullptr);

        if (&window->getLookAndFeel() == lookAndFeel.get())
            window->setLookAndFeel (nullptr);
    }

    // On the writer's thread: the host's thread closing the editor never waits for the disk.
    if (shown)
        pluginProcessor.saveEditorStateFileLater();

    if (! pluginProcessor.getAnalyticsContext().countingDisabled.load())
        logCloseWindow();

    setLookAndFeel (nullptr);
    closeOwnMenusAndModalComponents();
    setConstrainer (nullptr);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::parentHierarchyChanged()
{
    noteIfShowing();

    if (pluginProcessor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;

    auto* window = findStandaloneWindow();
    if (window == nullptr)
        return;

    window->setLookAndFeel (lookAndFeel.get());

    if (window->getMenuBarComponent() == nullptr)
    {
        menuBarModel = std::make_unique<StandaloneWrapperMenuBarModel> (*this);
        window->setMenuBar (menuBarModel.get());
        menuBarWindow = window;
    }

    if (mainContent != nullptr)
    {
        timecodeDisplay->setBounds (standaloneTimecodeBounds);
        applyScale();
        timerCallback();
    }
}

void AudioPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void AudioPluginAudioProcessorEditor::paintOverChildren (juce::Graphics&)
{
    // A host that maps its own window around the editor tells it nothing, but the editor paints.
    noteIfShowing();
}

void AudioPluginAudioProcessorEditor::resized()
{
    if (mainContent == nullptr)
        return;

    mainContent->setTransform ({});
    mainContent->setBounds (0, 0, designWidth, designHeight);

    const auto placement = getContentPlacement (getWidth(), getHeight());
    mainContent->setTransform (juce::AffineTransform::scale (placement.scale));
    mainContent->setBounds (placement.x, placement.y, designWidth, designHeight);

    editorState.setPropertyExcludingListener (this, Zel::lrva::Editor::MainContentScaleRatio, placement.writtenRatio, nullptr);
}

void AudioPluginAudioProcessorEditor::visibilityChanged()
{
    noteIfShowing();
}

juce::MenuBarModel* AudioPluginAudioProcessorEditor::getMenuBarModel() const noexcept
{
    return menuBarModel.get();
}

//==============================================================================
void AudioPluginAudioProcessorEditor::valueChanged (juce::Value& value)
{
    if (value.refersToSameSourceAs (scaleValue) && mainContent != nullptr)
        applyScale();
}

void AudioPluginAudioProcessorEditor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == editorState && property == Zel::lrva::Editor::MainContentScaleRatio)
        scaleValue = tree.getProperty (property);
}

void AudioPluginAudioProcessorEditor::timerCallback()
{
    // Hosts show the editor in ways that reach it through no callback of its own (a parent made visible).
    noteIfShowing();

    // The timecode shows the emulated transport: the standalone player's own position is no
    // transport (it counts on while stopped, a clock that would repaint on every frame). In a
    // host it has no size.
    const bool showTimecode = ! timecodeDisplay->getBounds().isEmpty()
                              && pluginProcessor.getTransportEmulator().active.load();
    if (timecodeDisplay->isVisible() != showTimecode)
        timecodeDisplay->setVisible (showTimecode);
    pluginProcessor.editorShowsPosition.store (showTimecode);
    if (! showTimecode)
        return;

    juce::AudioPlayHead::PositionInfo position;
    {
        const juce::SpinLock::ScopedLockType lock (pluginProcessor.positionInfoLock);
        position = pluginProcessor.lastPositionInfo;
    }

    if (shownPosition == shownFieldsOf (position))
        return;

    shownPosition = shownFieldsOf (position);
    timecodeDisplay->formatTransportText (position);
}

//==============================================================================
void AudioPluginAudioProcessorEditor::applyScale()
{
    const auto size = getEditorSizeForScale ((double) scaleValue.getValue());
    setBounds (getX(), getY(), size.x, size.y);
}

void AudioPluginAudioProcessorEditor::noteIfShowing()
{
    if (! shown && isShowing())
        shown = true;
}

juce::DocumentWindow* AudioPluginAudioProcessorEditor::findStandaloneWindow() const
{
    return findParentComponentOfClass<juce::StandaloneFilterWindow>();
}

void AudioPluginAudioProcessorEditor::logCloseWindow()
{
    auto parameters = makeCloseWindowParameters (*this);
    pluginProcessor.getAnalyticsContext().addSessionParameters (parameters);
    juce::Analytics::getInstance()->logEvent ("close_window", parameters, closeWindowEventType);
}

void AudioPluginAudioProcessorEditor::closeOwnMenusAndModalComponents()
{
    // Only this editor's: components inside it, and the pop-up menus drawn with its own look (those of
    // its controls and of the menu bar it installed). Other instances and the host keep theirs.
    auto* manager = juce::ModalComponentManager::getInstanceWithoutCreating();
    if (manager == nullptr)
        return;

    juce::Array<juce::Component::SafePointer<juce::Component>> own;
    for (int i = manager->getNumModalComponents(); --i >= 0;)
        if (auto* modal = manager->getModalComponent (i))
            if (modal == this || isParentOf (modal) || &modal->getLookAndFeel() == lookAndFeel.get())
                own.add (modal);

    for (auto& modal : own)
    {
        if (modal == nullptr)
            continue;

        if (! isParentOf (modal))
            modal->setLookAndFeel (nullptr);

        modal->exitModalState (0);
    }
}
