/*
 * These tests drive a delegate that keeps legal-consent answers in "global.dat" and mirrors the
 * outcome into two atomic flags and the properties of an editor ValueTree. Most of them build a
 * scratch settings folder, construct a delegate on it, give answers or change the file, then
 * compare three views: the flags, the tree and the bytes on disk. The file is the shared state, so
 * a second delegate or process learns of an answer through it, by polling or by
 * updateConsentState. Tests that need a second process start this binary again with a role and
 * line the two up with marker files such as "child-ready" and "go".
 */
#include <gtest/gtest.h>

#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"
#include "settings/SettingsFiles.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/SettingsTestSupport.h"

#include <atomic>
#include <ctime>
#include <thread>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Zel::lrva;
using namespace Zel::lrva::testing;
namespace Keys = Zel::lrva::GlobalSettingsKeys;

namespace
{
// The tree uses these full names; PropertyLog shortens them to the part after the last "::", which
// is why the expected log entries below look different.
const juce::Identifier consentSessionId ("Zel::lrva::Editor::IsShowLegalConsentSession");
const juce::Identifier modalBackgroundId ("Zel::lrva::Editor::IsShowModalBackground");
const juce::Identifier usageAnalyticsId ("Zel::lrva::Editor::IsEnableUsageAnalytics");

// Builds the tree with the consent session off and usage analytics on, the opposite of what a
// first start must leave. A delegate that failed to write its verdict into the tree would
// therefore fail FirstStartCreatesTheFileAndAsksForConsent.
juce::ValueTree makeEditorState()
{
    juce::ValueTree tree ("lirava_editor");
    tree.setProperty (consentSessionId, false, nullptr);
    tree.setProperty (modalBackgroundId, false, nullptr);
    tree.setProperty (usageAnalyticsId, true, nullptr);
    return tree;
}

/** Records editor-state property changes in order. */
struct PropertyLog : juce::ValueTree::Listener
{
    explicit PropertyLog (juce::ValueTree t) : tree (std::move (t)) { tree.addListener (this); }
    ~PropertyLog() override { tree.removeListener (this); }

    // A ValueTree reports a property when its value changes, so setting the value it already holds
    // adds no entry here.
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override
    {
        // Setting the modal background to false is logged as "IsShowModalBackground=0", because a
        // JUCE bool turns into the text "1" or "0".
        entries.push_back (property.toString().fromLastOccurrenceOf ("::", false, false).toStdString() + "="
                           + changed[property].toString().toStdString());
    }

    // JUCE registers a listener with one ValueTree object, not with the data that copies share.
    // The log keeps its own copy as a member, so the registration lasts exactly as long as the log
    // does.
    juce::ValueTree tree;
    std::vector<std::string> entries;
};

// Counts callbacks, not calls to send: a ChangeBroadcaster delivers asynchronously and merges
// messages that are still pending.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Goes back to readLegalDocument on each call, so the tests answer with the date the documents
// carry instead of a copy of it. The date is midnight in local time, so the instant it stands for
// depends on the time zone in force at the call.
juce::Time documentDate (LegalDocumentKind kind)
{
    return readLegalDocument (kind).effectiveDate;
}

// Reads the file directly, past any delegate, so a test sees what is on disk and not what an
// instance remembers. The read result is dropped: a missing or damaged file simply gives an empty
// array. Keys are compared with case.
juce::StringPairArray readGlobalDat (const juce::File& file)
{
    juce::StringPairArray values (false);
    GlobalSettingsFile::read (file, values);
    return values;
}

// Accepts lower-case text in groups of 8, 4, 4, 4 and 12 hex digits, which with four hyphens makes
// 36 characters. In "0f8fad5b-d9cb-469f-a165-70867728950e" the third group starts with the version
// digit 4 and the fourth with "a", one of the four variant digits 8, 9, a and b.
bool isVersion4Uuid (const juce::String& text)
{
    if (text.length() != 36 || text != text.toLowerCase())
        return false;

    const auto groups = juce::StringArray::fromTokens (text, "-", "");
    // The group count is tested first, and the && chain stops there on a mismatch, so the checks
    // by index are reached with five groups present.
    return groups.size() == 5 && groups[0].length() == 8 && groups[1].length() == 4 && groups[2].length() == 4
           && groups[3].length() == 4 && groups[4].length() == 12 && groups[2].startsWith ("4")
           && juce::String ("89ab").containsChar (groups[3][0]) && text.removeCharacters ("-").containsOnly ("0123456789abcdef");
}

/** The three steps of the consent window's start button. */
void answerConsentWindow (GlobalSettingsDelegate& delegate, bool terms, bool usage, bool privacy)
{
    // Each answer goes through a call of its own here, unlike writeAnswers, which takes the whole
    // set as one update. Consent cannot become valid before the last call, since it needs all
    // three dates to be current.
    delegate.writeDocumentAnswer (Keys::hasAcceptedToEULA, Keys::effectiveDateOfAcceptedEULA, terms,
                                  documentDate (LegalDocumentKind::termsOfUse));
    delegate.writeConsent (usage, documentDate (LegalDocumentKind::usageDataSharing));
    delegate.writeDocumentAnswer (Keys::hasAcceptedToPrivacyPolicy, Keys::effectiveDateOfAcceptedPrivacyPolicy, privacy,
                                  documentDate (LegalDocumentKind::privacyPolicy));
}

/** Sets TZ for the object's life; tzset makes the C library see each change at once. */
class ScopedTimeZone
{
public:
    // The variable is set in the initializer list, so it is in place when the body calls tzset.
    explicit ScopedTimeZone (const char* zone)
        : environment (std::make_unique<ScopedEnvironment> ("TZ", zone))
    {
        ::tzset();
    }

