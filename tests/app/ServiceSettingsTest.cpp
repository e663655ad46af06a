// "services.json": members and their defaults, and files that are damaged, too large or too deep.
#include <gtest/gtest.h>

#include "settings/ServiceSettings.h"
#include "tests/app/SettingsTestSupport.h"

using namespace Zel::lrva;
using Zel::lrva::testing::ScopedSettingsFolder;

TEST (ServiceSettings, MembersAreReadAndUnsetOnesKeepTheirDefaults)
{
    // The sub-folder is named but not made, so the first read finds nothing and must report
    // missing, not damaged.
    ScopedSettingsFolder folder ("not-yet");
    ServiceSettings::ReadResult result {};

    const auto defaults = ServiceSettings::read (&result);
    EXPECT_EQ (result, ServiceSettings::ReadResult::missing);
    EXPECT_TRUE (defaults.analyticsMeasurementId.isEmpty());
    EXPECT_TRUE (defaults.analyticsApiSecret.isEmpty());
    EXPECT_TRUE (defaults.analyticsCollectionHost.isEmpty());
    EXPECT_EQ (defaults.analyticsClientIdSalt, "wobinz3kefumdjx9");
    EXPECT_FALSE (defaults.hasAnalyticsDestination());
    EXPECT_FALSE (folder.get().exists()) << "reading creates nothing";

    folder.get().createDirectory();
    // Surrounding spaces are trimmed from " G-1 ", the unknown member is passed over, and two
    // addresses are refused, one for its scheme and one for the space in it; neither refusal turns
    // the result into damaged.
    const char* text = R"json({
        "analytics_measurement_id": " G-1 ", "analytics_api_secret": "k", "analytics_collection_host": "c.example.com",
        "analytics_client_id_salt": "pepper", "faq_url": "https://example.com/faq", "eula_url": "http://example.com/eula",
        "privacy_policy_url": "javascript:alert(1)", "data_use_policy_url": "https://example.com/has space",
        "support_url": "https://example.com/support", "unknown_member": 5 })json";
    ASSERT_TRUE (folder.get().getChildFile ("services.json").replaceWithText (text));

    const auto read = ServiceSettings::read (&result);
    EXPECT_EQ (result, ServiceSettings::ReadResult::intact);
    EXPECT_EQ (read.analyticsMeasurementId, "G-1");
    EXPECT_EQ (read.analyticsApiSecret, "k");
    EXPECT_EQ (read.analyticsCollectionHost, "c.example.com");
    EXPECT_EQ (read.analyticsClientIdSalt, "pepper");
    // The identifier, the secret and the host are all set now; with all three empty above the
    // answer was false.
    EXPECT_TRUE (read.hasAnalyticsDestination());
    EXPECT_EQ (read.faqUrl, "https://example.com/faq");
    EXPECT_EQ (read.eulaUrl, "http://example.com/eula");
    EXPECT_EQ (read.privacyPolicyUrl, "") << "only web addresses are taken";
    EXPECT_EQ (read.dataUsePolicyUrl, "");
    EXPECT_EQ (read.supportUrl, "https://example.com/support");
}

TEST (ServiceSettings, MembersOfTheWrongTypeOrEmptySaltGiveDefaults)
{
    // A value of another type is not turned into text: the number 12345 gives an empty secret. An
    // empty salt counts as unset, so the default takes its place.
    const auto settings = ServiceSettings::fromJsonText (R"({"analytics_api_secret": 12345, "analytics_measurement_id": ["G-1"],
                                                            "analytics_client_id_salt": "", "faq_url": {"url": "https://x"}})");
    EXPECT_EQ (settings.analyticsApiSecret, "");
    EXPECT_EQ (settings.analyticsMeasurementId, "");
    EXPECT_EQ (settings.analyticsClientIdSalt, ServiceSettings::defaultClientIdSalt);
    EXPECT_EQ (settings.faqUrl, "");
}

TEST (ServiceSettings, DamagedFilesGiveTheDefaultsWithoutParsingTooMuch)
{
    std::string deep (200000, '[');
    // The filler alone has maximumFileBytes characters, so the braces and the member name push the
    // file over the bound. The text is valid JSON, which leaves the size as the only ground for
    // refusing it.
    std::string large = R"({"analytics_api_secret": ")" + std::string ((size_t) ServiceSettings::maximumFileBytes, 'x') + R"("})";

    struct Case
    {
        const char* name;
        std::string content;
    };

    const Case cases[] = {
        { "not JSON", "analytics_api_secret = k" },
        { "not an object", R"(["analytics_api_secret", "k"])" },
        { "truncated", R"({"analytics_api_secret": "k")" },
        { "nested beyond any parser's stack", deep },
        // A single-quoted string holding a double quote must not hide the brackets after it.
        { "nesting behind a quote in a single-quoted string", R"({"a": '"', "b": )" + deep },
        { "larger than the bound", large },
        { "not UTF-8", std::string ("{\"analytics_api_secret\": \"\xff\xfe\"}") },
        { "white space only", "  \n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case gets a fresh folder, so no file is left over from the case before.
        ScopedSettingsFolder folder;
        folder.get().createDirectory();
        // Written as raw bytes, so the invalid UTF-8 reaches the disk unchanged.
        ASSERT_TRUE (ServiceSettings::getFile().replaceWithData (c.content.data(), c.content.size()));

        ServiceSettings::ReadResult result {};
        const auto settings = ServiceSettings::read (&result);
        EXPECT_EQ (result, ServiceSettings::ReadResult::damaged);
        // The truncated case holds a readable secret before it breaks off, and even that must not
        // be taken.
        EXPECT_TRUE (settings.analyticsApiSecret.isEmpty());
        EXPECT_EQ (settings.analyticsClientIdSalt, ServiceSettings::defaultClientIdSalt);
    }
}

TEST (ServiceSettings, WhatIsNotARegularFileIsNeverOpened)
{
    // A pipe: a blocking open() would hold the analytics set-up, and the host with it, for good.
    ScopedSettingsFolder folder;
    ASSERT_TRUE (Zel::lrva::testing::makeFifo (ServiceSettings::getFile()));
    // If read does block in open(), this object's thread opens the writing end after five seconds,
    // so the test fails at hadToUnblock instead of hanging. Declared after the folder, it is
    // joined before the pipe is deleted.
    const Zel::lrva::testing::FifoUnblocker unblocker (ServiceSettings::getFile());

    ServiceSettings::ReadResult result {};
    const auto settings = ServiceSettings::read (&result);
    EXPECT_FALSE (unblocker.hadToUnblock()) << "held in a blocking open()";
    EXPECT_EQ (result, ServiceSettings::ReadResult::damaged);
    EXPECT_EQ (settings.analyticsClientIdSalt, ServiceSettings::defaultClientIdSalt);
    EXPECT_TRUE (Zel::lrva::testing::isFifo (ServiceSettings::getFile())) << "left as it is";
}
