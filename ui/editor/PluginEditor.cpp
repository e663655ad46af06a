#include "ui/editor/PluginEditor.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"

AudioPluginAudioProcessorEditor::AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), editorState (p.getEditorState())
{
    scaleFollower.referTo (scale);
    setLookAndFeel (&look);

    addAndMakeVisible (timecodeDisplay);

    setResizable (true, false);
    constrainer.setFixedAspectRatio ((double) baseWidth / (double) baseHeight);
    constrainer.setSizeLimits (546, 464, 936, 796);
    setConstrainer (&constrainer);

    scale.addListener (this);
    scale = editorState.getProperty (Zel::lrva::Editor::MainContentScaleRatio, 1.0);
    applyScale();

    editorState.addListener (this);
    startTimer (16);
}

AudioPluginAudioProcessorEditor::~AudioPluginAudioProcessorEditor()
{
    stopTimer();
    editorState.removeListener (this);
    scale.removeListener (this);
    setLookAndFeel (nullptr);

    if (wasShown)
        processor.saveEditorStateFile();
}

void AudioPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void AudioPluginAudioProcessorEditor::resized()
{
    timecodeDisplay.setBounds (getLocalBounds().removeFromBottom (24).reduced (8, 0));
}

void AudioPluginAudioProcessorEditor::visibilityChanged()
{
    noteIfShowing();
}

void AudioPluginAudioProcessorEditor::noteIfShowing()
{
    if (! wasShown && isShowing())
        wasShown = true;
}

void AudioPluginAudioProcessorEditor::applyScale()
{
    const auto ratio = (float) (double) scale.getValue();
    if (! (ratio > 0.0f))
        return;

    setSize ((int) ((float) baseWidth * ratio), (int) ((float) baseHeight * ratio));
}

void AudioPluginAudioProcessorEditor::valueChanged (juce::Value&)
{
    applyScale();
}

void AudioPluginAudioProcessorEditor::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (property == Zel::lrva::Editor::MainContentScaleRatio)
        scale = editorState.getProperty (property);
}

void AudioPluginAudioProcessorEditor::timerCallback()
{
    noteIfShowing();

    juce::AudioPlayHead::PositionInfo position;
    {
        const juce::SpinLock::ScopedLockType lock (processor.positionInfoLock);
        position = processor.lastPositionInfo;
    }

    timecodeDisplay.formatTransportText (position);
}
