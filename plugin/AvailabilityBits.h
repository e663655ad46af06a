#pragma once
#include <atomic>
#include <cstdint>

namespace Zel::lrva
{

/** The two flags that gate the voice, in one atomic word; each writer changes only its own bit. */
class AvailabilityBits
{
public:
    static constexpr std::uint32_t hostSupported     = 1u << 0; ///< message thread (start-up, host detection)
    static constexpr std::uint32_t documentsAccepted = 1u << 1; ///< audio thread, every block

    void set (std::uint32_t bit) noexcept   { bits.fetch_or (bit); }
    void clear (std::uint32_t bit) noexcept { bits.fetch_and (~bit); }
    void assign (std::uint32_t bit, bool on) noexcept { on ? set (bit) : clear (bit); }

    std::uint32_t load() const noexcept { return bits.load(); }
    bool isSet (std::uint32_t bit) const noexcept { return (load() & bit) == bit; }

    /** True only while the host is supported and the documents are accepted. */
    bool allowsSynthesis() const noexcept { return isSet (hostSupported | documentsAccepted); }

private:
    std::atomic<std::uint32_t> bits { 0 };
};

} // namespace Zel::lrva
