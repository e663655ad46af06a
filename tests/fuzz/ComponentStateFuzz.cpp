// libFuzzer target over a VST3 component state as a host hands it over: the bytes go through
// IComponent::setState of the plug-in's VST3 component (JUCE's VST3 client, as the build compiles
// it, with the plug-in behind it), so JUCE's private-data trailer is split off before the plug-in's
// own restore sees the rest. Any input must leave a working component: no crash, leak or undefined
// behaviour, and the state it then saves must load again.
//
// With LIRAVA_FUZZ_SEED_DIR set, the target writes into that folder the state a fresh component
// saves and that state with damaged trailers, then exits.
#include "FuzzScratch.h"

#include <juce_core/juce_core.h>

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

using namespace Steinberg;

extern "C" bool ModuleEntry (void*);
extern "C" IPluginFactory* PLUGIN_API GetPluginFactory();

namespace
{
/** A host's memory stream over one block of bytes, with its size known (as JUCE's hosting and most
    hosts hand them over) or, for inputs whose first byte is odd, a stream that only reads. */
class HostStream final : public IBStream, public ISizeableStream
{
public:
    explicit HostStream (bool sizeKnownIn) : sizeKnown (sizeKnownIn) {}

    std::vector<std::uint8_t> bytes;
    bool sizeKnown;

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, IBStream_iid) || FUnknownPrivate::iidEqual (iid, FUnknown_iid))
        {
            addRef();
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }
        if (sizeKnown && FUnknownPrivate::iidEqual (iid, ISizeableStream_iid))
        {
            addRef();
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on the stack of the one call that uses it.
    uint32 PLUGIN_API addRef() override { return (uint32) ++references; }
    uint32 PLUGIN_API release() override { return (uint32) --references; }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto n = (int32) std::min<std::int64_t> (std::max<int32> (numBytes, 0), (std::int64_t) bytes.size() - position);
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        const auto* from = static_cast<const std::uint8_t*> (buffer);
        if ((size_t) position + (size_t) numBytes > bytes.size())
            bytes.resize ((size_t) position + (size_t) numBytes);
        std::memcpy (bytes.data() + position, from, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        if (pos < -base || pos > (int64) bytes.size() - base)
            return kInvalidArgument;
        position = base + pos;
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = position;
        return kResultTrue;
    }

    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultTrue;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        bytes.resize ((size_t) std::max<int64> (size, 0));
        return kResultTrue;
    }

private:
    int64 position = 0;
    std::atomic<int> references { 1 };
};

LiravaFuzz::QuietLogger logger;
Vst::IComponent* component = nullptr;

Vst::IComponent* createComponent()
{
    if (! ModuleEntry (nullptr))
        return nullptr;

    auto* factory = GetPluginFactory();
    if (factory == nullptr)
        return nullptr;

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;

        void* created = nullptr;
        if (factory->createInstance (info.cid, Vst::IComponent_iid, &created) != kResultOk || created == nullptr)
            return nullptr;

        auto* c = static_cast<Vst::IComponent*> (created);
        c->initialize (nullptr);
        return c;
    }
    return nullptr;
}

std::vector<std::uint8_t> savedState()
{
    HostStream saved (true);
    component->getState (&saved);
    return saved.bytes;
}

void restore (const std::uint8_t* data, size_t size, bool sizeKnown)
{
    HostStream stream (sizeKnown);
    stream.bytes.assign (data, data + size);
    component->setState (&stream);
}

/** The saved state with its trailer's size field replaced, and the trailer with nothing before it. */
void writeSeeds (const juce::File& folder)
{
    folder.createDirectory();
    const auto fresh = savedState();
    const auto write = [&] (const char* name, const std::vector<std::uint8_t>& bytes)
    { folder.getChildFile (name).replaceWithData (bytes.data(), bytes.size()); };
    write ("fresh.vst3state", fresh);

    constexpr size_t marker = 15, field = 8;
    if (fresh.size() < marker + field)
        return;

    const auto withSize = [&] (std::uint64_t size)
    {
        auto bytes = fresh;
        for (size_t i = 0; i < field; ++i)
            bytes[fresh.size() - marker - field + i] = (std::uint8_t) (size >> (8 * i));
        return bytes;
    };
    write ("size-int32-max.vst3state", withSize (0x7fffffffu));
    write ("size-int64-max.vst3state", withSize ((std::uint64_t) std::numeric_limits<std::int64_t>::max()));
    write ("size-minus-one.vst3state", withSize (~std::uint64_t {}));
    write ("size-zero.vst3state", withSize (0));
    write ("size-whole-state.vst3state", withSize (fresh.size() - marker - field));
    write ("size-one-thousand.vst3state", withSize (1000));

    const std::vector<std::uint8_t> trailerOnly (fresh.end() - (std::ptrdiff_t) (marker + field), fresh.end());
    write ("trailer-only.vst3state", trailerOnly);
    write ("marker-only.vst3state", std::vector<std::uint8_t> (fresh.end() - (std::ptrdiff_t) marker, fresh.end()));

    auto emptyObject = std::vector<std::uint8_t> { '{', '}' };
    const auto bigSize = withSize (0x7fffffffu);
    emptyObject.insert (emptyObject.end(), bigSize.end() - (std::ptrdiff_t) (marker + field), bigSize.end());
    write ("empty-object-int32-max.vst3state", emptyObject);
}
} // namespace

namespace
{
// The plug-in's own JUCE message thread runs to the end of the process (no host unloads the module
// here), and the static destructors exit() runs would race it. libFuzzer has reported every finding
// by the time it exits, so the process ends there, before any destructor: each input registers
// this again, so it is the first exit handler to run.
void endBeforeTheStaticDestructors() noexcept
{
    std::_Exit (0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    LiravaFuzz::useScratchFolders ("lirava-component-state-fuzz");
    juce::Logger::setCurrentLogger (&logger);

    component = createComponent();
    if (component == nullptr)
    {
        std::fprintf (stderr, "the plug-in's VST3 component could not be made\n");
        std::exit (1);
    }

    LiravaFuzz::writeSeedsIfAsked (writeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (! LiravaFuzz::fitsAnInt (size))
        return 0;

    // Both of the client's read paths: a stream that knows its size, and one that only reads.
    restore (data, size, size == 0 || (data[0] & 1) == 0);

    // Whatever was restored saves, and what it saves loads again.
    const auto saved = savedState();
    restore (saved.data(), saved.size(), true);
    std::atexit (endBeforeTheStaticDestructors);
    return 0;
}
