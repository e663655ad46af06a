#pragma once
#include <juce_core/juce_core.h>

#include "settings/SystemFacts.h"

#include <functional>
#include <memory>

namespace Zel::lrva::Analytics
{
class AnalyticsEventContext;
class GoogleAnalyticsDestination;

/**
    The analytics set-up the first plug-in instance of a process runs on the message thread:
    client id and user properties on juce::Analytics, the consent applied, the process's one
    destination (added only when there is none yet), a new session in it and the "startup"
    event. Everything it decides is in the functions below, so each can be checked alone.
*/
namespace AnalyticsSetup
{
struct Inputs
{
    AnalyticsEventContext& instanceContext;
    bool usageAccepted = false;        ///< the current usage consent
    SystemFacts facts;
    juce::String clientIdSalt;         ///< ServiceSettings::analyticsClientIdSalt
    juce::var debugOption;             ///< developer option "analytics_ga_send_debug_flag"
    juce::var customDeviceName;        ///< developer option "analytics_ga_custom_device_name"

    /** Makes the destination when the process has none; empty: one on the settings folder. */
    std::function<std::unique_ptr<GoogleAnalyticsDestination>()> makeDestination;
};

/** The destination serving the process; null before any set-up. */
GoogleAnalyticsDestination* findDestination();

/** Runs the whole set-up; returns the process's destination. */
GoogleAnalyticsDestination* run (const Inputs& inputs);

/** MD5 of the UTF-32 text (device id + login name + salt), upper-case hexadecimal, first 10 characters. */
juce::String makeClientId (const juce::String& deviceId, const juce::String& logonName, const juce::String& salt);

/** The (name, version) pair for a juce::SystemStats operating-system type. */
std::pair<juce::String, juce::String> describeOperatingSystem (int type, const juce::String& operatingSystemName);

/** The ten user properties, in order; a non-empty custom device name replaces model and brand. */
juce::StringPairArray makeUserProperties (const juce::String& clientId, const SystemFacts& facts, const juce::var& customDeviceName);

/** The "startup" parameters before the session parameters. */
juce::StringPairArray makeStartupParameters (const SystemFacts& facts);

/** Decimal text of a fresh random UUID's hash, kept below 2^63 so every id reaches the server as itself. */
juce::String makeSessionId();
} // namespace AnalyticsSetup
} // namespace Zel::lrva::Analytics
