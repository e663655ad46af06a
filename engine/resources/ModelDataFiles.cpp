/*
 * Loads whole files and JSON settings into memory and looks up a file by wildcard. The JSON reader
 * takes its bytes from the whole-file reader, lets the core unwrap them, then parses the result.
 * Both readers work in locals and hand over last, so a throw leaves the caller's output as it was.
 * The wildcard search instead clears its output first and leaves it empty when nothing is found.
 */
#include "engine/resources/ModelDataFiles.h"

#include <limits>
#include <stdexcept>

#include <juce_core/juce_core.h>

#include "lirava_core.h"
#include "util/RegularFileInputStream.h"

namespace Zel::SynthRT::Resource
{
void readWholeFile (std::vector<std::uint8_t>& bytes, const char* path)
{
    const std::string name = path != nullptr ? path : "";
    const auto text = juce::String::fromUTF8 (name.c_str());
    // A relative path resolves against the working directory, an absolute one stands as given.
    // Empty text needs its own case, because getChildFile would return the working directory
    // itself.
    const auto file = text.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (text);

    // Never a blocking open: a pipe in a voicebank folder would hold the loading thread for good.
    auto in = Utility::RegularFileInputStream::open (file);
    if (in == nullptr)
        throw std::length_error (Utility::isSomethingElseThanARegularFile (file) ? "The file '" + name + "' is not a regular file."
                                                                                 : "The file '" + name + "' was not found.");

    const auto size = in->getTotalLength();
    // The bound keeps the int casts below exact: 2147483647 bytes pass, one more is refused. A
    // negative length is refused too, before it could become a huge vector size.
    if (size < 0 || size > std::numeric_limits<std::int32_t>::max())
        throw std::length_error ("The file '" + name + "' is too large to load.");

    std::vector<std::uint8_t> buffer (static_cast<std::size_t> (size));
    if (size > 0 && in->read (buffer.data(), (int) size) != (int) size)
        throw std::length_error ("The file '" + name + "' could not be read.");
    bytes.swap (buffer);
}

void readJsonFile (picojson::object& out, const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    readWholeFile (bytes, path.c_str());

    // The core unwraps tagged containers and copies anything else; short files are parsed as they are.
    if (bytes.size() > 15)
    {
        const auto length = static_cast<int64_t> (bytes.size());
        std::vector<std::uint8_t> text (bytes.size());
        // The output buffer is as long as the input, and the result is the number of bytes to
        // keep: 80 from a 100-byte file shrinks text to 80.
        const auto used = Func_7b2b3a13 (bytes.data(), length, text.data(), static_cast<int64_t> (text.size()));
        if (used < 0)
            throw std::runtime_error ("Invalid json document.");
        text.resize (static_cast<std::size_t> (used));
        bytes.swap (text);
    }

    picojson::value root;
    std::string error;
    const char* first = reinterpret_cast<const char*> (bytes.data());
    // The bytes carry no terminating zero, so the end pointer is what stops the parser.
    picojson::parse (root, first, first + bytes.size(), &error);
    if (! error.empty())
        throw std::runtime_error (error);

    out = root.get<picojson::object>();
}

void findFirstFileWithExtension (std::string& out, const char* path, const char* pattern)
{
    out.clear();
    if (path == nullptr || pattern == nullptr || *path == 0)
        return;

    const juce::File start (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path)));
    // A path that is not an existing folder falls back to its parent, so voices/a.bin searches
    // voices.
    const auto folder = start.isDirectory() ? start : start.getParentDirectory();
    if (! folder.isDirectory())
        return;

    // The first match only.
    const juce::RangedDirectoryIterator files (folder, false, juce::String::fromUTF8 (pattern), juce::File::findFiles);
    // A default-constructed iterator marks the end, so this test must precede the dereference.
    if (files != juce::RangedDirectoryIterator())
        out = (*files).getFile().getFullPathName().toStdString();
}
} // namespace Zel::SynthRT::Resource
