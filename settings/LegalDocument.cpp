/*
 * Turns JSON texts compiled into the binary into LegalDocument values. readLegalDocument picks the
 * bytes for a kind, fromUtf8 decodes and parses them, and fromJson copies the members out. No step
 * reports an error, so a caller that needs to know whether a text is there has to test the field
 * itself.
 */
#include "settings/LegalDocument.h"

#include "BinaryData.h"

namespace Zel::lrva
{
namespace
{
juce::String textOf (const juce::var& object, const char* name)
{
    // getProperty gives its default on a value that is not an object, so a void var from a failed
    // parse is read without a check.
    return object.getProperty (name, {}).toString();
}
} // namespace

LegalDocument LegalDocument::fromJson (const juce::var& json)
{
    LegalDocument document;
    document.title = textOf (json, "title");
    document.terms = textOf (json, "terms");
    document.explanation = textOf (json, "explanation");
    document.agree = textOf (json, "agree");
    document.disagree = textOf (json, "disagree");

    if (const auto hyperlink = json.getProperty ("hyperlink", {}); hyperlink.isObject())
    {
        document.hyperlinkText = textOf (hyperlink, "text");
        document.hyperlinkUrl = textOf (hyperlink, "url");
    }

    if (const auto permission = json.getProperty ("permission", {}); permission.isObject())
    {
        document.permissionTitle = textOf (permission, "title");
        document.permissionExplanation = textOf (permission, "explanation");
    }

    const auto date = json.getProperty ("effective_date", {});
    const int year = date.getProperty ("year", 0);
    const int month = date.getProperty ("month", 0);
    const int day = date.getProperty ("day", 0);
    // juce::Time counts months from 0, so a JSON month of 3 (March) is passed as 2. The final true
    // selects local time.
    document.effectiveDate = juce::Time (year, month - 1, day, 0, 0, 0, 0, true);
    return document;
}

LegalDocument LegalDocument::fromUtf8 (const void* data, size_t size)
{
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data), (int) size);
    // This form of parse returns a void var on failure, which fromJson turns into empty texts.
    return fromJson (juce::JSON::parse (text));
}

LegalDocument readLegalDocument (LegalDocumentKind kind)
{
    switch (kind)
    {
        case LegalDocumentKind::termsOfUse:
            return LegalDocument::fromUtf8 (BinaryData::EULA_json, (size_t) BinaryData::EULA_jsonSize);
        case LegalDocumentKind::usageDataSharing:
            return LegalDocument::fromUtf8 (BinaryData::UsageDataSharing_json, (size_t) BinaryData::UsageDataSharing_jsonSize);
        case LegalDocumentKind::privacyPolicy:
            return LegalDocument::fromUtf8 (BinaryData::PrivacyPolicy_json, (size_t) BinaryData::PrivacyPolicy_jsonSize);
    }

    // Reached only by a value outside the enumeration, since each named kind returns above.
    return {};
}
} // namespace Zel::lrva