    ~ScopedTimeZone()
    {
        // The explicit reset restores the environment before tzset reads it. Left to the member's
        // own destruction, which runs after this body, the C library would read the temporary zone
        // once more and keep it for the tests that follow.
        environment.reset();
        ::tzset();
    }

private:
    // Held by pointer so that the destructor can end it early, ahead of its call to tzset.
    std::unique_ptr<ScopedEnvironment> environment;
};
} // namespace

TEST (LegalDocuments, EmbeddedDocumentsParseWithTheirVersions)
{
    struct Case
    {
        LegalDocumentKind kind;
        // Tells whether the document has a permission section; of the three, usage data sharing is
        // the one that does.
        bool hasPermission;
    };

    for (const auto& c : { Case { LegalDocumentKind::termsOfUse, false },
                           Case { LegalDocumentKind::usageDataSharing, true },
                           Case { LegalDocumentKind::privacyPolicy, false } })
    {
        const auto document = readLegalDocument (c.kind);
        SCOPED_TRACE (document.title);
        EXPECT_TRUE (document.title.isNotEmpty());
        EXPECT_TRUE (document.explanation.isNotEmpty());
        EXPECT_TRUE (document.agree.isNotEmpty());
        EXPECT_TRUE (document.terms.isEmpty());
        EXPECT_TRUE (document.disagree.isEmpty());
        EXPECT_EQ (document.permissionTitle.isNotEmpty(), c.hasPermission);
        // juce::Time counts months from 0, so 8 is September: midnight on 30 September 2025, local
        // time.
        EXPECT_EQ (document.effectiveDate, juce::Time (2025, 8, 30, 0, 0, 0, 0, true));
    }
}

TEST (LegalDocuments, FromJsonReadsNestedPairsOnlyFromObjects)
{
    // The hyperlink is a string where an object is expected, so its text and address must stay
    // empty while the proper "permission" object next to it is still read.
    const auto document = LegalDocument::fromJson (juce::JSON::parse (R"({
        "title": "T", "agree": "A",
        "hyperlink": "not an object",
        "permission": { "title": "P", "explanation": "E" },
        "effective_date": { "year": 2024, "month": 13, "day": 1 } })"));

    EXPECT_EQ (document.title, "T");
    EXPECT_EQ (document.agree, "A");
    EXPECT_TRUE (document.hyperlinkText.isEmpty());
    EXPECT_TRUE (document.hyperlinkUrl.isEmpty());
    EXPECT_EQ (document.permissionTitle, "P");
    EXPECT_EQ (document.permissionExplanation, "E");
    // The JSON counts months from 1 and juce::Time from 0. Month 13 of 2024 becomes index 12, one
    // past December, which is January 2025.
    EXPECT_EQ (document.effectiveDate, juce::Time (2025, 0, 1, 0, 0, 0, 0, true)) << "month 13 rolls over";

    // The 10 is the length of the text without its terminator. A text that does not parse gives an
    // empty document, not an error to handle.
    const auto broken = LegalDocument::fromUtf8 ("{ not json", 10);
    EXPECT_TRUE (broken.title.isEmpty());
}

