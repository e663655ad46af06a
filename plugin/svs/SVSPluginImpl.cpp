/*
 * Keeps the plug-in's own copy of the host's names and notes, refreshed by calling back into the
 * host. setHostContext stores the host interfaces and pulls from them at once, while the two
 * change notifications only schedule handleAsyncUpdate, which pulls again on JUCE's message
 * thread. The host pointers are swapped and borrowed under hostInterfacesLock, and the notes with
 * their changed flag are guarded by notesLock. Apart from the addRef in borrow, no host call is
 * made while either lock is held.
 */
#include "plugin/svs/SVSPluginImpl.h"

#include "plugin/svs/SVSNoteListImpl.h"
#include "plugin/svs/SVSU8StringImpl.h"

#include <cmath>
#include <cstring>

namespace Zel
{

/** A host interface taken out of its member under the lock, with a reference of its own. */
template <typename HostInterface>
class SVSPluginImpl::HeldRef
{
public:
    explicit HeldRef (HostInterface* p) noexcept : ptr (p) {}
    // Empties the source, so that only one of the two destructors gives the reference back.
    HeldRef (HeldRef&& other) noexcept : ptr (std::exchange (other.ptr, nullptr)) {}
    ~HeldRef()
    {
        if (ptr != nullptr)
            ptr->release();
    }

    HeldRef (const HeldRef&) = delete;
    HeldRef& operator= (const HeldRef&) = delete;

    HostInterface* operator->() const noexcept { return ptr; }
    explicit operator bool() const noexcept { return ptr != nullptr; }

private:
    HostInterface* ptr;
};

// Takes the extra reference while the lock is still held: otherwise replaceHostInterfaces could
// swap the pointer out and release its last reference between the read and the addRef. The result
// is empty when the member is null, so callers test it before use.
template <typename HostInterface>
SVSPluginImpl::HeldRef<HostInterface> SVSPluginImpl::borrow (HostInterface* SVSPluginImpl::*member)
{
    const std::lock_guard<std::mutex> lock (hostInterfacesLock);
    auto* p = this->*member;

    if (p != nullptr)
        p->addRef();

    return HeldRef<HostInterface> (p);
}

namespace
{
    /** Asks the host object for one of its interfaces; anything but a clean hit counts as absent. */
    template <typename HostInterface>
    HostInterface* queryHost (Steinberg::FUnknown* object)
    {
        void* result = nullptr;

        // On success the reference that queryInterface added passes to the caller, and
        // replaceHostInterfaces later releases it. A host that reports success but leaves the
        // result null also counts as absent.
        if (object->queryInterface (HostInterface::iid.tuid(), &result) != SVS::kResultOk)
            return nullptr;

        return static_cast<HostInterface*> (result);
    }

    // The count comes from the host, so it is clamped before it bounds a loop over the phoneme
    // arrays: -1 gives 0, and anything above maxPhonemes gives maxPhonemes.
    int phonemesInUse (const TvkNote& note) noexcept
    {
        return juce::jlimit (0, TvkNote::maxPhonemes, (int) note.phonemeCount);
    }

