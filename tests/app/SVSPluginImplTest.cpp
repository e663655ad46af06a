// The plug-in object of the singing-voice extension, driven by the test host's context.
#include <gtest/gtest.h>

#include "plugin/svs/SVSNoteListImpl.h"
#include "plugin/svs/SVSPluginImpl.h"
#include "plugin/svs/SVSU8StringImpl.h"
#include "tests/app/SVSTestSupport.h"

#include <thread>

using namespace LiravaTests;
using Zel::SVSPluginImpl;

namespace
{

// Members are destroyed in reverse order, so the host context is released before the plug-in
// object. Tests that attach the fixture's plug-in therefore detach it with a null context before
// they end.
struct PluginObject : ::testing::Test
{
    SVSPluginImpl plugin;
    TestHostContext host;
};

TEST_F (PluginObject, ActivationGatesTheListenerOperations)
{
    host.setNotes ({ hostNote (0, 1, 60) });
    EXPECT_EQ (plugin.isActive(), 0);
    ASSERT_EQ (plugin.setHostContext (host.context), SVS::kResultOk);
    // Attaching pulls the notes once by itself, so the baseline is taken after it and later
    // comparisons count only what the signals cause.
    const auto pulls = host.state->getNotesCalls.load();

    // An attached context is not enough: until activate is called, both listener operations are
    // refused.
    EXPECT_EQ (plugin.onSequenceStorageChanged(), SVS::kNotInitialized);
    EXPECT_EQ (plugin.onHostContextChanged(), SVS::kNotInitialized);
    // Gives a wrongly queued update time to run, since it would not show in the counter before the
    // message loop turns.
    pumpFor (20);
    EXPECT_EQ (host.state->getNotesCalls.load(), pulls); // dropped, nothing queued

    EXPECT_EQ (plugin.activate(), SVS::kResultOk);
    EXPECT_EQ (plugin.isActive(), 1);
    EXPECT_EQ (plugin.onSequenceStorageChanged(), SVS::kResultOk);
    EXPECT_EQ (plugin.onHostContextChanged(), SVS::kResultOk);
    EXPECT_EQ (host.state->getNotesCalls.load(), pulls); // no work on the caller's thread
    ASSERT_TRUE (pumpUntil ([&] { return host.state->getNotesCalls.load() > pulls; }));
    // The loop runs on after the first pull, so that a second one, queued by the other signal,
    // would still be counted.
    pumpFor (20);
    EXPECT_EQ (host.state->getNotesCalls.load(), pulls + 1); // two signals, one update

    EXPECT_EQ (plugin.deactivate(), SVS::kResultOk);
    EXPECT_EQ (plugin.isActive(), 0);
    EXPECT_EQ (plugin.confirmSynthesizer(), SVS::kResultOk);
    plugin.setHostContext (nullptr);
}

// A host compares FUnknown pointers to tell whether two interfaces belong to one object. The
// facets can have different addresses, so each must answer the FUnknown query with the same one,
// here the IPlugin base.
TEST_F (PluginObject, EveryFacetAnswersOneIdentity)
{
    const SVS::InterfaceId* facets[] = { &SVS::IPlugin::iid, &SVS::IMessageEndpoint::iid,
                                         &SVS::IHostContextChangeListener::iid, &SVS::ISynthesizer::iid,
                                         &SVS::ISequenceStorageChangeListener::iid };
    const auto base = plugin.getReferenceCount();

    for (const auto* facetIid : facets)
    {
        void* facet = nullptr;
        ASSERT_EQ (plugin.queryInterface (facetIid->tuid(), &facet), SVS::kResultOk);
        auto* unknown = static_cast<Steinberg::FUnknown*> (facet);
        void* identity = nullptr;
        ASSERT_EQ (unknown->queryInterface (SVS::funknownIid.tuid(), &identity), SVS::kResultOk);
        EXPECT_EQ (identity, static_cast<SVS::IPlugin*> (&plugin));
        // Two releases, one for the facet query and one for the identity query. Both references
        // count on the one shared counter, whichever facet they were taken through.
        unknown->release();
        unknown->release();
    }

    EXPECT_EQ (plugin.getReferenceCount(), base);

    unsigned char almost[16];
    std::memcpy (almost, SVS::IPlugin::iid.bytes, 16);
    almost[15] ^= 1;
    void* obj = reinterpret_cast<void*> (0x1);

    // An identifier one bit away from a known one, followed by interfaces that belong to the
    // string, the host and the note list rather than to the plug-in.
    for (const auto* unknownIid : { reinterpret_cast<const char*> (almost), SVS::IU8String::iid.tuid(),
                                    SVS::IHostInfo::iid.tuid(), SVS::INoteList::iid.tuid() })
    {
        // Reset in each round, so the null seen afterwards was written by this call and is not
        // left over from the previous one.
        obj = reinterpret_cast<void*> (0x1);
        EXPECT_EQ (plugin.queryInterface (unknownIid, &obj), SVS::kNoInterface);
        EXPECT_EQ (obj, nullptr);
    }

    EXPECT_EQ (plugin.queryInterface (SVS::IPlugin::iid.tuid(), nullptr), SVS::kInvalidArgument);
    EXPECT_EQ (plugin.getReferenceCount(), base);
}

// The object is a member of the fixture, not a heap allocation, so release must only count. After
// the count has stopped at 0, addRef gives 1 again and the object still works.
TEST_F (PluginObject, ReleaseNeverDeletesAndNeverWraps)
{
    EXPECT_EQ (plugin.release(), 0u);
    EXPECT_EQ (plugin.release(), 0u);
    EXPECT_EQ (plugin.getReferenceCount(), 0);
    EXPECT_EQ (plugin.addRef(), 1u);
    EXPECT_EQ (plugin.activate(), SVS::kResultOk); // still alive and usable
    EXPECT_EQ (plugin.isActive(), 1);
}

TEST_F (PluginObject, HostTextsAndSequenceNameComeFromTheContext)
{
    host.edit ([] (auto& s) { s.hostName = "Harbrook Studio"; s.hostVersion = "15.2"; s.hostExtraText = "x";
                              s.contextName = "Context"; s.sequenceName = "Lead Vocal"; });
    ChangeCounter changes (plugin);
    plugin.setHostContext (host.context);

    EXPECT_EQ (plugin.getHostName(), "Harbrook Studio");
    EXPECT_EQ (plugin.getHostVersion(), "15.2");
    EXPECT_EQ (plugin.getHostExtraText(), "x");
    EXPECT_EQ (plugin.getSequenceName(), "Lead Vocal"); // the sequence information wins
    // The exchange returns the old flag and clears it, so the check after the next attach starts
    // from false.
    EXPECT_TRUE (plugin.exchangeHostContextChanged (false));

    // The same texts again: no host change, but the notes are still pulled.
    const auto pulls = host.state->getNotesCalls.load();
    plugin.setHostContext (host.context);
    EXPECT_FALSE (plugin.isHostContextChanged());
    // Attaching again pulls exactly once, even though none of the texts differ.
    EXPECT_EQ (host.state->getNotesCalls.load(), pulls + 1);

    // Without sequence information the context's own name stays.
    host.edit ([] (auto& s) { s.offersSequenceInfo = false; });
    // The edited state reaches the plug-in through this repeated attach, which reads names and
    // texts anew.
    plugin.setHostContext (host.context);
    EXPECT_EQ (plugin.getSequenceName(), "Context");

    // Without host information the texts are empty, which is a change.
    host.edit ([] (auto& s) { s.offersHostInfo = false; });
    plugin.setHostContext (host.context);
    EXPECT_EQ (plugin.getHostName(), "");
    EXPECT_TRUE (plugin.isHostContextChanged());
    plugin.setHostContext (nullptr);
}

TEST_F (PluginObject, DetachingEmptiesTextsAndNotesButSetsNoNotesChanged)
{
    host.setNotes ({ hostNote (0, 1, 60, { "l", "aa" }) });
    plugin.setHostContext (host.context);
    // Both flags are cleared here, so what they show after detaching comes from detaching alone.
    EXPECT_TRUE (plugin.exchangeNotesChanged (false));
    plugin.exchangeHostContextChanged (false);
    ASSERT_EQ (plugin.getNotes().size(), 1u);

    plugin.setHostContext (nullptr);
    EXPECT_EQ (plugin.getHostName(), "");
    EXPECT_EQ (plugin.getHostVersion(), "");
    EXPECT_EQ (plugin.getSequenceName(), "");
    EXPECT_TRUE (plugin.isHostContextChanged());
    EXPECT_TRUE (plugin.getNotes().empty());
    // The notes are gone, yet their flag stays false, so code that watches only this flag does not
    // learn of it. An empty list pulled from an attached host does set the flag.
    EXPECT_FALSE (plugin.areNotesChanged());
}

// Counts are compared with a baseline, because the host's objects already carry references of
// their own. Attaching twice must still give info + 1; a forgotten release of the first set would
// give info + 2.
TEST_F (PluginObject, ReferencesTakenOfHostObjectsAreGivenBack)
{
    auto& ctx = *host.context;
    const auto info = ctx.getHostInfo().getReferenceCount();
    const auto seq = ctx.getSequenceInfo().getReferenceCount();
    const auto storage = ctx.getSequenceStorage().getReferenceCount();
    const auto context = ctx.getReferenceCount();

    plugin.setHostContext (host.context);
    EXPECT_EQ (ctx.getHostInfo().getReferenceCount(), info + 1); // held while attached
    plugin.setHostContext (host.context);                        // replacing releases the old ones
    EXPECT_EQ (ctx.getHostInfo().getReferenceCount(), info + 1);
    EXPECT_EQ (ctx.getSequenceStorage().getReferenceCount(), storage + 1);
    plugin.setHostContext (nullptr);

    EXPECT_EQ (ctx.getHostInfo().getReferenceCount(), info);
    EXPECT_EQ (ctx.getSequenceInfo().getReferenceCount(), seq);
    EXPECT_EQ (ctx.getSequenceStorage().getReferenceCount(), storage);
    // The context itself must also be back at its old count, not just the interfaces obtained from
    // it.
    EXPECT_EQ (ctx.getReferenceCount(), context);
}

TEST_F (PluginObject, DestructionReleasesHeldHostInterfaces)
{
    auto& ctx = *host.context;
    const auto info = ctx.getHostInfo().getReferenceCount();
    {
        // Leaves the scope while still attached, with no null context set first, so the destructor
        // has to give the references back.
        SVSPluginImpl other;
        other.setHostContext (host.context);
        EXPECT_EQ (ctx.getHostInfo().getReferenceCount(), info + 1);
    }
    EXPECT_EQ (ctx.getHostInfo().getReferenceCount(), info);
}

//==============================================================================
TEST_F (PluginObject, NoteDiffDecidesWhatCountsAsChanged)
{
    // Two phonemes, so only slots 0 and 1 take part in the comparison.
    const auto base = hostNote (0.5, 1.0, 64, { "m", "iy" });

    struct DiffCase
    {
        const char* what;
        std::function<void (SVS::Note&)> edit;
        bool changed;
    };

    // Times compare exactly: adding 1e-9 to 0.5 is a change. Phoneme text compares up to its
    // terminator within the counted slots. Turning "iy" into "ix" in slot 1 counts, while slot 5
    // is past the count of 2, and byte 5 of "m" lies behind its terminator at byte 1.
    const DiffCase cases[] = {
        { "identical", [] (SVS::Note&) {}, false },
        { "hostData0", [] (SVS::Note& n) { n.hostData0 = 1; }, true },
        { "hostData1", [] (SVS::Note& n) { n.hostData1 = 1; }, true },
        { "begin", [] (SVS::Note& n) { n.note.beginTime += 1e-9; }, true },
        { "pitch", [] (SVS::Note& n) { n.note.pitch += 1.0f; }, true },
        { "NaN pitch", [] (SVS::Note& n) { n.note.pitch = std::nanf (""); }, true },
        { "melisma", [] (SVS::Note& n) { n.note.isMelisma = 1; }, true },
        { "phoneme", [] (SVS::Note& n) { n.note.phonemes[1][1] = 'x'; }, true },
        { "phoneme value", [] (SVS::Note& n) { n.note.phonemeValues[0] = 9; }, true },
        { "slot past the count", [] (SVS::Note& n) { std::memcpy (n.note.phonemes[5], "zz", 3); n.note.phonemeValues[5] = 3; }, false },
        { "bytes after a terminator", [] (SVS::Note& n) { n.note.phonemes[0][5] = 'q'; }, false },
    };

    for (const auto& c : cases)
    {
        auto other = base;
        c.edit (other);
        // The table states whether a note changed, the function whether two are equal, hence the
        // negation.
        EXPECT_EQ (! SVSPluginImpl::notesEqual (base, other), c.changed) << c.what;
    }

    auto nan = base;
    nan.note.pitch = std::nanf ("");
    EXPECT_FALSE (SVSPluginImpl::notesEqual (nan, nan)); // NaN equals nothing, itself included

    // A count far past 8 compares the 8 slots there are and no further.
    auto huge = base;
    huge.note.phonemeCount = std::numeric_limits<int32_t>::max();
    // The count comes from the host and may be any 32-bit value. It has to be limited to 8 before
    // it bounds a loop, otherwise this call would read far outside the record.
    EXPECT_TRUE (SVSPluginImpl::notesEqual (huge, huge));
}

TEST_F (PluginObject, PullsTakeNewNotesOnlyWhenTheyDiffer)
{
    host.setNotes ({ hostNote (0, 1, 60), hostNote (1, 2, 62) });
    plugin.setHostContext (host.context);
    // The attach has already pulled the two notes, so the flag is set before any explicit pull.
    EXPECT_TRUE (plugin.exchangeNotesChanged (false));
    ASSERT_EQ (plugin.getNotes().size(), 2u);

    ChangeCounter changes (plugin);
    // Passing true sends nothing by itself: with equal notes there is neither a flag nor a change
    // message.
    plugin.pullNoteList (true);  // the same notes: nothing
    // Change messages arrive through the message loop, so it has to run before a count of 0 means
    // anything.
    pumpFor (10);
    EXPECT_FALSE (plugin.areNotesChanged());
    EXPECT_EQ (changes.count, 0);

    auto edited = plugin.getNotes();
    // Only an opaque host field of the second note differs; times, pitch and phonemes stay as they
    // were. That is enough for the whole list to be taken again.
    edited[1].hostData1 = 77;
    host.setNotes (edited);
    plugin.pullNoteList (true);
    EXPECT_TRUE (plugin.exchangeNotesChanged (false));
    EXPECT_EQ (plugin.getNotes()[1].hostData1, 77);
    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));

    host.setNotes ({});
    plugin.pullNoteList (false);
    EXPECT_TRUE (plugin.getNotes().empty());
    // Going from two notes to none is a difference like any other, so the flag is set.
    EXPECT_TRUE (plugin.exchangeNotesChanged (false));

    plugin.pullNoteList (false); // empty again: nothing changes
    EXPECT_FALSE (plugin.areNotesChanged());
    plugin.setHostContext (nullptr);
}

