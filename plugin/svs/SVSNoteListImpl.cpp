/*
 * Collects the notes a host pushes in during one pull and remembers whether any was refused for
 * lack of room, so the puller can tell a whole part from a truncated one.
 */
#include "plugin/svs/SVSNoteListImpl.h"

namespace Zel
{

SVS::int32 PLUGIN_API SVSNoteListImpl::getNoteCount()
{
    return static_cast<SVS::int32> (notes.size());
}

SVS::int32 PLUGIN_API SVSNoteListImpl::countNotes()
{
    return getNoteCount();
}

SVS::tresult PLUGIN_API SVSNoteListImpl::getNote (SVS::int32 index, SVS::Note* out)
{
    if (out == nullptr)
        return SVS::kInvalidArgument;

    if (index < 0 || index >= getNoteCount())
        return SVS::kResultFalse;

    *out = notes[static_cast<size_t> (index)];
    return SVS::kResultOk;
}

SVS::tresult PLUGIN_API SVSNoteListImpl::copyNote (SVS::int32 index, SVS::Note* out)
{
    return getNote (index, out);
}

SVS::tresult PLUGIN_API SVSNoteListImpl::addNote (const SVS::Note* note)
{
    if (note == nullptr)
        return SVS::kInvalidArgument;

    // With a limit of 65536, the note that finds 65535 held is still taken and the next is
    // refused.
    if (getNoteCount() >= maxNotes)
    {
        incomplete = true;
        return SVS::kResultFalse;
    }

    try
    {
        notes.push_back (*note);
    }
    catch (const std::bad_alloc&)
    {
        incomplete = true;
        return SVS::kResultFalse;
    }

    return SVS::kResultOk;
}

} // namespace Zel
