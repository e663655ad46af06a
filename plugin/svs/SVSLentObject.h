#pragma once
#include "plugin/svs/SVSInterfaces.h"

#include <utility>

namespace Zel
{

/** Reference counting shared by the objects the plug-in creates and lends to the
    host for the length of one call (string objects and note lists).

    The count is a plain counter: each object is used by one call on one thread.
    The creator holds its reference through a Lent handle, which pins the object
    for the call, so a host that releases more than it took cannot free it under
    the plug-in; after the call the handle gives up the creator's reference, and an
    object that the host still holds lives on until the host lets it go.
*/
template <typename Interface>
class SVSLentObject : public Interface
{
public:
    SVS::tresult PLUGIN_API queryInterface (const SVS::TUID queriedIid, void** obj) override
    {
        if (obj == nullptr)
            return SVS::kInvalidArgument;

        if (SVS::funknownIid.matches (queriedIid) || Interface::iid.matches (queriedIid))
        {
            addRef();
            *obj = static_cast<Interface*> (this);
            return SVS::kResultOk;
        }

        *obj = nullptr;
        return SVS::kNoInterface;
    }

    SVS::uint32 PLUGIN_API addRef() override { return static_cast<SVS::uint32> (++refCount); }

    SVS::uint32 PLUGIN_API release() override
    {
        if (refCount <= 0) // released more often than referenced: refuse
            return 0;

        const auto remaining = --refCount;

        if (remaining == 0 && ! pinned)
            delete this;

        return static_cast<SVS::uint32> (remaining);
    }

    SVS::int32 getReferenceCount() const noexcept { return refCount; }

    /** The creator's reference to a lent object. */
    template <typename Object>
    class Lent
    {
    public:
        Lent() : object (new Object()) { object->pinned = true; }
        ~Lent() { reset(); }

        Lent (const Lent&) = delete;
        Lent& operator= (const Lent&) = delete;

        Object* get() const noexcept { return object; }
        Object* operator->() const noexcept { return object; }

    private:
        void reset()
        {
            if (auto* o = std::exchange (object, nullptr))
            {
                o->pinned = false;

                if (o->refCount <= 1)
                    delete o;       // ours was the last reference (or the host took ours)
                else
                    --o->refCount;  // the host kept it past the call: it lives until released
            }
        }

        Object* object;
    };

protected:
    SVSLentObject() = default;
    virtual ~SVSLentObject() = default;

private:
    SVS::int32 refCount = 1;
    bool pinned = false;
};

} // namespace Zel
