#pragma once
#include <cstdint>
#include <map>
#include <string>

#include <picojson.h>

#include "core/nn/ModelConfig.h"

namespace Tvk::ModelSections
{
/** Name to id, in standard string order. */
using NameTable = std::map<std::string, std::int32_t>;

/** A deep copy of a section object, owned by the caller. */
using SectionCopy = picojson::object;

/** Singer table; empty when the object has none. */
NameTable readFirstIdTable (const picojson::object& model);

/** Whether the recurrent block section is present (of any JSON type). */
bool hasFirstOptional (const picojson::object& model);
SectionCopy copyFirstOptional (const picojson::object& model);
/** The header object inside the recurrent block section. */
SectionCopy copyFirstOptionalChild (const picojson::object& model);

/** Whether the phoneme encoder section is present. */
bool hasSecondOptional (const picojson::object& model);
SectionCopy copySecondOptional (const picojson::object& model);

/** The decoder section (required). */
SectionCopy copyNetwork (const picojson::object& model);

/** Phoneme table (required). */
NameTable readSecondIdTable (const picojson::object& model);

/** The configuration record (required). */
ModelConfig readConfig (const picojson::object& model);

/** One past the larger of floorId and the largest id: singers use floorId -1, phonemes 0. */
std::int32_t idCount (const NameTable& table, std::int32_t floorId);
} // namespace Tvk::ModelSections
