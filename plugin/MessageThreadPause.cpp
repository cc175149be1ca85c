#include "plugin/MessageThreadPause.h"

MessageThreadPause::MessageThreadPause()
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    auto p = probe;
    juce::MessageManager::callAsync ([p] { p->store (true); });
}

bool MessageThreadPause::engage (int timeoutMs)
{
    if (shared != nullptr)
        return true;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread() || mm->currentThreadHasLockedMessageManager() || ! messagesDispatched())
        return false;
    auto s = std::make_shared<Shared>();
    // The message runs after whatever callback is under way, so once parked none is.
    if (! juce::MessageManager::callAsync ([s] { s->parked.signal(); s->resume.wait(); }))
        return false;
    if (! s->parked.wait (timeoutMs))
    {
        // Should the message run later, it finds the way on already open.
        s->resume.signal();
        return false;
    }
    shared = std::move (s);
    return true;
}

void MessageThreadPause::release()
{
    if (shared == nullptr)
        return;
    shared->resume.signal();
    shared.reset();
}
