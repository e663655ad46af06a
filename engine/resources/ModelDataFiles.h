#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

namespace Zel::SynthRT::Resource
{
/**
    Fills bytes with the whole file. A file that cannot be opened, or one too
    large for a 32-bit size, throws std::length_error; an empty file gives an
    empty vector.
*/
void readWholeFile (std::vector<std::uint8_t>& bytes, const char* path);

/**
    Reads a JSON configuration file, plain or inside a model-file container
    (unwrapped when it has more than 15 bytes and starts with a container tag),
    and returns the members of its top-level object. Throws the read error,
    picojson's syntax error ("syntax error at line N near: ...") or its
    type-mismatch error when the top level is not an object; never fills out
    partly.
*/
void readJsonFile (picojson::object& out, const std::string& path);

/**
    The full path of the first file (not folder, not recursive) matching the
    wildcard pattern in path, or in the folder holding path when path is not a
    folder; empty when there is none. Never fails.
*/
void findFirstFileWithExtension (std::string& out, const char* path, const char* pattern);
} // namespace Zel::SynthRT::Resource
