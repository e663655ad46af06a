// The standalone app's entry point: JUCE's own, after a check of the settings file that JUCE's
// standalone holder parses before any of our code runs (a file nested deep enough overflows
// XmlDocument's stack), and with SIGTERM, SIGINT and SIGHUP turned into the quit a closed window
// makes, so a desktop logging out keeps the state and the unsent events. Built into the
// standalone app only.
#include "plugin/standalone/StandaloneSettingsFile.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

juce::JUCEApplicationBase* juce_CreateApplication();

namespace
{
// The handler only writes a byte here; the message loop reads it (a self-pipe).
int quitPipe[2] { -1, -1 };

constexpr int quitSignals[] { SIGTERM, SIGINT, SIGHUP };

extern "C" void requestQuitFromSignal (int);
extern "C" void requestQuitFromSignal (int)
{
    const auto savedErrno = errno;
    const char byte = 1;
    (void) ::write (quitPipe[1], &byte, 1); // non-blocking: a full pipe already holds a request
    errno = savedErrno;
}

void installQuitHandlers()
{
    struct sigaction action {};
    action.sa_handler = requestQuitFromSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const auto signal : quitSignals)
        ::sigaction (signal, &action, nullptr);
}

void quitOnTheMessageThread (int fd)
{
    char bytes[64];
    while (::read (fd, bytes, sizeof (bytes)) > 0) {}

    // The holder's own quit: saves the plug-in state, closes any modal window, then quits;
    // shutdown saves the settings and the analytics destination its unsent events.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

juce::JUCEApplicationBase* createApplicationThatQuitsOnSignals()
{
    // The message loop exists now. JUCE installed a SIGINT handler of its own meanwhile, which
    // quits without saving the plug-in state: ours goes back in its place.
    installQuitHandlers();
    juce::LinuxEventLoop::registerFdCallback (quitPipe[0], quitOnTheMessageThread);
    return juce_CreateApplication();
}
} // namespace

extern "C" int main (int argc, char* argv[])
{
    using namespace Zel::Utility;

    // From the very start: a signal before the message loop exists waits in the pipe.
    if (::pipe2 (quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        std::perror (JucePlugin_Name ": pipe");
        return 1;
    }
    installQuitHandlers();

    const auto outcome = StandaloneSettingsFile::check (StandaloneSettingsFile::getDefaultFile());

    if (outcome.message.isNotEmpty())
        std::fprintf (stderr, "%s: %s\n", JucePlugin_Name, outcome.message.toRawUTF8());

    if (outcome.kind == StandaloneSettingsFile::Outcome::Kind::notSetAside)
        return 1;

    juce::JUCEApplicationBase::createInstance = &createApplicationThatQuitsOnSignals;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
