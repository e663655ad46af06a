#pragma once
#include <juce_core/juce_core.h>

namespace Zel::lrva
{
/**
    Addresses and keys of the outside services, read from "services.json" in the per-user
    settings folder (docs/settings-files.md). Every member is empty by default but the client-id
    salt: without a measurement id, API secret and collection host no usage event leaves the
    machine, and a link without an address is shown disabled.

    The file is bounded in size and nesting before it is parsed; a missing, damaged or foreign
    file gives the defaults, a member of the wrong type or form gives that member's default.
    The API secret is never logged, shown or written anywhere by this program.
*/
struct ServiceSettings
{
    static constexpr const char* fileName = "services.json";
    static constexpr juce::int64 maximumFileBytes = 64 * 1024;
    static constexpr const char* defaultClientIdSalt = "wobinz3kefumdjx9";

    /** Member names of the JSON object. */
    struct Keys
    {
        static constexpr const char* analyticsMeasurementId = "analytics_measurement_id";
        static constexpr const char* analyticsApiSecret = "analytics_api_secret";
        static constexpr const char* analyticsCollectionHost = "analytics_collection_host";
        static constexpr const char* analyticsClientIdSalt = "analytics_client_id_salt";
        static constexpr const char* faqUrl = "faq_url";
        static constexpr const char* eulaUrl = "eula_url";
        static constexpr const char* privacyPolicyUrl = "privacy_policy_url";
        static constexpr const char* dataUsePolicyUrl = "data_use_policy_url";
        static constexpr const char* supportUrl = "support_url";
    };

    enum class ReadResult
    {
        missing, ///< no file: the defaults
        intact,  ///< a JSON object within the bounds
        damaged  ///< too large, too deep, not UTF-8, not JSON or not an object: the defaults
    };

    juce::String analyticsMeasurementId;
    juce::String analyticsApiSecret;
    juce::String analyticsCollectionHost; ///< checked when used (CollectionEndpoint)
    juce::String analyticsClientIdSalt { defaultClientIdSalt };

    // Web addresses of documents; only http and https addresses are taken.
    juce::String faqUrl;
    juce::String eulaUrl;
    juce::String privacyPolicyUrl;
    juce::String dataUsePolicyUrl;
    juce::String supportUrl; ///< the support-policy page of the settings window's "Send feedback"

    /** Measurement id, API secret and collection host are all given. */
    bool hasAnalyticsDestination() const;

    /** "services.json" in the settings folder (nothing is created). */
    static juce::File getFile();

    /** Reads the file in the settings folder afresh (nothing is cached). */
    static ServiceSettings read (ReadResult* result = nullptr);
    static ServiceSettings readFile (const juce::File& file, ReadResult* result = nullptr);
    static ServiceSettings fromJsonText (const juce::String& text, ReadResult* result = nullptr);
};
} // namespace Zel::lrva