    juce::String decodeUtf8 (const std::vector<char>& zeroPaddedBuffer)
    {
        // No length is passed, so decoding runs to the first zero byte; the buffer must hold one.
        return juce::String::fromUTF8 (zeroPaddedBuffer.data());
    }
} // namespace

//==============================================================================
SVSPluginImpl::SVSPluginImpl() = default;

SVSPluginImpl::~SVSPluginImpl()
{
    // Drops a scheduled refresh before the host interfaces it would use are released.
    cancelPendingUpdate();
    replaceHostInterfaces (nullptr, nullptr, nullptr);
}

//==============================================================================
SVS::tresult PLUGIN_API SVSPluginImpl::queryInterface (const SVS::TUID queriedIid, void** obj)
{
    if (obj == nullptr)
        return SVS::kInvalidArgument;

    void* facet = nullptr;

    // Each facet is a separate base with its own vtable, so the cast must happen before the
    // pointer becomes void*. A query for FUnknown gets the IPlugin facet each time, which keeps
    // the object's identity pointer stable.
    if (SVS::IPlugin::iid.matches (queriedIid) || SVS::funknownIid.matches (queriedIid))
        facet = static_cast<SVS::IPlugin*> (this);
    else if (SVS::IMessageEndpoint::iid.matches (queriedIid))
        facet = static_cast<SVS::IMessageEndpoint*> (this);
    else if (SVS::IHostContextChangeListener::iid.matches (queriedIid))
        facet = static_cast<SVS::IHostContextChangeListener*> (this);
    else if (SVS::ISynthesizer::iid.matches (queriedIid))
        facet = static_cast<SVS::ISynthesizer*> (this);
    else if (SVS::ISequenceStorageChangeListener::iid.matches (queriedIid))
        facet = static_cast<SVS::ISequenceStorageChangeListener*> (this);

    if (facet == nullptr)
    {
        *obj = nullptr;
        return SVS::kNoInterface;
    }

    addRef();
    *obj = facet;
    return SVS::kResultOk;
}

SVS::uint32 PLUGIN_API SVSPluginImpl::addRef()
{
    return static_cast<SVS::uint32> (refCount.fetch_add (1) + 1);
}

SVS::uint32 PLUGIN_API SVSPluginImpl::release()
{
    // The owner deletes this object, never its count; a count at zero stays there.
    auto current = refCount.load();

    // A failed exchange reloads current, so the test against zero is repeated with the fresh
    // count; a plain decrement could take it below zero when two threads release together. After
    // success current is still the old count, hence the subtraction in the return.
    while (current > 0 && ! refCount.compare_exchange_weak (current, current - 1))
    {
    }

    return static_cast<SVS::uint32> (current > 0 ? current - 1 : 0);
}

//==============================================================================
void SVSPluginImpl::replaceHostInterfaces (SVS::ISequenceInfo* newSequenceInfo,
                                           SVS::ISequenceStorage* newSequenceStorage,
                                           SVS::IHostInfo* newHostInfo)
{
    SVS::ISequenceInfo* oldSequenceInfo;
    SVS::ISequenceStorage* oldSequenceStorage;
    SVS::IHostInfo* oldHostInfo;

    {
        // The members take over the references the caller passes in. A thread that borrowed an old
        // pointer before the swap keeps it alive through its own reference.
        const std::lock_guard<std::mutex> lock (hostInterfacesLock);
        oldSequenceInfo = std::exchange (sequenceInfo, newSequenceInfo);
        oldSequenceStorage = std::exchange (sequenceStorage, newSequenceStorage);
        oldHostInfo = std::exchange (hostInfo, newHostInfo);
    }

    // Released outside the lock: a host's release may call back into the plug-in.
    if (oldSequenceInfo != nullptr)    oldSequenceInfo->release();
    if (oldSequenceStorage != nullptr) oldSequenceStorage->release();
    if (oldHostInfo != nullptr)        oldHostInfo->release();
}

// The context itself is not kept, only the interfaces queried from it. A null context clears the
// names and releases those interfaces, after which pullNoteList finds no storage and empties the
// notes.
SVS::tresult PLUGIN_API SVSPluginImpl::setHostContext (SVS::IHostContext* context)
{
    juce::String newName, newVersion, newExtraText;

    if (context != nullptr)
    {
        // A first value only: updateSequenceInfo below overwrites it when the host offers
        // ISequenceInfo.
        sequenceName.set (SVSU8StringImpl::fetch ([context] (SVS::IU8String* s) { context->getName (s); }));

        auto* newSequenceInfo = queryHost<SVS::ISequenceInfo> (context);
        auto* newSequenceStorage = queryHost<SVS::ISequenceStorage> (context);
        auto* newHostInfo = queryHost<SVS::IHostInfo> (context);
        replaceHostInterfaces (newSequenceInfo, newSequenceStorage, newHostInfo);

        // Borrowed again rather than used through newHostInfo, whose reference now belongs to the
        // member and may be released by another call. Without host info the three new texts stay
        // empty.
        if (auto info = borrow (&SVSPluginImpl::hostInfo))
        {
            newName = SVSU8StringImpl::fetch ([&info] (SVS::IU8String* s) { info->getName (s); });
            newVersion = SVSU8StringImpl::fetch ([&info] (SVS::IU8String* s) { info->getVersion (s); });
            newExtraText = SVSU8StringImpl::fetch ([&info] (SVS::IU8String* s) { info->getExtraText (s); });
        }
    }
    else
    {
        sequenceName.set ({});
        replaceHostInterfaces (nullptr, nullptr, nullptr);
    }

    // Setting the same context again, or one with the same texts, raises neither the flag nor this
    // message.
    if (newName != hostName.get() || newVersion != hostVersion.get() || newExtraText != hostExtraText.get())
    {
        hostName.set (newName);
        hostVersion.set (newVersion);
        hostExtraText.set (newExtraText);
        hostContextChanged = true;
        sendChangeMessage();
    }

    updateSequenceInfo();
    pullNoteList (true);
    return SVS::kResultOk;
}

SVS::tresult PLUGIN_API SVSPluginImpl::activate()
{
    active = true;
    return SVS::kResultOk;
}

SVS::int32 PLUGIN_API SVSPluginImpl::isActive()
{
    return active ? 1 : 0;
}

SVS::tresult PLUGIN_API SVSPluginImpl::deactivate()
{
    active = false;
    return SVS::kResultOk;
}

//==============================================================================
SVS::tresult PLUGIN_API SVSPluginImpl::receiveMessage (SVS::IU8String* message)
{
    if (message == nullptr)
        return SVS::kInvalidArgument;

    const auto length = message->getLength();

    if (length == -1)
    {
        message->copyTo (nullptr, -1);
    }
    else
    {
        // A length the host gets wrong is refused before anything is allocated or copied.
        if (length < 0 || length > SVSU8StringImpl::maxTextBytes)
            return SVS::kResultFalse;

        // The host writes at most length bytes; the padding keeps the text terminated
        // whether or not the host put a terminator in.
        std::vector<char> buffer (static_cast<size_t> (length) + 4, 0);
        message->copyTo (buffer.data(), length);
        // Clears the padding again after the host has written: for a length of 5 the buffer has 9
        // bytes, and bytes 5 to 8 become zero whatever the host put there.
        std::fill (buffer.begin() + static_cast<std::ptrdiff_t> (length), buffer.end(), 0);
        [[maybe_unused]] const auto text = decodeUtf8 (buffer);
    }

    sendChangeMessage();
    return SVS::kResultOk;
}

SVS::tresult PLUGIN_API SVSPluginImpl::confirmSynthesizer()
{
    return SVS::kResultOk;
}

SVS::tresult PLUGIN_API SVSPluginImpl::onHostContextChanged()
{
    if (! active)
        return SVS::kNotInitialized;

    // Returns to the host before anything is pulled, so the host is not called back from inside
    // its own notification. Several triggers before the message thread gets round to it collapse
    // into one refresh.
    triggerAsyncUpdate();
    return SVS::kResultOk;
}

SVS::tresult PLUGIN_API SVSPluginImpl::onSequenceStorageChanged()
{
    return onHostContextChanged();
}

void SVSPluginImpl::handleAsyncUpdate()
{
    updateSequenceInfo();
    pullNoteList (true);
}

//==============================================================================
void SVSPluginImpl::updateSequenceInfo()
{
    auto info = borrow (&SVSPluginImpl::sequenceInfo);

    if (! info)
        return;

    sequenceName.set (SVSU8StringImpl::fetch ([&info] (SVS::IU8String* s) { info->getName (s); }));
    sequenceExtraText.set (SVSU8StringImpl::fetch ([&info] (SVS::IU8String* s) { info->getExtraText (s); }));
    sendChangeMessage();
}

// Pulls into a local list first and touches the stored notes only once the part is known to be
// complete and different, so readers keep the previous part until then.
void SVSPluginImpl::pullNoteList (bool notify)
{
    auto storage = borrow (&SVSPluginImpl::sequenceStorage);

    if (! storage)
    {
        const std::lock_guard<std::mutex> lock (notesLock);
        notes.clear();
        return;
    }

    std::vector<SVS::Note> pulled;

    {
        SVSNoteListImpl::Lent list;
        storage->getNotes (list.get());

        // A part that did not fit is refused whole: half a part is never taken for the part.
        if (list->isIncomplete())
            return;

        // Copied before the scope ends, because the Lent handle then gives up its reference and
        // the list may be deleted.
        pulled = list->getNotes();
    }

    {
        const std::lock_guard<std::mutex> lock (notesLock);

        // The size test must come first: std::equal reads as many elements from notes as pulled
        // has, so 3 pulled against 2 stored would run past the end.
        const auto same = pulled.size() == notes.size()
                          && std::equal (pulled.begin(), pulled.end(), notes.begin(), notesEqual);

        if (same)
            return;

        notes = std::move (pulled);
        // Set under the same lock as the notes, so takeNotes cannot clear the flag for a part it
        // did not return.
        notesChanged = true;
    }

    if (notify)
        sendChangeMessage();
}

// Compares field by field instead of by raw bytes, since unused phoneme slots and bytes after a
// symbol's terminator may differ between two pulls of the same note.
bool SVSPluginImpl::notesEqual (const SVS::Note& a, const SVS::Note& b) noexcept
{
    const auto& x = a.note;
    const auto& y = b.note;

    if (a.hostData0 != b.hostData0 || a.hostData1 != b.hostData1
        || ! (x.beginTime == y.beginTime) || ! (x.endTime == y.endTime)
        || ! (x.pitch == y.pitch) || ! (x.measurePosition == y.measurePosition)
        || x.timeSignatureNumerator != y.timeSignatureNumerator
        || x.timeSignatureDenominator != y.timeSignatureDenominator
        || x.isRest != y.isRest || x.isMelisma != y.isMelisma || x.phonemeCount != y.phonemeCount)
        return false;

    // Both counts are equal by now, so x's clamped count serves for y too. The size limit on
    // strncmp covers a symbol that fills its slot without a terminator.
    for (int i = 0; i < phonemesInUse (x); ++i)
        if (std::strncmp (x.phonemes[i], y.phonemes[i], TvkNote::phonemeSymbolSize) != 0
            || x.phonemeValues[i] != y.phonemeValues[i])
            return false;

    return true;
}

// Returns a copy, so the caller can work on it without the lock; the changed flag is left as it
// was.
std::vector<SVS::Note> SVSPluginImpl::getNotes() const
{
    const std::lock_guard<std::mutex> lock (notesLock);
    return notes;
}

std::vector<SVS::Note> SVSPluginImpl::takeNotes()
{
    const std::lock_guard<std::mutex> lock (notesLock);
    // Only the flag is reset: the notes stay, because the next pull compares against them to
    // decide whether anything changed.
    notesChanged = false;
    return notes;
}

} // namespace Zel
