#pragma once
#include "plugin/svs/SVSLentObject.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace Zel
{

/** The plug-in's note list, filled by the host with addNote. */
class SVSNoteListImpl final : public SVSLentObject<SVS::INoteList>
{
public:
    /** Most notes one list takes (far beyond any vocal part); addNote refuses more. */
    static constexpr SVS::int32 maxNotes = 1 << 16;

    SVSNoteListImpl() = default;

    SVS::int32 PLUGIN_API getNoteCount() override;
    SVS::int32 PLUGIN_API countNotes() override;
    SVS::tresult PLUGIN_API getNote (SVS::int32 index, SVS::Note* out) override;
    SVS::tresult PLUGIN_API copyNote (SVS::int32 index, SVS::Note* out) override;
    SVS::tresult PLUGIN_API addNote (const SVS::Note* note) override;

    const std::vector<SVS::Note>& getNotes() const noexcept { return notes; }

    /** True once an addNote was refused: the list is not the host's whole part. */
    bool isIncomplete() const noexcept { return incomplete; }

    using Lent = SVSLentObject<SVS::INoteList>::Lent<SVSNoteListImpl>;

private:
    std::vector<SVS::Note> notes;
    bool incomplete = false;

    JUCE_DECLARE_NON_COPYABLE (SVSNoteListImpl)
};

} // namespace Zel
