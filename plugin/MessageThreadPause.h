#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

// Parks the JUCE message thread between two messages while this object is engaged, when a
// thread other than the one calling runs it. A host may destroy the processor on its own
// thread while the plug-in's message thread fires timers that read the parameter state (the
// LV2 wrapper runs such a thread); parked, none of them can run on a half-destroyed state.
//
// Only where the message thread can run a callback is there anything to park, so engage gives
// up at once
// - on a thread that holds the message manager's lock: the message thread waits for that lock
//   between messages already (the VST3 wrapper destroys the processor so on Linux, and its
//   message thread could never reach the parking message);
// - until some thread has dispatched the probe message that construction posts: messages run
//   in the order posted, so until then no callback posted after it, timers included, has
//   started (a host that never dispatches closes instances without waiting).
class MessageThreadPause
{
public:
    MessageThreadPause();
    ~MessageThreadPause() { release(); }
    MessageThreadPause (const MessageThreadPause&) = delete;
    MessageThreadPause& operator= (const MessageThreadPause&) = delete;

    // How long a dispatching message thread may take to reach the parking message.
    static constexpr int defaultTimeoutMs = 500;

    // True when the message thread is parked; false on the message thread itself, without a
    // message manager, with its lock held, where no thread has dispatched a message since
    // construction, or when it did not park within the time given.
    bool engage (int timeoutMs = defaultTimeoutMs);
    void release();
    bool isEngaged() const noexcept { return shared != nullptr; }
    // Some thread has dispatched a message since construction.
    bool messagesDispatched() const noexcept { return probe->load(); }

private:
    struct Shared
    {
        juce::WaitableEvent parked, resume;
    };
    std::shared_ptr<Shared> shared;
    std::shared_ptr<std::atomic<bool>> probe = std::make_shared<std::atomic<bool>> (false);
};
