// Hosts make and delete processors on threads of their own, with or without the message lock and
// two at once, while the message thread runs the tasks the instances posted and opens editors.
// Each test asserts only what every interleaving ends with; the sanitizers see the rest.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <gtest/gtest.h>
#include "AppTestSupport.h"
#include "plugin/PluginProcessor.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/GlobalSettingsFile.h"
#include "settings/SettingsFiles.h"
#include "ui/kit/SharedDefaultLook.h"

namespace
{


class ProcessorThreads : public LiravaTest::AppTest
{
protected:
    /** The message thread's part: runs posted tasks until every host thread has ended. */
    static void runMessagesUntil (const std::atomic<int>& hostsLeft, const std::function<void()>& eachTurn = {})
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (120);
        while (hostsLeft.load() > 0 && std::chrono::steady_clock::now() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
            if (eachTurn)
                eachTurn();
        }
        EXPECT_EQ (hostsLeft.load(), 0) << "a host thread never ended";
    }

    /** After every thread has ended and the queue ran: no instance, and the shared look gone. */
    static void expectEverythingReleased()
    {
        LiravaTest::runPostedTasks();
        LiravaTest::runPostedTasks();
        EXPECT_EQ (AudioPluginAudioProcessor::getSharedInstances().getCount(), 0);
        EXPECT_EQ (Zel::lrva::SharedDefaultLook::getInstalled(), nullptr);
    }
};

/** Editors the message thread opens and closes on processors host threads hand it. */
class EditorDesk
{
public:
    /** Host thread: waits until the message thread has opened and closed an editor on the processor. */
    bool openAndCloseOnMessageThread (AudioPluginAudioProcessor& processor)
    {
        std::unique_lock<std::mutex> lock (mutex);
        waiting.push_back (&processor);
        return done.wait_for (lock, std::chrono::seconds (60), [&] { return closed.count (&processor) != 0; })
            && (closed.erase (&processor), true);
    }

    /** Message thread: serves every waiting processor; each editor lives for a few message turns. */
    void serve()
    {
        std::deque<AudioPluginAudioProcessor*> now;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            now.swap (waiting);
        }
        for (auto* processor : now)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            if (editor != nullptr)
            {
                ++opened;
                editor->setSize (editor->getWidth(), editor->getHeight());
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            }
            editor.reset();
            {
                const std::lock_guard<std::mutex> lock (mutex);
                closed.insert (processor);
            }
            done.notify_all();
        }
    }

    int opened = 0;

private:
    std::mutex mutex;
    std::condition_variable done;
    std::deque<AudioPluginAudioProcessor*> waiting;
    std::set<AudioPluginAudioProcessor*> closed;
};
} // namespace

// A host that releases the component before the edit controller deletes the processor from its
// own thread without the message lock, while the start-up task the instance posted may be running.
TEST_F (ProcessorThreads, DeletedOnAHostThreadWithoutTheMessageLockWhileItsStartUpTaskRuns)
{
    constexpr int rounds = 24;
    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE (round);
        std::atomic<int> hostsLeft { 1 };
        std::atomic<bool> made { false };
        std::thread host ([&]
        {
            auto processor = std::make_unique<AudioPluginAudioProcessor>();
            made = true;
            // Different points of the message thread's work on the task: before, during, after.
            std::this_thread::sleep_for (std::chrono::microseconds ((round % 8) * 150));
            EXPECT_FALSE (juce::MessageManager::existsAndIsLockedByCurrentThread());
            processor.reset();
            --hostsLeft;
        });
        runMessagesUntil (hostsLeft);
        host.join();
        EXPECT_TRUE (made.load());
        expectEverythingReleased();
    }
}

// Two host threads make the process's first instances at once and keep making and deleting them,
// while the message thread opens and closes editors on some of them.
TEST_F (ProcessorThreads, TwoHostThreadsMakeAndDeleteInstancesWhileEditorsOpenAndClose)
{
    constexpr int hosts = 2, rounds = 10;
    EditorDesk desk;
    std::atomic<int> hostsLeft { hosts }, ready { 0 }, editorsServed { 0 };
    std::vector<std::thread> threads;
    for (int h = 0; h < hosts; ++h)
        threads.emplace_back ([&, h]
        {
            // Both first instances start together.
            ++ready;
            while (ready.load() < hosts)
                std::this_thread::yield();
            for (int round = 0; round < rounds; ++round)
            {
                auto processor = std::make_unique<AudioPluginAudioProcessor>();
                if ((round + h) % 2 == 0 && desk.openAndCloseOnMessageThread (*processor))
                    ++editorsServed;
                processor.reset();
            }
            --hostsLeft;
        });

    runMessagesUntil (hostsLeft, [&] { desk.serve(); });
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (editorsServed.load(), hosts * rounds / 2);
    EXPECT_EQ (desk.opened, hosts * rounds / 2) << "every processor handed over had an editor";
    expectEverythingReleased();
}

// Another instance (or process) rewrites the settings file while host threads construct
// instances: the constructor's own evaluation and the message thread's must never overlap, and
// nobody's write is lost.
TEST_F (ProcessorThreads, SettingsFileChangesWhileHostThreadsConstructInstances)
{
    using Zel::lrva::GlobalSettingsFile;
    constexpr int hosts = 2, rounds = 8;
    const auto settingsFile = Zel::lrva::getGlobalSettingsFile();

    std::atomic<int> hostsLeft { hosts };
    std::atomic<bool> writing { true };
    std::atomic<int> lastWritten { -1 };
    std::thread writer ([&]
    {
        for (int i = 0; writing.load(); ++i)
        {
            if (GlobalSettingsFile::update (settingsFile, [i] (juce::StringPairArray& values) { values.set ("otherWriter", juce::String (i)); }))
                lastWritten = i;
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    std::vector<std::thread> threads;
    for (int h = 0; h < hosts; ++h)
        threads.emplace_back ([&]
        {
            for (int round = 0; round < rounds; ++round)
            {
                auto processor = std::make_unique<AudioPluginAudioProcessor>();
                std::this_thread::sleep_for (std::chrono::microseconds (round * 200));
                processor.reset();
            }
            --hostsLeft;
        });

    runMessagesUntil (hostsLeft);
    for (auto& thread : threads)
        thread.join();
    writing = false;
    writer.join();
    ASSERT_TRUE (GlobalSettingsFile::waitForQueuedUpdates (10000));
    expectEverythingReleased();

    juce::StringPairArray values;
    ASSERT_EQ (GlobalSettingsFile::read (settingsFile, values), GlobalSettingsFile::ReadResult::intact);
    EXPECT_EQ (values["otherWriter"], juce::String (lastWritten.load())) << "the other writer's last change is kept";
    const auto userId = values[Zel::lrva::GlobalSettingsKeys::analyticsUserId];
    EXPECT_TRUE (userId.isNotEmpty());

    // Every later instance takes the one identifier the file holds.
    AudioPluginAudioProcessor later;
    EXPECT_EQ (later.getGlobalSettings()->getUserId(), userId);
}
