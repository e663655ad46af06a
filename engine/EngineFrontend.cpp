#include "engine/EngineFrontend.h"
#include "plugin/PluginProcessor.h"
#include "plugin/MidiCommandQueue.h"
#include "plugin/ParameterIds.h"
#include <cmath>

namespace Zel::lrva
{

EngineFrontend::EngineFrontend (AudioPluginAudioProcessor& p)
    : processor (p)
{
    // Looked up once: building the key text on the audio thread would allocate.
    const auto& controls = processor.getMidiControlMap();
    if (const auto found = controls.find ("dummy"); found != controls.end())
        dummyControl = &found->second;
    startTimer (20);
}

EngineFrontend::~EngineFrontend()
{
    stopTimer();
    identifierMap.clear();
}

void EngineFrontend::mapParameter (const juce::Identifier& engineId, const juce::Identifier& pluginId)
{
    auto& mapping = identifierMap[engineId.toString()];
    mapping = {};
    mapping.pluginId = pluginId.toString();

    for (auto* state : { &processor.getParameters(), &processor.getPrivateParameters() })
    {
        if (auto* parameter = state->getParameter (mapping.pluginId))
        {
            mapping.parameter = parameter;
            mapping.rawValue = state->getRawParameterValue (mapping.pluginId);
            mapping.isPublic = state == &processor.getParameters();
            break;
        }
    }
}

juce::String EngineFrontend::getMappedParameterId (const juce::Identifier& engineId) const
{
    return identifierMap.at (engineId.toString()).pluginId;
}

bool EngineFrontend::isSynthesisAllowed() const
{
    return processor.getAvailabilityBits().allowsSynthesis();
}

bool EngineFrontend::isParameterAvailable (const juce::Identifier& engineId) const
{
    const auto found = identifierMap.find (engineId.toString());
    return found != identifierMap.end() && found->second.parameter != nullptr;
}

float EngineFrontend::getParameterValue (const juce::Identifier& engineId, float fallback) const
{
    // An identifier outside the map gets the fallback: the audio thread must never see an exception.
    const auto found = identifierMap.find (engineId.toString());
    if (found == identifierMap.end() || found->second.rawValue == nullptr)
        return fallback;

    const auto& mapping = found->second;

    if (engineId == SynthRTEngine::ParameterID::Tuning)
        return 440.0f * std::pow (2.0f, mapping.rawValue->load() / 1200.0f);

    const auto& controls = processor.getMidiControlMap();
    const auto own = controls.find (engineId.toString());
    const MidiControlState* control = own != controls.end() ? &own->second : dummyControl;

    if (control != nullptr && control->active.load() && mapping.isPublic)
        return mapping.parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) control->value.load() / 127.0f));

    return mapping.rawValue->load();
}

void EngineFrontend::setLatencySamples (int samples)
{
    // Inside the audio block the host is told later, from the message thread.
    if (processor.getEngine().audioThreadId.load() == juce::Thread::getCurrentThreadId())
    {
        pendingLatency.store (samples);
        return;
    }

    pendingLatency.store (-1);
    if (samples != processor.getLatencySamples())
        processor.setLatencySamples (samples);
}

void EngineFrontend::deliverPendingLatency()
{
    const int samples = pendingLatency.exchange (-1);
    if (samples >= 0 && samples != processor.getLatencySamples())
        processor.setLatencySamples (samples);
}

void EngineFrontend::notifyRenderResourceForMessageThreadIsChanged()
{
    if (processor.getEngine().messageThreadResourceHasData())
        postFooterUpdate (false, true);
}

void EngineFrontend::notifyRenderResourceRequestWillGenerateData()
{
    postFooterUpdate (true, false);
}

void EngineFrontend::suspendProcessing (bool shouldSuspend)
{
    processor.suspendProcessing (shouldSuspend);
    processor.getMidiCommandQueue().queueNoteCleanUp();
}

void EngineFrontend::postFooterUpdate (bool generating, bool ready)
{
    juce::Component::SafePointer<juce::Component> alive (&processor.getLifetimeToken());
    auto* owner = &processor;
    juce::MessageManager::callAsync ([alive, owner, generating, ready]
    {
        if (alive != nullptr)
            owner->updateFooterFromEngine (generating, ready);
    });
}

} // namespace Zel::lrva
