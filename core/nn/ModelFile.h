#pragma once
#include <cstddef>
#include <string>

#include <picojson.h>

namespace Tvk
{
/**
    Parses JSON text into a root object. A syntax error throws LoadError with
    picojson's message ("syntax error at line N near: ..."); a root that is not
    an object throws picojson's type-mismatch text.
*/
picojson::object parseModelJson (const char* text, std::size_t length);

/** Unwraps a model file (plain or tagged container) and parses its root object. */
picojson::object parseModelFile (const void* data, std::size_t length);
} // namespace Tvk