TEST (GlobalSettingsDelegate, FirstStartCreatesTheFileAndAsksForConsent)
{
    // A path two levels deep, so the directory check below covers a nested settings folder.
    ScopedSettingsFolder folder ("fresh/settings");
    auto editorState = makeEditorState();
    GlobalSettingsDelegate delegate (editorState);

    EXPECT_TRUE (folder.get().isDirectory());
    EXPECT_TRUE (folder.globalDat().existsAsFile());
    EXPECT_TRUE ((bool) editorState[consentSessionId]);
    EXPECT_FALSE (delegate.legalConsentValid.load());
    EXPECT_FALSE (delegate.usageAnalyticsEnabled.load());
    EXPECT_FALSE ((bool) editorState[usageAnalyticsId]);

    // The identifier is the one thing a first start stores. Unanswered questions leave no keys
    // behind, so they stay distinct from a stored "0", which is a refusal.
    const auto stored = readGlobalDat (folder.globalDat());
    ASSERT_EQ (stored.size(), 1);
    EXPECT_TRUE (isVersion4Uuid (stored[Keys::analyticsUserId])) << stored[Keys::analyticsUserId];
    EXPECT_EQ (delegate.getUserId(), stored[Keys::analyticsUserId]);
    EXPECT_EQ (delegate.getPollingPeriodMs(), 10);
}

