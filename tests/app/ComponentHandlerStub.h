#pragma once
// A host's component handler for tests that hear the plug-in's restarts: every other call is
// answered and ignored.
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>

namespace LiravaTest
{
/** Lives on the test's stack, longer than the plug-in holds it; a test overrides restartComponent. */
class ComponentHandlerStub : public Steinberg::Vst::IComponentHandler
{
public:
    virtual ~ComponentHandlerStub() = default;

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::Vst::IComponentHandler::iid)
            || Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::FUnknown::iid))
        {
            *obj = this;
            addRef();
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override { return ++references; }
    Steinberg::uint32 PLUGIN_API release() override { return --references; }

private:
    std::atomic<Steinberg::uint32> references { 1 };
};
} // namespace LiravaTest
