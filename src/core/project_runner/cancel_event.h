#pragma once
// A flag that one thread sets and another polls: the Stop of a running
// shell script. Set from the GUI thread, read by the run's worker thread.
#include <atomic>
#include <memory>

class CancelEvent
{
public:
    void set() { flag_.store(true, std::memory_order_release); }
    bool is_set() const { return flag_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> flag_{false};
};

using CancelEventPtr = std::shared_ptr<CancelEvent>;
