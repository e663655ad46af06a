#pragma once
#include "plugin/svs/SVSInterfaces.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace Lirava::TestHost
{

/** What the test host tells the plug-in; shared by the host's extension objects.
    Every field may be changed between calls; readers take the lock. */
struct HostState
{
    juce::String contextName { "Harbrook Project" };
    juce::String hostName { "Harbrook" };
    juce::String hostVersion { "15.0" };
    juce::String hostExtraText;
    juce::String sequenceName { "Vocal" };
    juce::String sequenceExtraText;
    std::vector<SVS::Note> notes;

    bool offersHostInfo = true;
    bool offersSequenceInfo = true;
    bool offersSequenceStorage = true;

    /** How the host writes a text into the plug-in's string object (hostile tests replace it). */
    std::function<void (SVS::IU8String*, const juce::String&)> writeText = [] (SVS::IU8String* s, const juce::String& text)
    {
        s->assign (text.toRawUTF8(), static_cast<SVS::int64> (text.getNumBytesAsUTF8()));
    };

    /** How the host fills the plug-in's note list (hostile tests replace it). */
    std::function<void (SVS::INoteList*, const std::vector<SVS::Note>&)> writeNotes =
        [] (SVS::INoteList* list, const std::vector<SVS::Note>& given)
    {
        for (const auto& n : given)
            list->addNote (&n);
    };

    std::atomic<int> getNotesCalls { 0 };
    /** The thread of each getNotes call, in order (under lock). */
    std::vector<std::thread::id> getNotesThreads;
    std::atomic<int> hostInfoReads { 0 };
    std::mutex lock;
};

/** A host object of one interface with an atomic reference count, deleted at zero. */
template <typename Interface>
class HostObject : public Interface
{
public:
    explicit HostObject (std::shared_ptr<HostState> s) : state (std::move (s)) {}
    virtual ~HostObject() = default;

    SVS::tresult PLUGIN_API queryInterface (const SVS::TUID queriedIid, void** obj) override
    {
        if (obj == nullptr)
            return SVS::kInvalidArgument;

        if (SVS::funknownIid.matches (queriedIid) || matchesOwnIid (queriedIid))
        {
            addRef();
            *obj = static_cast<Interface*> (this);
            return SVS::kResultOk;
        }

        *obj = nullptr;
        return SVS::kNoInterface;
    }

    SVS::uint32 PLUGIN_API addRef() override { return static_cast<SVS::uint32> (++refCount); }

    SVS::uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;

        if (remaining == 0)
            delete this;

        return static_cast<SVS::uint32> (remaining);
    }

    int getReferenceCount() const noexcept { return refCount.load(); }

protected:
    static bool matchesOwnIid (const SVS::TUID queriedIid)
    {
        if constexpr (std::is_same_v<Interface, SVS::IHostContext>)
            return false; // the context has no identifier of its own
        else
            return Interface::iid.matches (queriedIid);
    }

    std::shared_ptr<HostState> state;

private:
    std::atomic<int> refCount { 1 };
};

class HostInfoObject final : public HostObject<SVS::IHostInfo>
{
public:
    using HostObject::HostObject;
    SVS::tresult PLUGIN_API getName (SVS::IU8String*) override;
    SVS::tresult PLUGIN_API getVersion (SVS::IU8String*) override;
    SVS::tresult PLUGIN_API getExtraText (SVS::IU8String*) override;
};

class SequenceInfoObject final : public HostObject<SVS::ISequenceInfo>
{
public:
    using HostObject::HostObject;
    SVS::tresult PLUGIN_API getName (SVS::IU8String*) override;
    SVS::tresult PLUGIN_API getExtraText (SVS::IU8String*) override;
};

class SequenceStorageObject final : public HostObject<SVS::ISequenceStorage>
{
public:
    using HostObject::HostObject;
    SVS::tresult PLUGIN_API getNotes (SVS::INoteList*) override;
};

/** The host context: its name, and the other host interfaces through queryInterface. */
class HostContextObject final : public HostObject<SVS::IHostContext>
{
public:
    explicit HostContextObject (std::shared_ptr<HostState>);
    ~HostContextObject() override;

    SVS::tresult PLUGIN_API queryInterface (const SVS::TUID queriedIid, void** obj) override;
    SVS::tresult PLUGIN_API getName (SVS::IU8String*) override;

    HostInfoObject& getHostInfo() const noexcept { return *hostInfo; }
    SequenceInfoObject& getSequenceInfo() const noexcept { return *sequenceInfo; }
    SequenceStorageObject& getSequenceStorage() const noexcept { return *sequenceStorage; }

private:
    HostInfoObject* hostInfo;
    SequenceInfoObject* sequenceInfo;
    SequenceStorageObject* sequenceStorage;
};

/** Holds one reference to a host object and gives it up at the end. */
template <typename Object>
class HostRef
{
public:
    HostRef() = default;
    explicit HostRef (Object* adopted) noexcept : object (adopted) {}
    HostRef (HostRef&& other) noexcept : object (std::exchange (other.object, nullptr)) {}
    HostRef& operator= (HostRef&& other) noexcept { reset(); object = std::exchange (other.object, nullptr); return *this; }
    ~HostRef() { reset(); }

    void reset() noexcept
    {
        if (auto* o = std::exchange (object, nullptr))
            o->release();
    }

    Object* get() const noexcept { return object; }
    Object* operator->() const noexcept { return object; }
    explicit operator bool() const noexcept { return object != nullptr; }

private:
    Object* object = nullptr;
};

/** Asks a plug-in object for one of its interfaces; an empty reference when it has none. */
template <typename Interface>
HostRef<Interface> queryPlugin (Steinberg::FUnknown* object)
{
    void* result = nullptr;

    if (object == nullptr || object->queryInterface (Interface::iid.tuid(), &result) != SVS::kResultOk)
        return {};

    return HostRef<Interface> (static_cast<Interface*> (result));
}

} // namespace Lirava::TestHost