TEST_F (PluginObject, HostileHostDataIsRefusedWhole)
{
    host.setNotes ({ hostNote (0, 1, 60, { "aa" }) });
    plugin.setHostContext (host.context);
    // Clears the flag set by the first attach, so that the check after the oversized part sees
    // only what came later.
    plugin.exchangeNotesChanged (false);
    plugin.exchangeHostContextChanged (false);

    // Texts with lengths that lie: refused by the string object, nothing half taken.
    host.edit ([] (auto& s)
    {
        s.writeText = [] (SVS::IU8String* str, const juce::String&)
        {
            // Three bytes with no terminator, so honouring either of the false sizes, or searching
            // for the end, would read outside the array.
            static const char unterminated[3] = { 'H', 'a', 'r' };
            str->assign (unterminated, -5);
            str->assign (unterminated, std::numeric_limits<SVS::int64>::max());
            // Null text is accepted as empty despite its size of 12, so the host name read below
            // is empty.
            str->assign (nullptr, 12);
        };
    });
    plugin.setHostContext (host.context);
    EXPECT_EQ (plugin.getHostName(), "");

    // A part too big for the list is refused whole: the last part stays.
    host.edit ([] (auto& s)
    {
        s.writeNotes = [] (SVS::INoteList* list, const std::vector<SVS::Note>&)
        {
            SVS::Note n {};

            // The <= makes maxNotes + 1 calls. The last one is refused, and that marks the list
            // incomplete.
            for (int i = 0; i <= Zel::SVSNoteListImpl::maxNotes; ++i)
                list->addNote (&n);
        };
    });
    plugin.pullNoteList (false);
    EXPECT_FALSE (plugin.areNotesChanged());
    ASSERT_EQ (plugin.getNotes().size(), 1u);

    // A null record adds nothing: the host has handed over no notes.
    host.edit ([] (auto& s) { s.writeNotes = [] (SVS::INoteList* list, const std::vector<SVS::Note>&) { list->addNote (nullptr); }; });
    // The refused null leaves the list empty but not overfull, so it counts as a real, empty
    // answer and replaces the earlier note.
    plugin.pullNoteList (false);
    EXPECT_TRUE (plugin.getNotes().empty());
    plugin.setHostContext (nullptr);
}

