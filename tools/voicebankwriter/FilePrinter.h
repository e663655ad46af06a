#pragma once
#include <juce_core/juce_core.h>

#include <ostream>

namespace juce
{
/** Lets GoogleTest show files by path in failure messages. */
inline void PrintTo (const File& file, std::ostream* os)
{
    *os << file.getFullPathName();
}
} // namespace juce
