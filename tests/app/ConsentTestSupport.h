#pragma once
// The consent answers a settings file holds once the user has answered every document.
#include "settings/GlobalSettingsDelegate.h"
#include "settings/GlobalSettingsFile.h"
#include "settings/LegalDocument.h"

namespace LiravaTest
{
/** Every document (usage data sharing included) answered yes at its current version, as
    global.dat's values. */
inline juce::StringPairArray everyDocumentAnswered()
{
    using namespace Zel::lrva;
    namespace Keys = GlobalSettingsKeys;
    juce::StringPairArray values (false);
    const auto date = [] (LegalDocumentKind kind) { return GlobalSettingsDelegate::toDateText (readLegalDocument (kind).effectiveDate); };
    values.set (Keys::hasAcceptedToEULA, "1");
    values.set (Keys::effectiveDateOfAcceptedEULA, date (LegalDocumentKind::termsOfUse));
    values.set (Keys::hasAcceptedToPrivacyPolicy, "1");
    values.set (Keys::effectiveDateOfAcceptedPrivacyPolicy, date (LegalDocumentKind::privacyPolicy));
    values.set (Keys::hasAcceptedToUsageAnalytics, "1");
    values.set (Keys::effectiveDateOfAcceptedUsageAnalytics, date (LegalDocumentKind::usageDataSharing));
    return values;
}
} // namespace LiravaTest
