#include "settings/GlobalSettingsDelegate.h"

#include "settings/LegalDocument.h"
#include "settings/SettingsFiles.h"

namespace Zel::lrva
{
namespace
{
constexpr int pollingPeriodMs = 10;

const juce::Identifier& isShowLegalConsentSessionId()
{
    static const juce::Identifier id ("Zel::lrva::Editor::IsShowLegalConsentSession");
    return id;
}

const juce::Identifier& isShowModalBackgroundId()
{
    static const juce::Identifier id ("Zel::lrva::Editor::IsShowModalBackground");
    return id;
}

const juce::Identifier& isEnableUsageAnalyticsId()
{
    static const juce::Identifier id ("Zel::lrva::Editor::IsEnableUsageAnalytics");
    return id;
}

/** A stored answer counts only when it answers the document's current version or a later one. */
bool answersCurrentVersion (const juce::PropertiesFile& settings, const char* dateKey, LegalDocumentKind kind)
{
    const auto stored = juce::Time::fromISO8601 (settings.getValue (dateKey));
    return stored.toMilliseconds() >= readLegalDocument (kind).effectiveDate.toMilliseconds();
}
} // namespace

GlobalSettingsDelegate::GlobalSettingsDelegate (juce::ValueTree editorStateTree, Watching watching)
    : FileChangeMonitor (pollingPeriodMs),
      settingsFile (getGlobalSettingsFile()),
      editorState (std::move (editorStateTree))
{
    if (! settingsFile.exists())
        settingsFile.create();

    addFile (settingsFile);
    updateConsentState();

    // Only now: a change heard earlier would evaluate on the message thread beside the call above.
    if (watching == Watching::fromConstruction)
        startWatching();
}

GlobalSettingsDelegate::~GlobalSettingsDelegate()
{
    // No poll may reach this object's hooks while it is being torn down, on whichever thread.
    stopWatching();
    removeFile (settingsFile);
}

std::unique_ptr<GlobalSettingsFile> GlobalSettingsDelegate::openGlobalSettings()
{
    return std::make_unique<GlobalSettingsFile> (getGlobalSettingsFile());
}

bool GlobalSettingsDelegate::isUsageConsentCurrent (const juce::PropertiesFile& settings)
{
    return settings.getBoolValue (GlobalSettingsKeys::hasAcceptedToUsageAnalytics)
        && answersCurrentVersion (settings, GlobalSettingsKeys::effectiveDateOfAcceptedUsageAnalytics, LegalDocumentKind::usageDataSharing);
}

bool GlobalSettingsDelegate::isUsageRefused (const juce::PropertiesFile& settings)
{
    return settings.containsKey (GlobalSettingsKeys::hasAcceptedToUsageAnalytics)
        && ! settings.getBoolValue (GlobalSettingsKeys::hasAcceptedToUsageAnalytics);
}

juce::String GlobalSettingsDelegate::toDateText (juce::Time time)
{
    return time.toISO8601 (true);
}

void GlobalSettingsDelegate::updateConsentState()
{
    const GlobalSettingsFile settings (settingsFile, GlobalSettingsFile::Access::readOnly);

    using namespace GlobalSettingsKeys;
    const bool eulaFlag = settings.getBoolValue (hasAcceptedToEULA);
    const bool privacyFlag = settings.getBoolValue (hasAcceptedToPrivacyPolicy);
    const bool eulaOk = answersCurrentVersion (settings, effectiveDateOfAcceptedEULA, LegalDocumentKind::termsOfUse);
    const bool usageOk = answersCurrentVersion (settings, effectiveDateOfAcceptedUsageAnalytics, LegalDocumentKind::usageDataSharing);
    const bool privacyOk = answersCurrentVersion (settings, effectiveDateOfAcceptedPrivacyPolicy, LegalDocumentKind::privacyPolicy);

    // Usage sharing is optional: only that its current version was answered counts. A refused
    // privacy policy is no consent, whatever its date.
    const bool valid = eulaFlag && eulaOk && usageOk && privacyFlag && privacyOk;
    const bool shown = editorState.getProperty (isShowLegalConsentSessionId(), false);

    if (valid && shown)
    {
        editorState.setProperty (isShowModalBackgroundId(), false, nullptr);
        editorState.setProperty (isShowLegalConsentSessionId(), false, nullptr);
    }
    else if (! valid && ! shown)
    {
        editorState.setProperty (isShowLegalConsentSessionId(), true, nullptr);
    }

    legalConsentValid.store (valid);

    const bool usage = settings.getBoolValue (hasAcceptedToUsageAnalytics);
    editorState.setProperty (isEnableUsageAnalyticsId(), usage, nullptr);
    usageAnalyticsEnabled.store (usage);
    usageConsentCurrent.store (usage && usageOk);

    if (const auto id = settings.getValue (analyticsUserId); id.isNotEmpty())
    {
        userId = id;
        userIdWriteQueued = false;
    }
    else if (! userIdWriteQueued || userId.isEmpty())
    {
        // Another instance may have made one since the read above: an existing id is never replaced.
        const auto newId = juce::Uuid().toDashedString();
        juce::StringPairArray merged (false);

        const auto outcome = GlobalSettingsFile::updateWithoutWaiting (settingsFile,
                                                                       [newId] (juce::StringPairArray& values)
                                                                       {
                                                                           if (values[analyticsUserId].isEmpty())
                                                                               values.set (analyticsUserId, newId);
                                                                       },
                                                                       &merged);

        // Queued: the poll reads whichever identifier the file ends with.
        userIdWriteQueued = outcome == GlobalSettingsFile::UpdateOutcome::queued;
        userId = outcome == GlobalSettingsFile::UpdateOutcome::applied ? merged[analyticsUserId] : newId;
    }

    if (onEvaluated != nullptr)
        onEvaluated();
    sendChangeMessage();
}

void GlobalSettingsDelegate::writeConsent (bool accepted, juce::Time effectiveDate)
{
    writeDocumentAnswer (GlobalSettingsKeys::hasAcceptedToUsageAnalytics,
                         GlobalSettingsKeys::effectiveDateOfAcceptedUsageAnalytics,
                         accepted,
                         effectiveDate);
}

void GlobalSettingsDelegate::writeDocumentAnswer (const char* flagKey, const char* dateKey, bool accepted, juce::Time effectiveDate)
{
    writeAnswers ({ { flagKey, dateKey, accepted, effectiveDate } });
}

void GlobalSettingsDelegate::writeAnswers (const std::vector<Answer>& answers)
{
    // One read-modify-write for every pair: another instance never sees an answer without its
    // version, nor some answers without the others, and a value equal to a stale in-memory copy
    // is still written.
    juce::StringPairArray changes (false);
    for (const auto& answer : answers)
    {
        changes.set (answer.flagKey, juce::var (answer.accepted).toString());
        changes.set (answer.dateKey, toDateText (answer.effectiveDate));
    }

    GlobalSettingsFile::updateWithoutWaiting (settingsFile, [changes] (juce::StringPairArray& values)
                                              {
                                                  for (int i = 0; i < changes.size(); ++i)
                                                      values.set (changes.getAllKeys()[i], changes.getAllValues()[i]);
                                              });
    updateConsentState();
}

void GlobalSettingsDelegate::fileChanged (WatchedFile& entry, ChangeKind)
{
    if (entry.path == settingsFile)
        updateConsentState();
}
} // namespace Zel::lrva
