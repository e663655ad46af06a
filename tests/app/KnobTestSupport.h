#pragma once
// The knob tests' host side: what a host hears of one parameter (JUCE's VST3 wrapper listens to
// the processor the same way and turns it into beginEdit / performEdit / endEdit), and a check
// that a run of events forms complete, unnested gestures.
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace LiravaTest
{

/** Records the gesture begins, changes and ends of one parameter as a processor listener. */
class GestureRecorder : public juce::AudioProcessorListener
{
public:
    enum Kind { begin, change, end };

    struct Event
    {
        Kind kind;
        float value; ///< normalised; the parameter's value at begin and end
    };

    GestureRecorder (juce::AudioProcessor& p, const juce::RangedAudioParameter& watched)
        : processor (p), parameter (watched), index (watched.getParameterIndex())
    {
        processor.addListener (this);
    }

    ~GestureRecorder() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override
    {
        if (parameterIndex == index)
            events.push_back ({ change, newValue });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override
    {
        if (parameterIndex == index)
            events.push_back ({ begin, parameter.getValue() });
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override
    {
        if (parameterIndex == index)
            events.push_back ({ end, parameter.getValue() });
    }

    /** Gestures that carry at least one change. */
    int countChangingGestures() const
    {
        int gestures = 0;
        bool open = false, changed = false;

        for (const auto& e : events)
        {
            if (e.kind == begin) { open = true; changed = false; }
            if (e.kind == change) changed = true;
            if (e.kind == end && open && changed) ++gestures;
            if (e.kind == end) open = false;
        }

        return gestures;
    }

    int count (Kind kind) const
    {
        return (int) std::count_if (events.begin(), events.end(), [kind] (const Event& e) { return e.kind == kind; });
    }

    /** Every change inside a gesture, no gesture inside another, none left open. */
    ::testing::AssertionResult formsCompleteGestures() const
    {
        bool open = false;

        for (size_t i = 0; i < events.size(); ++i)
        {
            const auto& e = events[i];

            if (e.kind == begin && open)
                return ::testing::AssertionFailure() << "gesture begun inside another at event " << i << describe();
            if (e.kind == change && ! open)
                return ::testing::AssertionFailure() << "change outside a gesture at event " << i << describe();
            if (e.kind == end && ! open)
                return ::testing::AssertionFailure() << "gesture ended without a begin at event " << i << describe();

            open = e.kind == begin || (open && e.kind != end);
        }

        if (open)
            return ::testing::AssertionFailure() << "gesture left open" << describe();

        return ::testing::AssertionSuccess();
    }

    std::string describe() const
    {
        std::string text = " [";
        for (const auto& e : events)
            text += (e.kind == begin ? " begin" : e.kind == end ? " end" : " " + juce::String (e.value, 3).toStdString());
        return text + " ]";
    }

    void clear() { events.clear(); }

    std::vector<Event> events;

private:
    juce::AudioProcessor& processor;
    const juce::RangedAudioParameter& parameter;
    const int index;
};

} // namespace LiravaTest
