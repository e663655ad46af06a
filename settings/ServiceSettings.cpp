#include "settings/ServiceSettings.h"
#include "util/ParserInputGuard.h"
#include "util/RegularFileInputStream.h"

#include "settings/SettingsFiles.h"

namespace Zel::lrva
{
namespace
{
// The file is a flat object of texts; anything nested deeper is not ours, and JUCE's
// recursive parser must never meet a document deep enough to exhaust the stack.
constexpr int maximumNesting = 16;

juce::String textMember (const juce::var& object, const char* name, const juce::String& fallback)
{
    const auto value = object.getProperty (name, {});
    return value.isString() ? value.toString() : fallback;
}

/** A web address a browser may be asked to open: http or https, without white space or control characters. */
juce::String webAddressMember (const juce::var& object, const char* name)
{
    const auto text = textMember (object, name, {});

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c <= ' ' || c == 0x7f)
            return {};

    const bool webScheme = text.startsWithIgnoreCase ("https://") || text.startsWithIgnoreCase ("http://");
    return webScheme && text.fromFirstOccurrenceOf ("://", false, false).isNotEmpty() ? text : juce::String();
}

void report (ServiceSettings::ReadResult* result, ServiceSettings::ReadResult value)
{
    if (result != nullptr)
        *result = value;
}
} // namespace

bool ServiceSettings::hasAnalyticsDestination() const
{
    return analyticsMeasurementId.isNotEmpty() && analyticsApiSecret.isNotEmpty() && analyticsCollectionHost.isNotEmpty();
}

juce::File ServiceSettings::getFile()
{
    return getSettingsFolder().getChildFile (fileName);
}

ServiceSettings ServiceSettings::read (ReadResult* result)
{
    return readFile (getFile(), result);
}

ServiceSettings ServiceSettings::readFile (const juce::File& file, ReadResult* result)
{
    if (! file.exists())
    {
        report (result, ReadResult::missing);
        return {};
    }

    // A pipe here would hold the caller in open() for good.
    if (Zel::Utility::isSomethingElseThanARegularFile (file))
    {
        Zel::Utility::logSkippedOnce (file, "The service settings");
        report (result, ReadResult::damaged);
        return {};
    }

    juce::MemoryBlock bytes;
    if (! Zel::Utility::readRegularFile (file, bytes, maximumFileBytes))
    {
        report (result, ReadResult::damaged);
        return {};
    }

    const auto* data = static_cast<const char*> (bytes.getData());
    if ((juce::int64) bytes.getSize() > maximumFileBytes || ! juce::CharPointer_UTF8::isValidString (data, (int) bytes.getSize()))
    {
        report (result, ReadResult::damaged);
        return {};
    }

    return fromJsonText (juce::String::fromUTF8 (data, (int) bytes.getSize()), result);
}

ServiceSettings ServiceSettings::fromJsonText (const juce::String& text, ReadResult* result)
{
    juce::var document;

    if (Zel::Utility::ParserInputGuard::checkJson (text, "The service settings", { maximumNesting, maximumFileBytes }).failed()
        || juce::JSON::parse (text, document).failed() || document.isArray() || document.getDynamicObject() == nullptr)
    {
        report (result, ReadResult::damaged);
        return {};
    }

    ServiceSettings settings;
    settings.analyticsMeasurementId = textMember (document, Keys::analyticsMeasurementId, {}).trim();
    settings.analyticsApiSecret = textMember (document, Keys::analyticsApiSecret, {}).trim();
    settings.analyticsCollectionHost = textMember (document, Keys::analyticsCollectionHost, {}).trim();

    // An empty salt would weaken the client id; it counts as not given.
    if (const auto salt = textMember (document, Keys::analyticsClientIdSalt, {}); salt.isNotEmpty())
        settings.analyticsClientIdSalt = salt;

    settings.faqUrl = webAddressMember (document, Keys::faqUrl);
    settings.eulaUrl = webAddressMember (document, Keys::eulaUrl);
    settings.privacyPolicyUrl = webAddressMember (document, Keys::privacyPolicyUrl);
    settings.dataUsePolicyUrl = webAddressMember (document, Keys::dataUsePolicyUrl);
    settings.supportUrl = webAddressMember (document, Keys::supportUrl);

    report (result, ReadResult::intact);
    return settings;
}
} // namespace Zel::lrva
