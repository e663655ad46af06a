#pragma once
// A handle to one animation, in the shape of the later juce::Animator (JUCE 7 has no animation
// module). Animations are made by ValueAnimatorBuilder and driven by an AnimatorUpdater.
#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#if JUCE_MAJOR_VERSION >= 8
 #error "JUCE 8 brings its own animation module: drop ui/kit/animation"
#endif

namespace juce
{

/** Shares ownership of one animation. Copies refer to the same animation; it lives while any
    Animator refers to it. Message thread only.

    A run goes: start() marks the animation for starting; the next update() begins the run at that
    update's timestamp (the start callback fires then, and the first value is the one for progress
    0); later updates move it on; the update that reaches the end (or follows complete()) reports
    Status::finished once, after which the animation is idle again and can be started anew. Calling
    start() during a run restarts it from the beginning at the next update.
*/
class Animator
{
public:
    enum class Status
    {
        idle,       ///< not running: never started, or its last run has been reported finished
        inProgress, ///< running (or marked for starting)
        finished    ///< returned by the one update that ended a run
    };

    /** What an animation kind implements. */
    class Impl
    {
    public:
        virtual ~Impl() = default;
        virtual double getDurationMs() const = 0;
        virtual void start() = 0;
        virtual void complete() = 0;
        virtual Status update (double timestampMs) = 0;
        virtual bool isComplete() const = 0;
        virtual bool isRunning() const = 0;

    private:
        friend class Animator;
        // Told when a run is asked for; held weakly, so a listener that has gone is dropped.
        std::vector<std::weak_ptr<std::function<void()>>> runListeners;
    };

    explicit Animator (std::shared_ptr<Impl> impl);

    /** The duration of one run in milliseconds. */
    double getDurationMs() const;

    /** Marks the animation for starting at the next update. */
    void start() const;

    /** Marks the animation for completing at the next update, which reports it finished. */
    void complete() const;

    /** Calls listener after every start() and complete() from now on, for as long as the listener
        exists elsewhere (it is held weakly); adding the same listener again does nothing. Updaters
        use it to follow the clock only while a run may be on. */
    void addRunListener (const std::shared_ptr<std::function<void()>>& listener) const;

    /** Moves the animation to the given time; the updaters call this. */
    Status update (double timestampMs) const;

    /** True once the last run has reached its end or complete() has been called, until the next start. */
    bool isComplete() const;

    /** True from start() until the update that reports the run finished. */
    bool isRunning() const;

    /** A reference that does not keep the animation alive. */
    class Weak
    {
    public:
        Weak() = default;
        explicit Weak (const std::shared_ptr<Impl>& impl) : ptr (impl), originalPtr (impl.get()) {}

        /** The animation, if any Animator still refers to it. */
        std::optional<Animator> lock() const;

        /** The address the animation had; a key that stays fixed after the animation is gone. */
        const Impl* getKey() const noexcept { return originalPtr; }

    private:
        std::weak_ptr<Impl> ptr;
        const Impl* originalPtr = nullptr;
    };

    Weak makeWeak() const { return Weak (ptr); }

    /** Orders animators by identity, for ordered collections. */
    struct Compare
    {
        bool operator() (const Animator& a, const Animator& b) const noexcept { return a.ptr.get() < b.ptr.get(); }
    };

    bool operator== (const Animator& other) const noexcept { return ptr == other.ptr; }
    bool operator!= (const Animator& other) const noexcept { return ptr != other.ptr; }

private:
    void notifyRunListeners() const;

    std::shared_ptr<Impl> ptr;
};

} // namespace juce
