#pragma once
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace Zel::lrva
{
/**
    The embedded pictures that widgets draw in every paint (knob faces, drop-down arrows), held
    decoded while any editor is open.

    JUCE's image cache drops an image nobody holds after a few idle seconds, so a paint after a
    quiet spell would decode the PNG again. Each editor holds a lease; the images are decoded at
    their first use under a lease, shared by every editor, and released with the last lease.
    Without a lease (a widget shown on its own) a lookup goes through the image cache as before.
    Message thread only.
*/
class HeldImages
{
public:
    class Lease
    {
    public:
        Lease();
        ~Lease();

    private:
        std::shared_ptr<void> held;
        JUCE_DECLARE_NON_COPYABLE (Lease)
    };

    /** The decoded image of an embedded resource, invalid for an unknown name. */
    static juce::Image get (const char* resourceName);
    /** The same for a resource's bytes (its address is its key). */
    static juce::Image get (const void* data, int size);

    /** How many images are held now, and how many decodes the holder has made: for tests. */
    static int getHeldCount();
    static int getDecodeCount();
};
} // namespace Zel::lrva
