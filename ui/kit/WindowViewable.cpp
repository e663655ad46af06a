#include "ui/kit/WindowViewable.h"

#include <array>
#include <cstdlib>
#include <dlfcn.h>

#include <X11/Xlib.h>

namespace Zel::lrva
{

namespace
{
// libX11 is loaded at run time, as JUCE loads it, so nothing links against it.
class MapStateConnection
{
public:
    MapStateConnection()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return;

        auto openDisplay = reinterpret_cast<Display* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
        getAttributes = reinterpret_cast<Status (*) (Display*, Window, XWindowAttributes*)> (dlsym (x11, "XGetWindowAttributes"));
        closeDisplay = reinterpret_cast<int (*) (Display*)> (dlsym (x11, "XCloseDisplay"));

        if (openDisplay != nullptr && getAttributes != nullptr && closeDisplay != nullptr)
            display = openDisplay (nullptr);
    }

    ~MapStateConnection()
    {
        if (display != nullptr)
            closeDisplay (display);
    }

    /** False only when the server says the window itself is unmapped. The window belongs to a live
        peer; should it be gone all the same, JUCE's error handler (installed with its display, and
        process-wide) takes the error and the window counts as viewable. */
    bool isMapped (unsigned long window) const
    {
        if (display == nullptr || window == 0)
            return true;

        XWindowAttributes attributes {};
        if (getAttributes (display, (Window) window, &attributes) == 0)
            return true;

        return attributes.map_state != IsUnmapped;
    }

private:
    Display* display = nullptr;
    Status (*getAttributes) (Display*, Window, XWindowAttributes*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;

    JUCE_DECLARE_NON_COPYABLE (MapStateConnection)
};

MapStateConnection& getConnection()
{
    static MapStateConnection connection;
    return connection;
}

struct KeptAnswer
{
    unsigned long window = 0;
    double askedAtMs = 0.0;
    bool viewable = true;
};

// A process shows few windows at once; the oldest answer makes room.
std::array<KeptAnswer, 8> keptAnswers;
int queryCount = 0;

unsigned long windowOf (const juce::Component& component)
{
    if (auto* peer = component.getPeer())
        return (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();

    return 0;
}
} // namespace

bool isWindowViewable (const juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

    const auto window = windowOf (component);
    if (window == 0)
        return true;

    const auto now = juce::Time::getMillisecondCounterHiRes();
    auto* slot = &keptAnswers.front();

    for (auto& answer : keptAnswers)
    {
        if (answer.window == window)
        {
            if (now - answer.askedAtMs < windowViewableRefreshMs)
                return answer.viewable;

            slot = &answer;
            break;
        }

        if (answer.askedAtMs < slot->askedAtMs)
            slot = &answer;
    }

    ++queryCount;
    *slot = { window, now, getConnection().isMapped (window) };
    return slot->viewable;
}

void forgetWindowViewable (const juce::Component& component)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto window = windowOf (component);
    for (auto& answer : keptAnswers)
        if (answer.window == window)
            answer = {};
}

int getWindowViewableQueryCount() noexcept
{
    return queryCount;
}

} // namespace Zel::lrva
