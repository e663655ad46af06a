#pragma once
// Timbre models with an analysis side for the resynthesis engine, of the
// vocoder kind and the spectral kind, and its records with their defaults.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/render/RenderEngine.h"
#include "core/render/TimbreModel.h"
#include "lirava_core.h"
#include "tests/core/RenderEngineFixtures.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace ResynthesisFixtures
{
using namespace RenderFixtures;

/** Shape of the analysis side of a test model. */
struct AnalysisShape
{
    std::int32_t bands = 20;
    std::int32_t stack = 2;
    std::string mode = "causal";
    std::vector<std::int32_t> dilations { 1, 2 };
    std::int32_t kernel = 2;
    std::int32_t hop = 160;
    float rate = 32000.0f;
};

/** A kind-1 timbre model with an analysis mel setting, bounds and network. */
inline std::unique_ptr<Tvk::TimbreModel> resynthesisModel (const AnalysisShape& s = {})
{
    auto m = kindOneModel();
    m->config.hopSize = s.hop;
    m->config.sampleRate = s.rate;
    m->config.spareIntB = s.stack; // frames stacked into one analysis-network input
    auto mel = Tvk::MelConfig::defaults();
    mel.bandCount = s.bands;
    mel.hop = s.hop;
    mel.sampleRate = s.rate;
    mel.maxFrequency = 8000.0f;
    m->analysisMel = mel;
    m->analysisVectorFirst.assign (static_cast<std::size_t> (s.bands), -100.0f);
    m->analysisVectorSecond.assign (static_cast<std::size_t> (s.bands), 0.0f);
    Tvk::Writer::NetworkSpec net;
    net.mode = s.mode;
    net.inputGroupWidths = { s.bands * s.stack };
    net.inputTaps = 1;
    net.kernelSize = s.kernel;
    net.dilations = s.dilations;
    net.headWidths = { 12 };
    net.outputActivation = "tanh";
    net.seed = 31;
    Tvk::Network::load (m->analysisNetwork, Tvk::Writer::networkSection (net), m->arena, false);
    return m;
}

struct ResynthesisDeleter
{
    void operator() (TvkResynthesisEngine* e) const noexcept { Func_dfd72123 (e); }
};
using ResynthesisPtr = std::unique_ptr<TvkResynthesisEngine, ResynthesisDeleter>;

inline TvkResynthesisParams params (const Tvk_VocoderHandle* vocoder)
{
    TvkResynthesisParams p {};
    p.f0Min = 40.0f;
    p.f0Max = 800.0f;
    p.f0Model = nullptr;
    p.vocoder = const_cast<Tvk_VocoderHandle*> (vocoder);
    return p;
}

inline TvkResynthesisControl controlRecord()
{
    TvkResynthesisControl c {};
    c.blendSinger = -1;
    c.followInputPitch = 1;
    c.voicingThreshold = 0.5f;
    c.voicingMode = -1;
    c.inputGain = 1.0f;
    return c;
}

/** A kind-0 model (flat envelope, every harmonic sounds) with the analysis side of the test models. */
inline std::unique_ptr<Tvk::TimbreModel> spectralResynthesisModel (const KindZeroShape& shape = {})
{
    auto m = kindZeroModel (shape);
    const auto analysis = resynthesisModel();
    m->analysisMel = analysis->analysisMel;
    m->analysisVectorFirst = analysis->analysisVectorFirst;
    m->analysisVectorSecond = analysis->analysisVectorSecond;
    m->config.spareIntB = analysis->config.spareIntB;
    Tvk::Writer::NetworkSpec net;
    net.inputGroupWidths = { 20 * 2 };
    net.inputTaps = 1;
    net.kernelSize = 2;
    net.dilations = { 1, 2 };
    net.headWidths = { Tvk::RenderEngine::featureCount (*m) };
    net.outputActivation = "tanh";
    net.seed = 41;
    Tvk::Network::load (m->analysisNetwork, Tvk::Writer::networkSection (net), m->arena, false);
    return m;
}
} // namespace ResynthesisFixtures
