#pragma once

#include <juce_events/juce_events.h>

#include <memory>

// Parks the JUCE message thread between two messages while this object is engaged, when a
// thread other than the one calling runs it. A host may destroy the processor on its own
// thread while the plug-in's message thread fires timers that read the parameter state (the
// LV2 wrapper runs such a thread); parked, none of them can run on a half-destroyed state.
// Where no thread dispatches messages it gives up after the time given, rather than wait
// for ever.
class MessageThreadPause
{
public:
    MessageThreadPause() = default;
    ~MessageThreadPause() { release(); }
    MessageThreadPause (const MessageThreadPause&) = delete;
    MessageThreadPause& operator= (const MessageThreadPause&) = delete;

    static constexpr int defaultTimeoutMs = 500;

    // True when the message thread is parked; false on the message thread itself, without a
    // message manager, or when it did not park within the time given.
    bool engage (int timeoutMs = defaultTimeoutMs);
    void release();
    bool isEngaged() const noexcept { return shared != nullptr; }

private:
    struct Shared
    {
        juce::WaitableEvent parked, resume;
    };
    std::shared_ptr<Shared> shared;
};
