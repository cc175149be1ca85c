#include "TestSupport.h"

#include "plugin/MessageThreadPause.h"

#include <atomic>
#include <thread>

namespace
{
struct Ticker : juce::Timer
{
    std::atomic<int> ticks { 0 };
    void timerCallback() override { ++ticks; }
};

double millisecondsToEngage (MessageThreadPause& pause, int timeoutMs, bool& engaged)
{
    double waited = 0.0;
    std::thread worker ([&] {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        engaged = pause.engage (timeoutMs);
        waited = juce::Time::getMillisecondCounterHiRes() - start;
        pause.release();
    });
    worker.join(); // this thread dispatches nothing meanwhile
    return waited;
}
} // namespace

// Engaged from another thread while the test's thread dispatches messages: no timer fires until
// it is released, and they fire again after.
TEST (MessageThreadPause, NoTimerFiresWhileEngagedFromAnotherThread)
{
    Ticker ticker;
    ticker.startTimer (1);
    MessageThreadPause pause; // made where messages are dispatched, as a processor is
    testsupport::pumpMessages (20);
    ASSERT_TRUE (pause.messagesDispatched());
    std::atomic<bool> engaged { false }, finished { false };
    std::atomic<int> whileEngaged { -1 };
    std::thread worker ([&] {
        engaged = pause.engage (5000);
        const int before = ticker.ticks.load();
        juce::Thread::sleep (150);
        whileEngaged = ticker.ticks.load() - before;
        pause.release();
        EXPECT_FALSE (pause.isEngaged());
        finished = true;
    });
    while (! finished)
        testsupport::pumpMessages (5);
    worker.join();
    const int afterRelease = ticker.ticks.load();
    testsupport::pumpMessages (100);
    ticker.stopTimer();

    EXPECT_TRUE (engaged);
    EXPECT_EQ (whileEngaged.load(), 0);
    EXPECT_GT (ticker.ticks.load(), afterRelease);
}

// On the message thread it does nothing. Where no message has been dispatched since it was
// made (a headless host), it gives up at once whatever the timeout; where messages were
// dispatched but the thread stopped, it gives up after the timeout, and the message it left
// behind does not hold the message thread later.
TEST (MessageThreadPause, WaitsOnlyWhereMessagesAreDispatched)
{
    MessageThreadPause onMessageThread;
    EXPECT_FALSE (onMessageThread.engage());

    bool engaged = true;
    {
        MessageThreadPause never;
        EXPECT_LT (millisecondsToEngage (never, 5000, engaged), 50.0);
        EXPECT_FALSE (engaged);
    }

    // A thread that holds the message manager's lock has the message thread waiting already.
    {
        MessageThreadPause locked;
        testsupport::pumpMessages (20);
        std::atomic<bool> done { false };
        std::atomic<double> lockedWaitMs { -1.0 };
        std::thread worker ([&] {
            const juce::MessageManagerLock lock;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            const bool e = locked.engage (5000);
            lockedWaitMs = e ? 1.0e9 : juce::Time::getMillisecondCounterHiRes() - start;
            done = true;
        });
        while (! done)
            testsupport::pumpMessages (5);
        worker.join();
        EXPECT_GE (lockedWaitMs.load(), 0.0);
        EXPECT_LT (lockedWaitMs.load(), 50.0);
    }

    MessageThreadPause stopped;
    testsupport::pumpMessages (20);
    const double waited = millisecondsToEngage (stopped, 100, engaged);
    EXPECT_FALSE (engaged);
    EXPECT_GE (waited, 90.0);
    EXPECT_LT (waited, 2000.0);

    Ticker ticker;
    ticker.startTimer (1);
    testsupport::pumpMessages (100); // runs the stale message: it must return at once
    ticker.stopTimer();
    EXPECT_GT (ticker.ticks.load(), 0);
}
