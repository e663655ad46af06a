/*
 * Builds a MelConfig from a parsed JSON object, starting from a fixed set of defaults. Members are
 * read one after another into a local record, some through the shared optional readers and some
 * through ifPresent() where null or text needs its own handling. The destination is replaced only
 * once all reads have succeeded.
 */
#include "core/render/MelConfig.h"

#include "core/render/OptionalMembers.h"

namespace Tvk
{
namespace
{
// A JSON null counts as present and reaches the callback, so each callback must deal with it.
template <typename Apply>
void ifPresent (const picojson::object& object, const Member& member, Apply apply)
{
    if (const auto* value = findMember (object, member.key))
        apply (*value);
}
} // namespace

// The hop of 160 samples at 32000 Hz makes a frame 5 ms long.
MelConfig MelConfig::defaults()
{
    MelConfig c;
    c.sampleRate = 32000.0f;
    c.minLevelDb = -140.0f;
    c.hop = 160;
    c.fftSize = 1024;
    c.windowLength = 1024;
    c.taperLength = -1;
    c.modeCode = kModeStandard;
    c.minFrequency = 50.0f;
    c.maxFrequency = 15000.0f;
    c.bandCount = 80;
    c.isPower = false;
    c.scaleKind = kScaleSlaney;
    c.warpAlpha = 0.0f;
    return c;
}

void MelConfig::read (MelConfig& destination, const picojson::object& object)
{
    // Built aside so a damaged member leaves the destination untouched.
    MelConfig c = defaults();
    readOptionalFloat (object, LIRAVA_MEMBER (MelConfigKeys, sampleRate), c.sampleRate);
    readOptionalFloat (object, LIRAVA_MEMBER (MelConfigKeys, minLevelDb), c.minLevelDb);
    readOptionalInt (object, LIRAVA_MEMBER (MelConfigKeys, hop), c.hop);
    readOptionalFloat (object, LIRAVA_MEMBER (MelConfigKeys, minFrequency), c.minFrequency);
    readOptionalFloat (object, LIRAVA_MEMBER (MelConfigKeys, maxFrequency), c.maxFrequency);
    readOptionalInt (object, LIRAVA_MEMBER (MelConfigKeys, fftSize), c.fftSize);
    // Must follow the fftSize read: an fftSize of 2048 with no window length gives a window of
    // 2048, not the default 1024.
    if (! readOptionalInt (object, LIRAVA_MEMBER (MelConfigKeys, windowLength), c.windowLength))
        c.windowLength = c.fftSize;
    readOptionalInt (object, LIRAVA_MEMBER (MelConfigKeys, bandCount), c.bandCount);

    const auto warp = LIRAVA_MEMBER (MelConfigKeys, warpAlpha);
    ifPresent (object, warp, [&] (const picojson::value& v) {
        // Null selects the Slaney scale, while any number, even 0, selects the warped one. No
        // branch here picks kScaleHtk.
        if (v.is<picojson::null>())
        {
            c.scaleKind = kScaleSlaney;
            c.warpAlpha = 0.0f;
        }
        else
        {
            c.warpAlpha = static_cast<float> (getAs<double> (v, warp.label));
            c.scaleKind = kScaleWarped;
        }
    });

    const auto mode = LIRAVA_MEMBER (MelConfigKeys, mode);
    ifPresent (object, mode, [&] (const picojson::value& v) {
        if (v.is<picojson::null>())
            return;
        // Unknown text, like null, keeps the default standard mode; only a value of another type
        // is an error.
        const auto& text = getAs<std::string> (v, mode.label);
        if (text == MelConfigValues::modeStandard())
            c.modeCode = kModeStandard;
        else if (text == MelConfigValues::modeExtended())
            c.modeCode = kModeExtended;
        else if (text == MelConfigValues::modePlain())
            c.modeCode = kModePlain;
    });

    readOptionalBool (object, LIRAVA_MEMBER (MelConfigKeys, isPower), c.isPower);

    const auto values = LIRAVA_MEMBER (MelConfigKeys, bandValues);
    ifPresent (object, values, [&] (const picojson::value& v) {
        // Appends to a list that is empty in the fresh record, so values already in the
        // destination are replaced, not extended.
        for (const auto& element : getAs<picojson::array> (v, values.label))
            c.bandValues.push_back (static_cast<float> (getAs<double> (element, values.label)));
    });

    readOptionalInt (object, LIRAVA_MEMBER (MelConfigKeys, taperLength), c.taperLength);
    destination = std::move (c);
}
} // namespace Tvk
