#pragma once
#include <juce_core/juce_core.h>

namespace Zel::lrva::Analytics
{
class AnalyticsEventContext;

/** The end of a session, reported by the process's last plug-in instance as it closes. */
namespace AnalyticsSession
{
/** For each destination: folds lastInstance's counters into its session context and logs "shutdown" from it. */
void reportEnd (AnalyticsEventContext& lastInstance);

/** The "shutdown" parameters of a session context, before the session parameters. */
juce::StringPairArray makeShutdownParameters (const AnalyticsEventContext& session);

/** "delete_plugin" with the instance's session parameters; every instance logs it as it closes. */
void reportInstanceDeleted (AnalyticsEventContext& instance, const juce::String& defaultLyric);
} // namespace AnalyticsSession
} // namespace Zel::lrva::Analytics
