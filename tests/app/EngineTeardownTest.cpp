// An engine that sings a long part, deleted as an instance's teardown deletes it last: the part's
// frames (those the audio side and the message side hold, and the records published from them) go
// back to the system on the release thread, not on the deleting thread.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "engine/BackgroundRelease.h"
#include "engine/SynthRTEngine.h"
#include "tools/testsupport/ScriptedFrontend.h"
#include "tools/testsupport/SingingResource.h"

using Zel::SynthRT::Resource::BackgroundRelease;

TEST (EngineAudioPathTeardown, ALongPartsFramesGoToTheReleaseThreadWhenTheEngineGoes)
{
    struct Case
    {
        const char* what;
        int frames;
        bool large;
    };
    // A frame holds 4 pitch, 8 timbre and 8 smoothed timbre values here: 80 bytes.
    const Case cases[] = {
        { "a part of a few seconds", 2000, false },
        { "a long part", (int) (Zel::SynthRT::Resource::releaseElsewhereBytes / 80) + 1000, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        LiravaTest::SingingCore core; // outlives the engine, whose resources it made
        LiravaTest::ScriptedFrontend frontend;
        auto engine = std::make_unique<Zel::SynthRTEngine> (frontend, core);
        {
            const std::lock_guard<std::recursive_timed_mutex> guard (engine->getLock());
            engine->prepareAudio (48000.0, 256);
        }
        ASSERT_TRUE (engine->getHandOver().offerResource (LiravaTest::makeSingingPart (core, c.frames, [] (int) { return 0.0f; })));
        ASSERT_TRUE (engine->adoptNewRenderResource());
        engine->getHandOver().handleAsyncUpdate();
        {
            const std::lock_guard<std::recursive_timed_mutex> guard (engine->getLock());
            const auto held = engine->getHandOver().getMessageThreadResource();
            ASSERT_EQ (held->preComputeData->pitchFrames.size(), (size_t) c.frames * 4u) << "the message side holds the part";
        }

        BackgroundRelease::waitUntilIdle();
        const auto before = BackgroundRelease::releasedCount();
        engine.reset();
        BackgroundRelease::waitUntilIdle();
        EXPECT_EQ (BackgroundRelease::releasedCount() - before, c.large ? 1u : 0u);
    }
}
