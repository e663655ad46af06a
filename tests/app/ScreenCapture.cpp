// Reads what the X server shows, on a connection of its own. Built outside the unity batches: the
// X headers define names (None, Bool, Status) that other files use.
#include "ScreenTestSupport.h"

#include <cstdlib>
#include <dlfcn.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace LiravaTest
{

namespace
{
// Entry points of libX11, resolved at run time, and the display opened with them. A non-null
// display means that every pointer here was resolved, so callers need to test display alone.
struct CaptureConnection
{
    using OpenDisplay = Display* (*) (const char*);
    using DefaultRoot = Window (*) (Display*);
    using Sync = int (*) (Display*, int);
    using GetImage = XImage* (*) (Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);

    CaptureConnection()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;
        // The handle is never closed, because the function pointers taken from it are used until
        // the process ends.
        if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
        {
            auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
            defaultRoot = reinterpret_cast<DefaultRoot> (dlsym (x11, "XDefaultRootWindow"));
            sync = reinterpret_cast<Sync> (dlsym (x11, "XSync"));
            getImage = reinterpret_cast<GetImage> (dlsym (x11, "XGetImage"));
            if (openDisplay != nullptr && defaultRoot != nullptr && sync != nullptr && getImage != nullptr)
                display = openDisplay (nullptr);
        }
    }

    DefaultRoot defaultRoot = nullptr;
    Sync sync = nullptr;
    GetImage getImage = nullptr;
    Display* display = nullptr;
};

const CaptureConnection& connection()
{
    // Opened once, by the first capture; a failed attempt is kept too and not tried again.
    static const CaptureConnection instance;
    return instance;
}

// Counts the zero bits below a channel's mask: 0xff00 gives 8. A zero mask gives 0; without that
// test the loop would never end.
int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}
} // namespace

juce::Image captureScreen (juce::Rectangle<int> area)
{
    const auto& c = connection();
    if (c.display == nullptr || area.isEmpty())
        return {};

    c.sync (c.display, False);
    auto* shot = c.getImage (c.display, c.defaultRoot (c.display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                             (unsigned int) area.getHeight(), AllPlanes, ZPixmap);
    if (shot == nullptr)
        return {};

    // The masks come from the image itself, so the channel order is not assumed. Values are
    // shifted down but not scaled.
    const int r = shiftOf (shot->red_mask), g = shiftOf (shot->green_mask), b = shiftOf (shot->blue_mask);
    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            // XGetPixel and XDestroyImage are Xutil.h macros that call through the image's own
            // function table, so neither has to be looked up with dlsym.
            const auto pixel = XGetPixel (shot, x, y);
            image.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel & shot->red_mask) >> r), (juce::uint8) ((pixel & shot->green_mask) >> g),
                                                  (juce::uint8) ((pixel & shot->blue_mask) >> b)));
        }
    // Frees the pixel data along with the XImage; the masks are read from it up to here.
    XDestroyImage (shot);
    return image;
}

} // namespace LiravaTest