//==============================================================================
/** A message whose getLength and copyTo the test controls. */
struct ScriptedMessage final : SVS::IU8String
{
    SVS::tresult PLUGIN_API queryInterface (const SVS::TUID, void** obj) override { *obj = nullptr; return SVS::kNoInterface; }
    // The message lives on the test's stack, so its reference counting is a constant and release
    // frees nothing.
    SVS::uint32 PLUGIN_API addRef() override { return 1; }
    SVS::uint32 PLUGIN_API release() override { return 1; }
    SVS::int64 PLUGIN_API getLength() override { return length; }

    SVS::tresult PLUGIN_API copyTo (char* buffer, SVS::int64 size) override
    {
        ++copyCalls;
        copyBuffer = buffer;
        copySize = size;

        // Copies the smaller of the requested size and the bytes at hand, so a scripted length
        // beyond the text cannot make the test itself read past its string.
        if (buffer != nullptr && size > 0)
            std::memcpy (buffer, bytes.data(), (size_t) std::min<SVS::int64> (size, (SVS::int64) bytes.size()));

        return SVS::kResultOk;
    }

    SVS::tresult PLUGIN_API assign (const char*, SVS::int64) override { return SVS::kResultOk; }

    // Set independently of bytes, which lets a test report a length that does not match the
    // content.
    SVS::int64 length = 0;
    std::string bytes;
    int copyCalls = 0;
    // Starts at a non-null value, so that a null seen later proves copyTo was called with null.
    char* copyBuffer = reinterpret_cast<char*> (0x1);
    SVS::int64 copySize = 0;
};