TEST (GlobalSettingsDelegate, EvaluatesStoredAnswersAgainstTheCurrentVersions)
{
    const auto termsDate = documentDate (LegalDocumentKind::termsOfUse);
    const auto usageDate = documentDate (LegalDocumentKind::usageDataSharing);
    const auto privacyDate = documentDate (LegalDocumentKind::privacyPolicy);
    const auto ms = [] (juce::int64 n) { return juce::RelativeTime::milliseconds (n); };

    struct Case
    {
        const char* name;
        // An empty optional means that the key is not written at all, which is a different case
        // from a flag of "0".
        std::optional<juce::String> termsFlag, termsDateText, usageFlag, usageDateText, privacyFlag, privacyDateText;
        bool valid, usage;
    };

    const auto text = [] (juce::Time t) { return std::optional<juce::String> (GlobalSettingsDelegate::toDateText (t)); };
    const std::optional<juce::String> yes ("1"), no ("0"), none;

    // The two verdicts are separate. Consent is valid when terms and privacy policy are accepted
    // and all three dates are at or after the document's version: equal or 1 ms later passes, 1 ms
    // earlier fails. Usage follows the sharing flag alone, so sharing accepted 1 ms too early
    // gives valid false but usage true. Declined sharing with a current date still counts as
    // answered.
    const std::vector<Case> cases {
        { "all current, sharing accepted", yes, text (termsDate), yes, text (usageDate), yes, text (privacyDate), true, true },
        { "all current, sharing declined", yes, text (termsDate), no, text (usageDate), yes, text (privacyDate), true, false },
        { "later dates count as current", yes, text (termsDate + ms (1)), no, text (usageDate + juce::RelativeTime::days (400)), yes, text (privacyDate + ms (1)), true, false },
        { "terms refused", no, text (termsDate), yes, text (usageDate), yes, text (privacyDate), false, true },
        { "privacy policy refused", yes, text (termsDate), yes, text (usageDate), no, text (privacyDate), false, true },
        { "terms flag missing", none, text (termsDate), yes, text (usageDate), yes, text (privacyDate), false, true },
        { "terms answered 1 ms before the version", yes, text (termsDate - ms (1)), yes, text (usageDate), yes, text (privacyDate), false, true },
        { "sharing answered 1 ms before the version", yes, text (termsDate), yes, text (usageDate - ms (1)), yes, text (privacyDate), false, true },
        { "privacy answered 1 ms before the version", yes, text (termsDate), yes, text (usageDate), yes, text (privacyDate - ms (1)), false, true },
        { "an older accepted version", yes, text (juce::Time (2024, 0, 15, 0, 0, 0, 0, true)), yes, text (usageDate), yes, text (privacyDate), false, true },
        { "sharing never answered", yes, text (termsDate), none, none, yes, text (privacyDate), false, false },
        { "unreadable date", yes, std::optional<juce::String> ("yesterday"), yes, text (usageDate), yes, text (privacyDate), false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each case, since a key left over from the previous one would fill in
        // for a key that this case leaves out on purpose.
        ScopedSettingsFolder folder;
        {
            // The answers are on disk before the delegate exists, so the checks below judge the
            // evaluation its constructor makes, with no poll in between.
            GlobalSettingsFile file (getGlobalSettingsFile());
            const auto put = [&] (const char* key, const std::optional<juce::String>& value)
            {
                if (value)
                    file.setValue (key, *value);
            };
            put (Keys::hasAcceptedToEULA, c.termsFlag);
            put (Keys::effectiveDateOfAcceptedEULA, c.termsDateText);
            put (Keys::hasAcceptedToUsageAnalytics, c.usageFlag);
            put (Keys::effectiveDateOfAcceptedUsageAnalytics, c.usageDateText);
            put (Keys::hasAcceptedToPrivacyPolicy, c.privacyFlag);
            put (Keys::effectiveDateOfAcceptedPrivacyPolicy, c.privacyDateText);
        }

        auto editorState = makeEditorState();
        GlobalSettingsDelegate delegate (editorState);
        EXPECT_EQ (delegate.legalConsentValid.load(), c.valid);
        // The session flag is the exact negation of the verdict: the window is asked for when
        // consent is not valid.
        EXPECT_EQ ((bool) editorState[consentSessionId], ! c.valid);
        EXPECT_EQ (delegate.usageAnalyticsEnabled.load(), c.usage);
        EXPECT_EQ ((bool) editorState[usageAnalyticsId], c.usage);
    }
}

TEST (GlobalSettingsDelegate, StartButtonClosesTheWindowInOrder)
{
    for (const bool usage : { true, false })
    {
        SCOPED_TRACE (usage ? "sharing ticked" : "sharing clear");
        ScopedSettingsFolder folder;
        auto editorState = makeEditorState();
        GlobalSettingsDelegate delegate (editorState);
        ASSERT_TRUE ((bool) editorState[consentSessionId]);
        editorState.setProperty (modalBackgroundId, true, nullptr); // the window is up

        // The log starts after the tree is set up, so it holds nothing but the changes the three
        // answers cause.
        PropertyLog log (editorState);
        answerConsentWindow (delegate, true, usage, true);

        EXPECT_TRUE (delegate.legalConsentValid.load());
        EXPECT_EQ (delegate.usageAnalyticsEnabled.load(), usage);
        EXPECT_EQ ((bool) editorState[usageAnalyticsId], usage);
        EXPECT_FALSE ((bool) editorState[consentSessionId]);
        EXPECT_FALSE ((bool) editorState[modalBackgroundId]);

        // The background must be cleared directly before the session flag. The search wants the
        // two entries side by side and in this order, but allows others before and after them,
        // such as the usage property turning on in the first round.
        const std::vector<std::string> closing { "IsShowModalBackground=0", "IsShowLegalConsentSession=0" };
        EXPECT_NE (std::search (log.entries.begin(), log.entries.end(), closing.begin(), closing.end()), log.entries.end());

        const auto stored = readGlobalDat (folder.globalDat());
        EXPECT_EQ (stored[Keys::hasAcceptedToEULA], "1");
        EXPECT_EQ (stored[Keys::hasAcceptedToPrivacyPolicy], "1");
        EXPECT_EQ (stored[Keys::hasAcceptedToUsageAnalytics], usage ? "1" : "0");
        EXPECT_EQ (stored[Keys::effectiveDateOfAcceptedUsageAnalytics],
                   documentDate (LegalDocumentKind::usageDataSharing).toISO8601 (true));
        // Three flags, three dates and the identifier written at the start make seven keys.
        EXPECT_EQ (stored.size(), 7);
    }
}

TEST (GlobalSettingsDelegate, SettingsSwitchWritesTheAnswerAndBroadcasts)
{
    ScopedSettingsFolder folder;
    auto editorState = makeEditorState();
    GlobalSettingsDelegate delegate (editorState);
    answerConsentWindow (delegate, true, true, true);

    // Both observers are attached after the window has been answered, so what they record comes
    // from the switch and not from the first consent.
    ChangeCounter counter;
    delegate.addChangeListener (&counter);
    PropertyLog log (editorState);

    delegate.writeConsent (false, documentDate (LegalDocumentKind::usageDataSharing));
    // Change messages arrive asynchronously. Delivering them here by hand makes the count below
    // final without running a message loop.
    delegate.dispatchPendingMessages();

    EXPECT_EQ (readGlobalDat (folder.globalDat())[Keys::hasAcceptedToUsageAnalytics], "0");
    EXPECT_FALSE ((bool) editorState[usageAnalyticsId]);
    EXPECT_FALSE (delegate.usageAnalyticsEnabled.load());
    EXPECT_TRUE (delegate.legalConsentValid.load()) << "declining sharing keeps the voice";
    EXPECT_FALSE ((bool) editorState[consentSessionId]) << "the consent window does not open";
    EXPECT_EQ (counter.count, 1);
    // Comparing the whole log also proves that neither the modal background nor the consent
    // session was touched.
    EXPECT_EQ (log.entries, std::vector<std::string> { "IsEnableUsageAnalytics=0" });

    delegate.removeChangeListener (&counter);
}

TEST (GlobalSettingsDelegate, FollowsTheFileThroughThePoll)
{
    ScopedSettingsFolder folder;
    auto editorState = makeEditorState();
    GlobalSettingsDelegate delegate (editorState);
    answerConsentWindow (delegate, true, true, true);
    // Kept to show that deleting the file leads to a new identifier: the delegate does not write
    // its remembered one back.
    const auto firstId = delegate.getUserId();
    ASSERT_TRUE (delegate.legalConsentValid.load());

    // Deleted while running: the next poll asks again and writes a new identifier.
    ASSERT_TRUE (folder.globalDat().deleteFile());
    // Called directly instead of waiting for the timer, so the test does not depend on timing.
    delegate.poll();
    EXPECT_FALSE (delegate.legalConsentValid.load());
    EXPECT_TRUE ((bool) editorState[consentSessionId]);
    auto stored = readGlobalDat (folder.globalDat());
    // One key means that the answers given before the deletion were not written back from memory
    // either.
    ASSERT_EQ (stored.size(), 1);
    EXPECT_NE (stored[Keys::analyticsUserId], firstId);
    EXPECT_EQ (delegate.getUserId(), stored[Keys::analyticsUserId]);

    // Answered again, then damaged: a damaged file is no consent and is replaced whole.
    editorState.setProperty (modalBackgroundId, true, nullptr);
    answerConsentWindow (delegate, true, true, true);
    ASSERT_TRUE (delegate.legalConsentValid.load());
    // Polls once on the intact file first, so that the difference the next poll meets is the
    // damage alone.
    delegate.poll();

    juce::MemoryBlock bytes;
    folder.globalDat().loadFileAsData (bytes);
    // Cutting three bytes off the end leaves a file that is not empty but whose compressed data is
    // incomplete, so it reads as damaged.
    bytes.setSize (bytes.getSize() - 3);
    ASSERT_TRUE (folder.globalDat().replaceWithData (bytes.getData(), bytes.getSize()));
    delegate.poll();
    EXPECT_FALSE (delegate.legalConsentValid.load());
    EXPECT_TRUE ((bool) editorState[consentSessionId]);

    juce::StringPairArray after (false);
    EXPECT_EQ (GlobalSettingsFile::read (folder.globalDat(), after), GlobalSettingsFile::ReadResult::intact);
    // The replacement holds the identifier and nothing else: no answer is rescued from the damaged
    // file.
    EXPECT_EQ (after.size(), 1);
    EXPECT_TRUE (after.containsKey (Keys::analyticsUserId));

    // The damaged answers are kept aside, byte for byte, for whoever can read them.
    juce::MemoryBlock setAside;
    ASSERT_TRUE (folder.globalDat().getSiblingFile ("global.dat.unreadable").loadFileAsData (setAside));
    EXPECT_EQ (setAside, bytes);
}

TEST (GlobalSettingsDelegate, AnExistingIdentifierIsNeverReplaced)
{
    ScopedSettingsFolder folder;
    {
        GlobalSettingsFile file (getGlobalSettingsFile());
        // The text is not a UUID, so the test also shows that a stored identifier is taken as it
        // stands, whatever its form.
        file.setValue (Keys::analyticsUserId, "kept-as-it-is");
    }

    auto editorState = makeEditorState();
    GlobalSettingsDelegate first (editorState);
    GlobalSettingsDelegate second (makeEditorState());
    // Re-evaluating in one instance and answering in the other are both occasions on which an
    // instance could put its own identifier in place of the stored one.
    first.updateConsentState();
    answerConsentWindow (second, true, false, true);

    EXPECT_EQ (first.getUserId(), "kept-as-it-is");
    EXPECT_EQ (second.getUserId(), "kept-as-it-is");
    EXPECT_EQ (readGlobalDat (folder.globalDat())[Keys::analyticsUserId], "kept-as-it-is");
}

TEST (GlobalSettingsDelegate, AnAnswerInOneInstanceReachesTheOthers)
{
    ScopedSettingsFolder folder;
    // Each instance has its own tree, so the file is the one thing that can carry an answer from
    // one to the other.
    auto stateA = makeEditorState();
    auto stateB = makeEditorState();
    GlobalSettingsDelegate a (stateA);
    GlobalSettingsDelegate b (stateB);
    EXPECT_EQ (a.getUserId(), b.getUserId()) << "the second instance adopts the first one's identifier";

    answerConsentWindow (a, true, true, true);
    // No messages have been run since the answers, so the second instance has had no timer
    // callback and still holds its old verdict.
    EXPECT_FALSE (b.legalConsentValid.load());

    // Let the real 10 ms timers run until the other instance has seen the file change.
    LiravaTest::runPostedTasksUntil ([&] { return b.legalConsentValid.load(); });

    // The result of the wait is not looked at; if it ended without the change, this check fails.
    EXPECT_TRUE (b.legalConsentValid.load());
    EXPECT_FALSE ((bool) stateB[consentSessionId]);
    EXPECT_TRUE (b.usageAnalyticsEnabled.load());

    // Now the other way round. The first instance must follow the refusal of sharing and still
    // keep its consent valid.
    b.writeConsent (false, documentDate (LegalDocumentKind::usageDataSharing));
    LiravaTest::runPostedTasksUntil ([&] { return ! a.usageAnalyticsEnabled.load(); });

    EXPECT_FALSE (a.usageAnalyticsEnabled.load());
    EXPECT_FALSE ((bool) stateA[usageAnalyticsId]);
    EXPECT_TRUE (a.legalConsentValid.load());
}

TEST (GlobalSettingsDelegate, AnswersDependOnTheTimeZone)
{
    // One folder serves all the zones: the answer is given once and then judged again in each. An
    // invalid zone comes before a valid one, so the test also shows that judging an answer
    // outdated leaves it in the file.
    ScopedSettingsFolder folder;

    {
        // Answered at UTC+2.
        const ScopedTimeZone zone ("XXX-2");
        // TZ strings count hours west of UTC as positive, so "XXX-2" is two hours east, as the
        // "+02:00" in the stored text confirms.
        GlobalSettingsDelegate delegate (makeEditorState());
        answerConsentWindow (delegate, true, true, true);
        EXPECT_TRUE (delegate.legalConsentValid.load());
        EXPECT_TRUE (readGlobalDat (folder.globalDat())[Keys::effectiveDateOfAcceptedEULA].endsWith ("+02:00"));
    }

    // Midnight of 30 September at UTC+2 is 22:00 UTC on the 29th. With "YYY+5" the document's
    // midnight is 05:00 UTC on the 30th, seven hours later, so the answer is outdated. With
    // "ZZZ-9" it is 15:00 UTC on the 29th, seven hours earlier, so the answer holds. "UTC0" misses
    // by two hours, and "XXX-2" matches exactly.
    struct Case
    {
        const char* zone;
        bool valid;
    };

    // West of where it was answered, the stored instant lies before the document's local
    // midnight; east of it, after.
    for (const auto& c : { Case { "YYY+5", false }, Case { "ZZZ-9", true }, Case { "XXX-2", true }, Case { "UTC0", false } })
    {
        SCOPED_TRACE (c.zone);
        // Declared before the delegate, so the zone stays in force until the delegate has been
        // destroyed.
        const ScopedTimeZone zone (c.zone);
        GlobalSettingsDelegate delegate (makeEditorState());
        EXPECT_EQ (delegate.legalConsentValid.load(), c.valid);
    }
}

// Helper role for the two-process tests below; run only as a second process of this binary.
TEST (GlobalSettingsDelegateChild, Answer)
{
    const auto role = childRole();

    // A normal run of the whole binary reaches this test too and must skip it, since no parent is
    // there to create "go".
    if (! role.startsWith ("delegate-"))
        GTEST_SKIP() << "runs only as the helper process of a concurrency test";

    const auto folder = getSettingsFolder();
    // Process start-up takes an uneven time. Reporting ready and then waiting for "go" lets both
    // processes construct their delegates at nearly the same moment.
    folder.getChildFile ("child-ready").create();
    ASSERT_TRUE (waitForFile (folder.getChildFile ("go")));

    GlobalSettingsDelegate delegate (makeEditorState());
    // An identifier that met the parent's lock is written once the lock is free.
    ASSERT_TRUE (GlobalSettingsFile::waitForQueuedUpdates (10000));
    // Evaluates the file again after the queue is empty, so the identifier reported below is the
    // one that ended up on disk, even if the parent's was stored first.
    delegate.updateConsentState();
    folder.getChildFile ("child-id").replaceWithText (delegate.getUserId());

    // In the role "delegate-start" the child stops here: constructing the delegate is all that
    // case is about.
    if (role == "delegate-sharing")
        for (int i = 0; i < 60; ++i)
            delegate.writeConsent (true, documentDate (LegalDocumentKind::usageDataSharing));
}

TEST (GlobalSettingsDelegate, TwoProcessesAnsweringAtOnceKeepBothAnswers)
{
    struct Case
    {
        const char* role;
        bool parentAnswers;
    };

    for (const auto& c : { Case { "delegate-start", false }, Case { "delegate-sharing", true } })
    {
        SCOPED_TRACE (c.role);
        ScopedSettingsFolder folder;
        juce::ChildProcess child;
        ASSERT_TRUE (startChild (child, "GlobalSettingsDelegateChild.Answer", c.role));
        ASSERT_TRUE (waitForChildReady (child, folder.get().getChildFile ("child-ready")));
        folder.get().getChildFile ("go").create();

        // Both processes start on a folder with no "global.dat" at the same moment.
        GlobalSettingsDelegate delegate (makeEditorState());

        if (c.parentAnswers)
        {
            // Thirty rounds of two answers make 60 calls, as many as the child makes for sharing.
            // The processes write different keys, so a writer that saved an outdated copy of the
            // file would drop the other's answer.
            for (int i = 0; i < 30; ++i)
            {
                delegate.writeDocumentAnswer (Keys::hasAcceptedToEULA, Keys::effectiveDateOfAcceptedEULA, true,
                                              documentDate (LegalDocumentKind::termsOfUse));
                delegate.writeDocumentAnswer (Keys::hasAcceptedToPrivacyPolicy, Keys::effectiveDateOfAcceptedPrivacyPolicy, true,
                                              documentDate (LegalDocumentKind::privacyPolicy));
            }
        }

        // Reading to the end comes before waiting for the exit, because a child with a full output
        // pipe would block and never finish.
        const auto output = child.readAllProcessOutput();
        ASSERT_TRUE (child.waitForProcessToFinish (30000));
        ASSERT_EQ (child.getExitCode(), 0u) << output;

        // This process may also have updates waiting for the lock. They must be on disk before the
        // file and the delegate are compared.
        ASSERT_TRUE (GlobalSettingsFile::waitForQueuedUpdates (10000));
        delegate.updateConsentState();
        const auto stored = readGlobalDat (folder.globalDat());
        EXPECT_EQ (delegate.getUserId(), folder.get().getChildFile ("child-id").loadFileAsString())
            << "both instances end with one identifier";
        EXPECT_EQ (stored[Keys::analyticsUserId], delegate.getUserId());

        if (c.parentAnswers)
        {
            EXPECT_EQ (stored[Keys::hasAcceptedToEULA], "1");
            EXPECT_EQ (stored[Keys::hasAcceptedToPrivacyPolicy], "1");
            EXPECT_EQ (stored[Keys::hasAcceptedToUsageAnalytics], "1");
            EXPECT_TRUE (delegate.legalConsentValid.load());
            EXPECT_TRUE (delegate.usageAnalyticsEnabled.load());
        }
    }
}

namespace
{
// Gives all three questions the same answer, so a reader that finds two flags differing knows that
// it saw an incomplete update.
std::vector<GlobalSettingsDelegate::Answer> allAnswers (bool accepted)
{
    return { { Keys::hasAcceptedToEULA, Keys::effectiveDateOfAcceptedEULA, accepted, documentDate (LegalDocumentKind::termsOfUse) },
             { Keys::hasAcceptedToUsageAnalytics, Keys::effectiveDateOfAcceptedUsageAnalytics, accepted, documentDate (LegalDocumentKind::usageDataSharing) },
             { Keys::hasAcceptedToPrivacyPolicy, Keys::effectiveDateOfAcceptedPrivacyPolicy, accepted, documentDate (LegalDocumentKind::privacyPolicy) } };
}
} // namespace

TEST (GlobalSettingsDelegate, TheWindowsAnswersAreOneUpdateThatNoReaderSeesInPart)
{
    ScopedSettingsFolder folder;
    auto editorState = makeEditorState();
    GlobalSettingsDelegate delegate (editorState);

    // Another instance reading the file as fast as it can, as its poll would, between the writes.
    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 }, partial { 0 };
    std::thread reader ([&]
    {
        while (! done.load())
        {
            // A new array for each pass, so values from an earlier read cannot be mistaken for
            // this one's.
            juce::StringPairArray values (false);
            if (GlobalSettingsFile::read (folder.globalDat(), values) != GlobalSettingsFile::ReadResult::intact)
                continue;
            ++reads;
            const auto terms = values[Keys::hasAcceptedToEULA];
            // Before the first round the file holds no answers, and the empty terms flag keeps
            // that state from being counted. After it, terms "1" beside sharing "0" would be a
            // partial update.
            if (terms.isNotEmpty() && (values[Keys::hasAcceptedToUsageAnalytics] != terms || values[Keys::hasAcceptedToPrivacyPolicy] != terms))
                ++partial;
        }
    });

    // The counter already includes earlier writes, such as the identifier stored by the
    // constructor, so the difference is what counts.
    const auto writesBefore = GlobalSettingsFile::getWriteCount();
    constexpr int rounds = 40;
    // Accepting and refusing in turn makes the old and new values differ in every round, so a
    // mixed state would show. The last index is 39, which is odd, so the run ends with refusals,
    // as the final checks expect.
    for (int i = 0; i < rounds; ++i)
        delegate.writeAnswers (allAnswers (i % 2 == 0));
    const auto writes = GlobalSettingsFile::getWriteCount() - writesBefore;
    done = true;
    reader.join();

    EXPECT_EQ (writes, rounds) << "one write for the whole set of answers";
    // Guards against an empty proof: with no successful read, zero partial reads would mean
    // nothing.
    EXPECT_GT (reads.load(), 0);
    EXPECT_EQ (partial.load(), 0) << "a reader saw some answers without the others";
    EXPECT_EQ (readGlobalDat (folder.globalDat())[Keys::hasAcceptedToPrivacyPolicy], "0");
    EXPECT_FALSE (delegate.legalConsentValid.load());
}

