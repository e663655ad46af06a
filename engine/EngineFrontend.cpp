#include "engine/EngineFrontend.h"
#include "engine/MidiCommandQueue.h"
#include "engine/ParameterIds.h"
#include "voicebank/LoadingService.h"
#include <cmath>

namespace Zel::lrva
{

EngineFrontend::EngineFrontend (IEngineFrontendHost& p)
    : processor (p)
{
    // Looked up once: building the key text on the audio thread would allocate.
    const auto& controls = processor.getMidiControlMap();
    dummyControl = controls.find ("dummy");
    mappings.reserve (maximumMappings);
}

EngineFrontend::~EngineFrontend()
{
    styleChoice.reset();
    identifierMap.clear();
}

void EngineFrontend::setupParameterAttachments()
{
    auto* parameter = processor.getParameters().getParameter (ParamID::SingingStyle.toString());
    if (parameter == nullptr)
        return;

    styleChoice = std::make_unique<RealtimeChoiceBinding> (*parameter, parameter->getNumSteps(),
                                                           [this] (int index) { selectStyleIndex (index); });
    // The parameter's value at start is no choice of anyone's: only a change waits for its voicebank.
    pendingStyleIndex = -1;
}

bool EngineFrontend::pollWithEngineTimer()
{
    const auto latency = deliverPendingLatency();
    const auto style = styleChoice != nullptr && styleChoice->update();
    if (! style)
        selectWaitingStyle();
    return latency || style;
}

void EngineFrontend::selectWaitingStyle()
{
    // A style chosen before the scan had found the chosen voicebank (a host restores a project's
    // state as soon as it makes the instance) is chosen once it has, not dropped.
    if (pendingStyleIndex >= 0)
        selectStyleIndex (pendingStyleIndex);
}

void EngineFrontend::selectStyleIndex (int index)
{
    pendingStyleIndex = -1;
    auto service = processor.getLoadingService();
    if (index < 0)
        return;
    if (service == nullptr)
    {
        pendingStyleIndex = index;
        return;
    }

    const auto voicebank = processor.getSelectedVoicebankGuid().toString();
    juce::String style;
    {
        auto& store = service->getProcessor();
        const std::lock_guard<std::mutex> lock (store.storeMutex);
        const auto found = store.scanResults->voiceBankByGuid.find (voicebank);
        if (found == store.scanResults->voiceBankByGuid.end() || found->second == nullptr)
        {
            pendingStyleIndex = index;
            return;
        }
        const auto& styles = found->second->styleGuidByIndex;
        auto entry = styles.find (index);
        if (entry == styles.end())
            entry = styles.find ((int) styles.size() - 1);
        if (entry == styles.end())
            return;
        style = entry->second;
    }

    // Outside the store's lock: the chosen style starts a load, which reads the store again.
    processor.getSelectedSingerStyleGuid() = style;
}

void EngineFrontend::mapParameter (const juce::Identifier& engineId, const juce::Identifier& pluginId)
{
    const auto key = engineId.toString();
    auto found = identifierMap.find (key);
    if (found == identifierMap.end())
    {
        jassert (mappings.size() < maximumMappings);
        if (mappings.size() >= maximumMappings)
            return;
        found = identifierMap.emplace (key, (int) mappings.size()).first;
        mappings.emplace_back();
    }

    auto& mapping = mappings[(size_t) found->second];
    mapping = {};
    mapping.pluginId = pluginId.toString();
    mapping.deliversHz = engineId == SynthRTEngine::ParameterID::Tuning;

    const auto& controls = processor.getMidiControlMap();
    const auto* own = controls.find (key);
    mapping.control = own != nullptr ? own : dummyControl;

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
    return mappings[(size_t) identifierMap.at (engineId.toString())].pluginId;
}

bool EngineFrontend::isSynthesisAllowed() const
{
    return processor.allowsSynthesis();
}

bool EngineFrontend::isParameterAvailable (const juce::Identifier& engineId) const
{
    const auto handle = resolveParameter (engineId);
    return handle.isValid() && mappings[(size_t) handle.index].parameter != nullptr;
}

ParameterHandle EngineFrontend::resolveParameter (const juce::Identifier& engineId) const
{
    const auto found = identifierMap.find (engineId.toString());
    return found != identifierMap.end() ? ParameterHandle { found->second } : ParameterHandle {};
}

float EngineFrontend::getParameterValue (const juce::Identifier& engineId, float fallback) const
{
    // An identifier outside the map gets the fallback: the audio thread must never see an exception.
    return parameterValue (resolveParameter (engineId), fallback);
}

float EngineFrontend::parameterValue (ParameterHandle handle, float fallback) const noexcept
{
    if (! handle.isValid() || (size_t) handle.index >= mappings.size())
        return fallback;

    const auto& mapping = mappings[(size_t) handle.index];
    if (mapping.rawValue == nullptr)
        return fallback;

    // A host may automate NaN or infinity: the voice then hears the parameter's default instead.
    auto raw = mapping.rawValue->load();
    if (! std::isfinite (raw))
        raw = mapping.parameter != nullptr ? mapping.parameter->convertFrom0to1 (mapping.parameter->getDefaultValue()) : fallback;

    if (mapping.deliversHz)
        return 440.0f * std::pow (2.0f, raw / 1200.0f);

    const auto* control = mapping.control;
    if (control != nullptr && control->text.isNotEmpty() && control->active.load() && mapping.isPublic)
        return mapping.parameter->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) control->value.load() / 127.0f));

    return raw;
}

std::atomic<float>* EngineFrontend::getRawParameterValue (const juce::Identifier& engineId) const
{
    const auto handle = resolveParameter (engineId);
    return handle.isValid() ? mappings[(size_t) handle.index].rawValue : nullptr;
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
    if (samples != processor.getReportedLatencySamples())
        processor.reportLatencySamples (samples);
}

bool EngineFrontend::deliverPendingLatency()
{
    const int samples = pendingLatency.exchange (-1);
    if (samples >= 0 && samples != processor.getReportedLatencySamples())
        processor.reportLatencySamples (samples);
    return samples >= 0;
}

void EngineFrontend::notifyRenderResourceForMessageThreadIsChanged()
{
    auto& engine = processor.getEngine();
    juce::String voice;
    {
        const std::lock_guard<std::recursive_timed_mutex> guard (engine.getLock());
        postFooterUpdate (false, engine.messageThreadResourceHasData());

        const auto resource = engine.getMessageThreadResource();
        if (resource != nullptr && resource->modelData != nullptr)
            voice = resource->modelData->voicebankIdentifier;
    }

    // Outside the engine lock: a new voice logs an event.
    processor.engineVoiceChanged (voice);
}

void EngineFrontend::notifyRenderResourceRequestWillGenerateData()
{
    postFooterUpdate (true, false);
}

void EngineFrontend::suspendProcessing (bool shouldSuspend)
{
    processor.suspendAudioProcessing (shouldSuspend);
    processor.getMidiCommandQueue().queueNoteCleanUp();
}

void EngineFrontend::postFooterUpdate (bool generating, bool ready)
{
    // Called from the build and scan threads: the weak token is safe to copy there.
    auto* owner = &processor;
    juce::MessageManager::callAsync ([alive = processor.getLifetimeToken(), owner, generating, ready]
    {
        if (! alive.expired())
            owner->updateFooterFromEngine (generating, ready);
    });
}

} // namespace Zel::lrva
