#pragma once
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "settings/FileChangeMonitor.h"
#include "settings/GlobalSettingsFile.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Zel::lrva
{
/** Keys of "global.dat". */
namespace GlobalSettingsKeys
{
inline constexpr const char* hasAcceptedToEULA = "hasAcceptedToEULA";
inline constexpr const char* effectiveDateOfAcceptedEULA = "effectiveDateOfAcceptedEULA";
inline constexpr const char* hasAcceptedToUsageAnalytics = "hasAcceptedToUsageAnalytics";
inline constexpr const char* effectiveDateOfAcceptedUsageAnalytics = "effectiveDateOfAcceptedUsageAnalytics";
inline constexpr const char* hasAcceptedToPrivacyPolicy = "hasAcceptedToPrivacyPolicy";
inline constexpr const char* effectiveDateOfAcceptedPrivacyPolicy = "effectiveDateOfAcceptedPrivacyPolicy";
inline constexpr const char* analyticsUserId = "analyticsUserId";
} // namespace GlobalSettingsKeys

/**
    Keeps one plug-in instance in step with the consent answers in "global.dat": looks at the
    file whenever its folder changes (every 10 ms where the system cannot tell), re-evaluates
    the answers against the embedded documents on every change,
    opens or closes the consent window through the editor state, and publishes whether the
    voice may sound and whether usage analytics is accepted.

    Made on any thread (a host's, for a processor); used on the message thread only, except the
    atomic flags, which any thread may read.
*/
class GlobalSettingsDelegate : public FileChangeMonitor,
                               public juce::ChangeBroadcaster
{
public:
    /** When the file's changes start to be heard. */
    enum class Watching
    {
        fromConstruction, ///< at the end of the constructor
        startedByOwner    ///< once the owner calls startWatching: it may still write the shared tree meanwhile
    };

    /** Takes a handle on the processor's editor-state tree; creates "global.dat" when missing and
        evaluates once. Any thread; the evaluations the file's changes bring run on the message
        thread, and only once watching started. */
    explicit GlobalSettingsDelegate (juce::ValueTree editorStateTree, Watching watching = Watching::fromConstruction);
    ~GlobalSettingsDelegate() override;

    /** "global.dat" opened for one operation; every setValue on it is saved at once. */
    static std::unique_ptr<GlobalSettingsFile> openGlobalSettings();

    /** Usage analytics is accepted for the usage document's current version (or a later one): the
        analytics gate. A missing, damaged or unreadable file is no consent. */
    static bool isUsageConsentCurrent (const juce::PropertiesFile& settings);

    /** The file holds a "no" to usage analytics. A missing answer (a new or set-aside file) is
        none: what was collected under an earlier yes is kept, unsent, until the user answers. */
    static bool isUsageRefused (const juce::PropertiesFile& settings);

    /** The text an accepted document date is stored as: ISO 8601 with dividers and the local offset. */
    static juce::String toDateText (juce::Time time);

    /** Reads "global.dat" and updates the flags, the editor state and the user id; then sends a change message. */
    void updateConsentState();

    /** Stores the usage-analytics answer with the version it answers, then evaluates. */
    void writeConsent (bool accepted, juce::Time effectiveDate);

    /** Stores the answer to a required document (terms of use or privacy policy), then evaluates. */
    void writeDocumentAnswer (const char* flagKey, const char* dateKey, bool accepted, juce::Time effectiveDate);

    /** One document's answer: its flag and date keys, the answer and the version it answers. */
    struct Answer
    {
        const char* flagKey;
        const char* dateKey;
        bool accepted;
        juce::Time effectiveDate;
    };

    /** Stores every answer as one update of the file, then evaluates: another instance sees all
        of them or none. Never waits for the file's lock: while another process holds it, the
        update is written as soon as the lock is free and the poll evaluates it then. */
    void writeAnswers (const std::vector<Answer>& answers);

    void fileChanged (WatchedFile& entry, ChangeKind kind) override;

    /** Lock-free; read by the audio block every block. */
    bool areDocumentsAccepted() const noexcept { return legalConsentValid.load(); }
    bool isUsageAnalyticsAccepted() const noexcept { return usageAnalyticsEnabled.load(); }
    /** The stored acceptance also answers the usage document's current version (isUsageConsentCurrent). */
    bool isUsageConsentCurrent() const noexcept { return usageConsentCurrent.load(); }

    /** The analytics user identifier read or made by the last evaluation. */
    juce::String getUserId() const { return userId; }

    /** Called at the end of every evaluation but the constructor's, on the thread that evaluates
        (the message thread), before the change message. An evaluation a change brought holds the
        monitor's guard, so the destructor waits for a running one: an owner destroyed on another
        thread is never called late, as a change message could be. Set before watching starts. */
    std::function<void()> onEvaluated;

    /** The "global.dat" this delegate watches. */
    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

private:
    juce::File settingsFile;
    juce::ValueTree editorState;

public:
    /** The current versions of the required documents are accepted; the voice may sound. */
    std::atomic<bool> legalConsentValid { false };

    /** The stored usage-analytics answer at the last evaluation. */
    std::atomic<bool> usageAnalyticsEnabled { false };

    /** The gate analytics follows: the stored answer is yes and not older than the current version. */
    std::atomic<bool> usageConsentCurrent { false };

private:
    juce::String userId;
    bool userIdWriteQueued = false; // an identifier already waits for the lock

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettingsDelegate)
};
} // namespace Zel::lrva
