/*
 * Answers a plug-in's questions about the host out of one shared HostState: texts go through
 * writeText(), notes through getNotes(), and the context hands out the other three objects through
 * queryInterface(). Each answer copies what it needs under the state's lock and calls the
 * replaceable writer or the next object after letting the lock go.
 */
#include "tools/testhost/HostContext.h"

namespace Lirava::TestHost
{

namespace
{
    SVS::tresult writeText (HostState& state, SVS::IU8String* s, juce::String HostState::*field)
    {
        if (s == nullptr)
            return SVS::kInvalidArgument;

        std::function<void (SVS::IU8String*, const juce::String&)> writer;
        juce::String text;

        {
            // The lock ends with this block because the writer calls into the plug-in's object; a
            // call back into the host from there would lock the same non-recursive mutex again and
            // hang.
            const std::lock_guard<std::mutex> lock (state.lock);
            writer = state.writeText;
            text = state.*field;
        }

        writer (s, text);
        return SVS::kResultOk;
    }
} // namespace

SVS::tresult PLUGIN_API HostInfoObject::getName (SVS::IU8String* s)
{
    ++state->hostInfoReads;
    return writeText (*state, s, &HostState::hostName);
}

SVS::tresult PLUGIN_API HostInfoObject::getVersion (SVS::IU8String* s)
{
    return writeText (*state, s, &HostState::hostVersion);
}

SVS::tresult PLUGIN_API HostInfoObject::getExtraText (SVS::IU8String* s)
{
    return writeText (*state, s, &HostState::hostExtraText);
}

SVS::tresult PLUGIN_API SequenceInfoObject::getName (SVS::IU8String* s)
{
    return writeText (*state, s, &HostState::sequenceName);
}

SVS::tresult PLUGIN_API SequenceInfoObject::getExtraText (SVS::IU8String* s)
{
    return writeText (*state, s, &HostState::sequenceExtraText);
}

SVS::tresult PLUGIN_API SequenceStorageObject::getNotes (SVS::INoteList* list)
{
    {
        const std::lock_guard<std::mutex> lock (state->lock);
        state->getNotesThreads.push_back (std::this_thread::get_id());
    }
    // Counted before the null check and after the thread is stored, so a reader that sees the new
    // count finds its thread in the list; the notes are written later.
    ++state->getNotesCalls;

    if (list == nullptr)
        return SVS::kInvalidArgument;

    std::function<void (SVS::INoteList*, const std::vector<SVS::Note>&)> writer;
    std::vector<SVS::Note> notes;

    {
        const std::lock_guard<std::mutex> lock (state->lock);
        writer = state->writeNotes;
        notes = state->notes;
    }

    writer (list, notes);
    return SVS::kResultOk;
}

HostContextObject::HostContextObject (std::shared_ptr<HostState> s)
    : HostObject (s),
      hostInfo (new HostInfoObject (s)),
      sequenceInfo (new SequenceInfoObject (s)),
      sequenceStorage (new SequenceStorageObject (s))
{
}

HostContextObject::~HostContextObject()
{
    // Gives up only the context's own references from construction; an object the plug-in still
    // holds lives on, and its shared_ptr keeps the state alive.
    hostInfo->release();
    sequenceInfo->release();
    sequenceStorage->release();
}

SVS::tresult PLUGIN_API HostContextObject::getName (SVS::IU8String* s)
{
    return writeText (*state, s, &HostState::contextName);
}

SVS::tresult PLUGIN_API HostContextObject::queryInterface (const SVS::TUID queriedIid, void** obj)
{
    if (obj == nullptr)
        return SVS::kInvalidArgument;

    bool offersInfo, offersSequence, offersStorage;

    {
        const std::lock_guard<std::mutex> lock (state->lock);
        offersInfo = state->offersHostInfo;
        offersSequence = state->offersSequenceInfo;
        offersStorage = state->offersSequenceStorage;
    }

    // An interface switched off falls through to the base, which sets obj to null and returns
    // kNoInterface.
    if (offersInfo && SVS::IHostInfo::iid.matches (queriedIid))
        return hostInfo->queryInterface (queriedIid, obj);

    if (offersSequence && SVS::ISequenceInfo::iid.matches (queriedIid))
        return sequenceInfo->queryInterface (queriedIid, obj);

    if (offersStorage && SVS::ISequenceStorage::iid.matches (queriedIid))
        return sequenceStorage->queryInterface (queriedIid, obj);

    return HostObject::queryInterface (queriedIid, obj);
}

} // namespace Lirava::TestHost
