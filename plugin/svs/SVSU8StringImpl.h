#pragma once
#include "plugin/svs/SVSLentObject.h"

#include <juce_core/juce_core.h>

namespace Zel
{

/** The plug-in's UTF-8 string object, filled by the host with assign. */
class SVSU8StringImpl final : public SVSLentObject<SVS::IU8String>
{
public:
    /** Longest text accepted from a host; longer claims are refused. */
    static constexpr SVS::int64 maxTextBytes = 1 << 20;

    SVSU8StringImpl() = default;

    SVS::int64 PLUGIN_API getLength() override;
    SVS::tresult PLUGIN_API copyTo (char* buffer, SVS::int64 size) override;
    SVS::tresult PLUGIN_API assign (const char* text, SVS::int64 size) override;

    const juce::String& getText() const noexcept { return text; }

    using Lent = SVSLentObject<SVS::IU8String>::Lent<SVSU8StringImpl>;

    /** Lends a fresh string object to one host call and returns what the host left in it. */
    template <typename HostCall>
    static juce::String fetch (HostCall&& call)
    {
        Lent lent;
        call (static_cast<SVS::IU8String*> (lent.get()));
        return lent->getText();
    }

private:
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (SVSU8StringImpl)
};

} // namespace Zel