TEST_F (PluginObject, MessagesAreReadWithinTheirLengthAndLiesRefused)
{
    ChangeCounter changes (plugin);

    ScriptedMessage absent;
    // Length -1 is a permitted special case: the message is accepted, and copyTo is still called
    // once, with a null buffer and size -1.
    absent.length = -1;
    EXPECT_EQ (plugin.receiveMessage (&absent), SVS::kResultOk);
    EXPECT_EQ (absent.copyCalls, 1);
    EXPECT_EQ (absent.copyBuffer, nullptr);
    EXPECT_EQ (absent.copySize, -1);

    ScriptedMessage unterminated;
    unterminated.bytes = "hello-without-terminator";
    // The text has 24 bytes but reports 5. The plug-in must ask for 5 and take that as the end,
    // because copyTo adds no terminator.
    unterminated.length = 5;
    EXPECT_EQ (plugin.receiveMessage (&unterminated), SVS::kResultOk);
    EXPECT_EQ (unterminated.copySize, 5);

    ASSERT_TRUE (pumpUntil ([&] { return changes.count > 0; }));
    // The baseline for the refusals below, taken once the accepted messages have been announced
    // through the message loop.
    const auto accepted = changes.count;

    // The values sit just outside the accepted range at both ends, -2 below the special -1 and one
    // above the maximum, and at the limits of the type.
    for (const auto lie : { SVS::int64 (-2), std::numeric_limits<SVS::int64>::min(),
                            Zel::SVSU8StringImpl::maxTextBytes + 1, std::numeric_limits<SVS::int64>::max() })
    {
        ScriptedMessage m;
        m.length = lie;
        EXPECT_EQ (plugin.receiveMessage (&m), SVS::kResultFalse) << lie;
        // The length is rejected before copyTo is reached, so a false size is never passed on to
        // the message.
        EXPECT_EQ (m.copyCalls, 0) << lie;
    }

    EXPECT_EQ (plugin.receiveMessage (nullptr), SVS::kInvalidArgument);
    pumpFor (20);
    EXPECT_EQ (changes.count, accepted); // refused messages tell nobody anything
}