// Helper role: holds the settings lock of "global.dat" until told to let go.
TEST (GlobalSettingsDelegateChild, HoldLock)
{
    if (childRole() != "hold-lock")
        GTEST_SKIP() << "runs only as the helper process of a lock test";

    const auto folder = getSettingsFolder();
    // The lock is taken before "child-ready" appears, so a parent that sees the marker knows that
    // the lock is held. It is released when this test body ends.
    const SettingsFileLock lock (folder.getChildFile ("global.dat"));
    ASSERT_TRUE (lock.isLocked());
    folder.getChildFile ("child-ready").create();
    // The wait is bounded, so a helper whose parent has gone away does not keep the lock for ever.
    ASSERT_TRUE (waitForFile (folder.getChildFile ("release"), 30000));
}

TEST (GlobalSettingsDelegate, AnswersMeetingAnotherProcessesLockAreWrittenWhenItIsFreeWithoutHoldingTheMessageThread)
{
    ScopedSettingsFolder folder;
    auto editorState = makeEditorState();
    // Constructed before the helper starts, so the identifier is written without meeting the lock
    // and the answers below are what has to wait.
    GlobalSettingsDelegate delegate (editorState);
    ASSERT_FALSE (delegate.legalConsentValid.load());

    juce::ChildProcess child;
    ASSERT_TRUE (startChild (child, "GlobalSettingsDelegateChild.HoldLock", "hold-lock"));
    ASSERT_TRUE (waitForChildReady (child, folder.get().getChildFile ("child-ready")));

    // The helper lets go only when told (or after its own long timeout): a call that waited for
    // the lock would return with the helper gone.
    delegate.writeAnswers (allAnswers (true));
    EXPECT_TRUE (child.isRunning()) << "the message thread waited for the other process's lock";
    EXPECT_TRUE (readGlobalDat (folder.globalDat())[Keys::hasAcceptedToEULA].isEmpty()) << "written under another's lock";
    // Queued answers do not count as consent: the verdict stays negative until the file holds
    // them.
    EXPECT_FALSE (delegate.legalConsentValid.load());

    // This must come before the output is read. That call returns when the helper ends, and the
    // helper ends when it sees "release" or its 30 seconds have passed.
    folder.get().getChildFile ("release").create();
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (30000));
    EXPECT_EQ (child.getExitCode(), 0u) << output;

    // The poll finds the answers once the writer got the lock: nothing was lost.
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return delegate.legalConsentValid.load(); }, 15000));
    const auto stored = readGlobalDat (folder.globalDat());
    EXPECT_EQ (stored[Keys::hasAcceptedToEULA], "1");
    EXPECT_EQ (stored[Keys::hasAcceptedToUsageAnalytics], "1");
    EXPECT_EQ (stored[Keys::hasAcceptedToPrivacyPolicy], "1");
    EXPECT_FALSE ((bool) editorState[consentSessionId]);
}
