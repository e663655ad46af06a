#pragma once
// Timbre model handles for the core tests: written at run time by the model
// writer, loaded through the C entry point, released by the handle's owner.
#include <memory>

#include <picojson.h>

#include "lirava_core.h"
#include "tools/modelwriter/TimbreModelWriter.h"

namespace TimbreTest
{
struct ModelDeleter
{
    void operator() (TvkTimbreModel* model) const noexcept { Func_2c6cd280 (model); }
};
using ModelPtr = std::unique_ptr<TvkTimbreModel, ModelDeleter>;

inline ModelPtr loadBytes (const Tvk::Writer::Bytes& file)
{
    return ModelPtr (Func_47a12a73 (file.data(), static_cast<std::int32_t> (file.size())));
}

inline ModelPtr load (const picojson::value& root, Tvk::Writer::ContainerKind kind = Tvk::Writer::ContainerKind::plain,
                      std::uint32_t seed = 5)
{
    return loadBytes (Tvk::Writer::modelFile (root, kind, seed));
}

inline ModelPtr load (const Tvk::Writer::TimbreModelSpec& spec,
                      Tvk::Writer::ContainerKind kind = Tvk::Writer::ContainerKind::plain)
{
    return load (Tvk::Writer::timbreModel (spec), kind);
}

inline TvkTimbreModelInfo info (const TvkTimbreModel* model)
{
    TvkTimbreModelInfo out {};
    Func_34c88d60 (model, &out);
    return out;
}
} // namespace TimbreTest
