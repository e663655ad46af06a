// The outside-actions service: which addresses and files reach the desktop's opener and how
// (one argument, never through a shell), that tests can replace the service, and the detached
// launcher on a harmless program.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "tests/app/OutsideActionsTestSupport.h"
#include "ui/kit/OutsideActions.h"

namespace
{
using namespace Zel::lrva;

struct Launch
{
    juce::String program;
    juce::StringArray arguments;
};

// Stands in for the process launcher: it notes each call and starts nothing.
struct RecordingLauncher
{
    std::vector<Launch> launches;
    // Read at each launch, so a test can make an existing service's launches fail by changing it
    // later.
    bool succeeds = true;

    DesktopOutsideActions::ProcessLauncher get()
    {
        // Captures this, so the recorder must outlive the service holding the launcher and must
        // not be moved meanwhile.
        return [this] (const juce::String& program, const juce::StringArray& arguments)
        {
            launches.push_back ({ program, arguments });
            return succeeds;
        };
    }
};

TEST (OutsideActions, OnlyHttpHttpsAndFileAddressesReachTheOpener)
{
    struct Case { const char* address; bool opens; };
    const Case cases[] = {
        { "https://example.com/faq.pdf", true },
        { "http://example.com/", true },
        { "HTTPS://EXAMPLE.COM/A", true },
        { "file:///usr/share/doc/readme.html", true },
        { "https://example.com/a?b=1&c=$(touch${IFS}/tmp/x);d=`id`", true }, // shell characters are only characters here
        { "", false },                                             // an unset address setting
        { "   ", false },
        { "example.com", false },
        { "javascript:alert(1)", false },
        { "ftp://example.com/", false },
        { "mailto:someone@example.com", false },
        { "-e https://example.com", false },                       // never an option of the opener
        { "--help", false },
        { "https://example.com/a b", false },
        { "https://example.com/\nfile:///etc/passwd", false },
        { "https:", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("'") + c.address + "'");
        // A new recorder for each address, so the count below is that of this case alone.
        RecordingLauncher launcher;
        DesktopOutsideActions actions (launcher.get());
        // The predicate and the service are checked against the same expectation, so neither can
        // accept an address that the other refuses.
        EXPECT_EQ (isOpenableAddress (c.address), c.opens);
        EXPECT_EQ (actions.openAddress (c.address), c.opens);

        if (c.opens)
        {
            // ASSERT, because the lines below index the first launch. The comparison is with the
            // text as given, so the upper-case address must arrive in upper case.
            ASSERT_EQ (launcher.launches.size(), 1u);
            EXPECT_EQ (launcher.launches[0].program, "xdg-open");
            EXPECT_EQ (launcher.launches[0].arguments, juce::StringArray (c.address)) << "the address as one argument, as it is";
        }
        else
        {
            EXPECT_TRUE (launcher.launches.empty());
        }
    }
}

TEST (OutsideActions, FilesReachTheOpenerByTheirFullPath)
{
    LiravaTest::ScopedAppFolders folders;
    const auto file = folders.root.getChildFile ("a file; with $(shell) characters.html");
    ASSERT_TRUE (file.replaceWithText ("<html></html>"));

    RecordingLauncher launcher;
    // The second argument replaces the default opener, which the test above shows to be xdg-open.
    DesktopOutsideActions actions (launcher.get(), "/usr/bin/opener");
    EXPECT_TRUE (actions.openFile (file));
    // A folder is accepted like a file; a missing path and an empty juce::File are refused.
    EXPECT_TRUE (actions.openFile (folders.root));
    EXPECT_FALSE (actions.openFile (folders.root.getChildFile ("missing.html")));
    EXPECT_FALSE (actions.openFile (juce::File()));

    // Four calls but two launches: the refused ones did not reach the launcher at all.
    ASSERT_EQ (launcher.launches.size(), 2u);
    EXPECT_EQ (launcher.launches[0].program, "/usr/bin/opener");
    EXPECT_EQ (launcher.launches[0].arguments, juce::StringArray (file.getFullPathName()));
    EXPECT_EQ (launcher.launches[1].arguments, juce::StringArray (folders.root.getFullPathName()));

    // An opener that cannot be started is reported, not taken for success.
    launcher.succeeds = false;
    // The same file opened above, so the false can come only from the failed launch.
    EXPECT_FALSE (actions.openFile (file));
    EXPECT_FALSE (actions.openAddress ("https://example.com/"));
}

using LiravaTest::FakeOutsideActions;

TEST (OutsideActions, TestsReplaceTheProcessWideService)
{
    // Kept for comparing addresses once the replacements have gone out of scope.
    auto& desktop = getOutsideActions();
    EXPECT_NE (dynamic_cast<DesktopOutsideActions*> (&desktop), nullptr);

    FakeOutsideActions outer, inner;
    {
        // Each replacement lasts for its scope and then puts back the service that was in place
        // before it, so the scopes must end in reverse order of their making.
        ScopedOutsideActions useOuter (outer);
        EXPECT_EQ (&getOutsideActions(), &outer);
        {
            ScopedOutsideActions useInner (inner);
            getOutsideActions().openAddress ("https://example.com/inner");
            getOutsideActions().copyTextToClipboard ("copied");
        }
        EXPECT_EQ (&getOutsideActions(), &outer) << "nests";
        getOutsideActions().openFile (juce::File ("/tmp/outer.txt"));
    }
    EXPECT_EQ (&getOutsideActions(), &desktop);

    // Each fake heard only what was called while it was the innermost: the address and the text
    // went to inner, the file to outer.
    EXPECT_EQ (inner.addresses, juce::StringArray ("https://example.com/inner"));
    EXPECT_EQ (inner.getTextFromClipboard(), "copied");
    EXPECT_EQ (outer.files, juce::StringArray ("/tmp/outer.txt"));
    EXPECT_TRUE (outer.addresses.isEmpty());
}

TEST (OutsideActions, TheDetachedLauncherPassesArgumentsWithoutAShell)
{
    LiravaTest::ScopedAppFolders folders;
    // Through a shell this would be split at the spaces and the semicolon, substituted and
    // globbed; as one argument it names exactly one file.
    const auto target = folders.root.getChildFile ("made; echo $(id) `id` 'single' \"double\" *.txt");

    EXPECT_TRUE (launchDetachedProcess ("touch", juce::StringArray (target.getFullPathName())));
    // The process is detached and the call does not wait for it, so the file is polled for, up to
    // 10 seconds.
    EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return target.existsAsFile(); }, 10000));
    // Had the name been split, touch would have left several entries here; exactly one means it
    // arrived whole. Folders are counted too.
    EXPECT_EQ (folders.root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    EXPECT_FALSE (launchDetachedProcess ("lirava-no-such-program", {})) << "a missing program is reported";
    EXPECT_FALSE (launchDetachedProcess ("", {}));
    EXPECT_FALSE (launchDetachedProcess (folders.root.getFullPathName(), {})) << "a folder is no program";
}

} // namespace