// One thread attaches, detaches and signals while the other pulls, takes notes and runs the
// message loop, so the plug-in's context and notes are used from both at once.
TEST_F (PluginObject, HostThreadAttachesWhileTheMessageThreadPulls)
{
    std::vector<SVS::Note> notes;

    for (int i = 0; i < 64; ++i)
        notes.push_back (hostNote (i * 0.5, i * 0.5 + 0.5, 60 + i % 12, { "l", "aa" }));

    host.setNotes (notes);
    // Must come before the thread starts, otherwise the change signals would be refused and no
    // updates would be queued.
    plugin.activate();
    std::atomic<bool> done { false };

    std::thread hostThread ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            // Every fifth round detaches, 40 of the 200 in all. The last one, i = 199, is among
            // them (199 % 5 = 4), so the loop ends detached.
            plugin.setHostContext (i % 5 == 4 ? nullptr : host.context);
            plugin.onSequenceStorageChanged();
        }

        // Attaches once more because of that. Without it the final pull would have no context to
        // read from and the size check would fail.
        plugin.setHostContext (host.context);
        done = true;
    });

    while (! done)
    {
        plugin.pullNoteList (false);
        (void) plugin.takeNotes();
        // Lets the updates queued by the host thread's signals run between the direct pulls.
        pumpFor (1);
    }

    // Joined before the final checks, so that no attach can interfere with them, and because
    // destroying a joinable std::thread ends the program.
    hostThread.join();
    plugin.pullNoteList (false);
    EXPECT_EQ (plugin.getNotes().size(), notes.size());
    plugin.setHostContext (nullptr);
}

} // namespace
