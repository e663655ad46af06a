#pragma once
#include <juce_core/juce_core.h>
#include <limits>

namespace Zel::lrva::Analytics
{
/** The plug-in version every event carries as "version". */
inline constexpr const char* versionText = "1.2.5";

/** Event types as the request body numbers them. */
enum EventType : int
{
    startupEvent = 0,
    shutdownEvent = 1,
    closeWindowEvent = 2,
    voiceLoadEvent = 3,
    voicingTimeEvent = 4, ///< "smpl_voice_synth"
    synthTimeEvent = 5,
    deletePluginEvent = 6
};

/** The current local time as every "event_time" holds it: ISO 8601 with dividers and the UTC offset. */
inline juce::String eventTimeText()
{
    return juce::Time::getCurrentTime().toISO8601 (true);
}

/**
    The leading decimal integer of a text, read as the C library's atoll reads it (leading white
    space, one sign, digits up to the first other character; 0 without digits), except that a
    value beyond the signed 64-bit range is clamped to it instead of overflowing.
*/
inline juce::int64 leadingInteger (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();

    while (! p.isEmpty() && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    constexpr auto limit = std::numeric_limits<juce::int64>::max();
    juce::uint64 magnitude = 0;
    bool overflow = false;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (juce::uint64) (*p - '0');

        if (magnitude > ((juce::uint64) limit + 1 - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }

    if (negative)
        return overflow || magnitude > (juce::uint64) limit ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;

    return overflow || magnitude > (juce::uint64) limit ? limit : (juce::int64) magnitude;
}
} // namespace Zel::lrva::Analytics
