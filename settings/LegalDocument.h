#pragma once
#include <juce_core/juce_core.h>

namespace Zel::lrva
{
/** One embedded legal document as the consent and settings windows show it. */
struct LegalDocument
{
    juce::String title;
    juce::String terms;
    juce::String explanation;
    juce::String agree;
    juce::String disagree;
    juce::String hyperlinkText;
    juce::String hyperlinkUrl;
    juce::String permissionTitle;
    juce::String permissionExplanation;
    juce::Time effectiveDate; ///< local midnight of the day the version took effect; its version

    /** Fills a document from its JSON object; missing members leave empty texts. */
    static LegalDocument fromJson (const juce::var& json);

    /** Parses UTF-8 JSON text; text that does not parse gives empty texts. */
    static LegalDocument fromUtf8 (const void* data, size_t size);
};

/** The three embedded documents. */
enum class LegalDocumentKind
{
    termsOfUse,       ///< required
    usageDataSharing, ///< optional opt-in
    privacyPolicy     ///< required
};

/** Reads an embedded document afresh (nothing is cached). */
LegalDocument readLegalDocument (LegalDocumentKind kind);
} // namespace Zel::lrva
