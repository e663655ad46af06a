#pragma once
#include <memory>

#include <picojson.h>

#include "engine/BuildStop.h"
#include "engine/RenderResource.h"

namespace Zel::SynthRT::Resource
{
/** The configuration a model configuration object names (fills from the keys present; absent integers are 0). */
ModelDataConfig configFromObject (const juce::DynamicObject& object);

/** The configuration a JSON configuration file's members name (picojson's type-mismatch error on a wrong type). */
ModelDataConfig configFromJson (const picojson::object& members);

/** The configuration of the model-file route: sourcePath is a timbre model, its pitch and timing models lie beside it. */
ModelDataConfig configFromTimbreModelFile (const std::string& sourcePath);

/**
    Loads the models a voicebank selection names through the given core, in the
    fixed order timing, pitch, pitch generator, timbre, vocoder, rendering
    engine, decoder groups. Never returns null; a model the core refuses leaves
    the data incomplete without an error. Throws on unreadable files, a bad
    configuration, or a model whose frames do not fit the audio path; the
    handles made so far are released first. Between the models it asks
    shouldStop and throws BuildStopped once it answers true.
*/
std::unique_ptr<ModelData> loadModelData (const VoicebankSelection& selection, const ICoreModelCalls& core,
                                          const StopCheck& shouldStop = {});
std::unique_ptr<ModelData> loadModelData (const VoicebankSelection& selection);
} // namespace Zel::SynthRT::Resource
