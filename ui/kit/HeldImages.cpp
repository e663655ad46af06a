/*
 * Keeps decoded images in a map for as long as a Lease is alive. The leases share ownership of the
 * map and the static holder refers to it weakly, so the last lease to go frees it; without one,
 * get() relies on JUCE's ImageCache alone.
 */
#include "ui/kit/HeldImages.h"

#include "BinaryData.h"

#include <map>

namespace Zel::lrva
{
namespace
{
struct Store
{
    std::map<const void*, juce::Image> images;
};

struct Holder
{
    std::weak_ptr<Store> store;
    int decodes = 0;
};

Holder& holder()
{
    static Holder h;
    return h;
}
} // namespace

HeldImages::Lease::Lease()
{
    auto& h = holder();
    auto store = h.store.lock();
    if (store == nullptr)
    {
        store = std::make_shared<Store>();
        h.store = store;
    }
    held = std::move (store);
}

HeldImages::Lease::~Lease() = default;

juce::Image HeldImages::get (const void* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    auto& h = holder();
    const auto store = h.store.lock();
    if (store == nullptr)
        return juce::ImageCache::getFromMemory (data, size);

    // The key is the address, not the content, so the bytes must stay in place and unchanged while
    // the store lives.
    if (const auto found = store->images.find (data); found != store->images.end())
        return found->second;

    ++h.decodes;
    auto image = juce::ImageCache::getFromMemory (data, size);
    // A failed decode is kept too, as a null image, so it is not tried again while the store
    // lives.
    store->images.emplace (data, image);
    return image;
}

juce::Image HeldImages::get (const char* resourceName)
{
    int size = 0;
    const auto* data = resourceName != nullptr ? BinaryData::getNamedResource (resourceName, size) : nullptr;
    return get (data, size);
}

int HeldImages::getHeldCount()
{
    const auto store = holder().store.lock();
    return store != nullptr ? (int) store->images.size() : 0;
}

int HeldImages::getDecodeCount()
{
    return holder().decodes;
}
} // namespace Zel::lrva
