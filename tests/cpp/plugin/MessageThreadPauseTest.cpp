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
} // namespace

// Engaged from another thread while the test's thread dispatches messages: no timer fires until
// it is released, and they fire again after.
TEST (MessageThreadPause, NoTimerFiresWhileEngagedFromAnotherThread)
{
    Ticker ticker;
    ticker.startTimer (1);
    std::atomic<bool> engaged { false }, finished { false };
    std::atomic<int> whileEngaged { -1 };
    std::thread worker ([&] {
        MessageThreadPause pause;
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

// On the message thread it does nothing; where nobody dispatches, it gives up in time and the
// message it left behind does not hold the message thread later.
TEST (MessageThreadPause, DoesNothingOnTheMessageThreadAndGivesUpWhereNobodyDispatches)
{
    MessageThreadPause onMessageThread;
    EXPECT_FALSE (onMessageThread.engage());

    bool engaged = true;
    double waitedMs = 0.0;
    std::thread worker ([&] {
        MessageThreadPause pause;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        engaged = pause.engage (100);
        waitedMs = juce::Time::getMillisecondCounterHiRes() - start;
    });
    worker.join(); // this thread dispatched nothing meanwhile
    EXPECT_FALSE (engaged);
    EXPECT_LT (waitedMs, 2000.0);

    Ticker ticker;
    ticker.startTimer (1);
    testsupport::pumpMessages (100); // runs the stale message: it must return at once
    ticker.stopTimer();
    EXPECT_GT (ticker.ticks.load(), 0);
}
