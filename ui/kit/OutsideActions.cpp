#include "ui/kit/OutsideActions.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifndef CLOSE_RANGE_CLOEXEC
 #define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace Zel::lrva
{

bool isOpenableAddress (const juce::String& address)
{
    if (address.isEmpty())
        return false;

    for (auto c : address)
        if (c <= 0x20 || c == 0x7f)
            return false;

    const auto lower = address.toLowerCase();
    return lower.startsWith ("https://") || lower.startsWith ("http://") || lower.startsWith ("file://");
}

//==============================================================================
namespace
{
/** The program's path: as given when it has a slash, else the first executable of that name on PATH. */
std::string findProgram (const juce::String& program)
{
    if (program.isEmpty())
        return {};

    if (program.containsChar ('/'))
        return ::access (program.toRawUTF8(), X_OK) == 0 ? program.toStdString() : std::string();

    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin"), ":", "");

    for (const auto& folder : folders)
    {
        if (folder.isEmpty())
            continue;

        const auto candidate = (folder + "/" + program).toStdString();

        if (::access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }

    return {};
}

bool readAll (int fd, void* buffer, size_t size)
{
    auto* bytes = static_cast<char*> (buffer);
    size_t done = 0;

    while (done < size)
    {
        const auto n = ::read (fd, bytes + done, size - done);

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            return false;

        done += (size_t) n;
    }

    return true;
}
} // namespace

bool launchDetachedProcess (const juce::String& program, const juce::StringArray& arguments)
{
    const auto path = findProgram (program);

    if (path.empty())
        return false;

    // Everything the child needs is made before forking: after fork only async-signal-safe calls.
    std::vector<std::string> storage;
    storage.push_back (program.toStdString());

    for (const auto& argument : arguments)
        storage.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& s : storage)
        argv.push_back (s.data());

    argv.push_back (nullptr);

    // The exec failure (an errno) comes back through a pipe that closes when exec succeeds.
    int reportPipe[2];

    if (::pipe2 (reportPipe, O_CLOEXEC) != 0)
        return false;

    const auto child = ::fork();

    if (child < 0)
    {
        ::close (reportPipe[0]);
        ::close (reportPipe[1]);
        return false;
    }

    if (child == 0)
    {
        // The intermediate child: start the program in a grandchild and leave at once, so the
        // program is reparented and this process never has to wait for it.
        const auto grandchild = ::fork();

        if (grandchild == 0)
        {
            ::setsid();
            sigset_t none;
            sigemptyset (&none);
            ::sigprocmask (SIG_SETMASK, &none, nullptr);

            // The host's descriptors (audio devices, sockets) must not leak into the program.
            ::syscall (SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);

            ::execv (path.c_str(), argv.data());

            const int error = errno;
            [[maybe_unused]] const auto written = ::write (reportPipe[1], &error, sizeof (error));
            ::_exit (127);
        }

        ::_exit (grandchild < 0 ? 1 : 0);
    }

    ::close (reportPipe[1]);

    int status = 0;

    while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
    {
    }

    int execError = 0;
    const auto failed = readAll (reportPipe[0], &execError, sizeof (execError));
    ::close (reportPipe[0]);

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 && ! failed;
}

//==============================================================================
DesktopOutsideActions::DesktopOutsideActions()
    : DesktopOutsideActions (launchDetachedProcess)
{
}

DesktopOutsideActions::DesktopOutsideActions (ProcessLauncher launcherIn, juce::String openerProgram)
    : launcher (std::move (launcherIn)), opener (std::move (openerProgram))
{
}

bool DesktopOutsideActions::openAddress (const juce::String& address)
{
    if (! isOpenableAddress (address))
        return false;

    return launcher != nullptr && launcher (opener, juce::StringArray (address));
}

bool DesktopOutsideActions::openFile (const juce::File& file)
{
    // A juce::File path is absolute, so it can never be mistaken for an option of the opener.
    if (file == juce::File() || ! file.exists())
        return false;

    return launcher != nullptr && launcher (opener, juce::StringArray (file.getFullPathName()));
}

void DesktopOutsideActions::copyTextToClipboard (const juce::String& text)
{
    juce::SystemClipboard::copyTextToClipboard (text);
}

juce::String DesktopOutsideActions::getTextFromClipboard()
{
    return juce::SystemClipboard::getTextFromClipboard();
}

//==============================================================================
namespace
{
std::atomic<IOutsideActions*> replacement { nullptr };
} // namespace

IOutsideActions& getOutsideActions()
{
    if (auto* current = replacement.load())
        return *current;

    static DesktopOutsideActions desktop;
    return desktop;
}

ScopedOutsideActions::ScopedOutsideActions (IOutsideActions& replacementIn)
    : previous (replacement.exchange (&replacementIn))
{
}

ScopedOutsideActions::~ScopedOutsideActions()
{
    replacement.store (previous);
}

} // namespace Zel::lrva
