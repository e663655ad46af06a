// Entry point of the acoustic-frame prediction. No exception leaves it.
#include "lirava_core.h"

#include "core/render/AcousticFrames.h"
#include "core/render/TimbreModel.h"

extern "C" int32_t Func_133d38ab (const TvkTimbreModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out)
{
    try
    {
        if (model == nullptr || segments == nullptr || out == nullptr)
            return -1;
        Tvk::predictAcousticFrames (*model, *segments, *out);
        return 0;
    }
    catch (...)
    {
        return -1;
    }
}
