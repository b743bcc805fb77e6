// A mutex whose waiters a signal can call away: a thread queued behind another
// thread's call runs the signal hook when a signal interrupts its wait, and
// stops waiting when the hook says so. Where the system offers no such wait,
// waiting for the mutex is not interruptible.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "motorbus/error.hpp"

namespace motorbus {

class InterruptibleMutex {
public:
    // Ok with the mutex held, or the hook's error without it.
    Status lock();
    void unlock();

    // Holds the mutex for its lifetime, once `lock` has succeeded.
    class Held {
    public:
        explicit Held(InterruptibleMutex& mutex) : mutex_(mutex) {}
        ~Held() { mutex_.unlock(); }
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        InterruptibleMutex& mutex_;
    };

private:
#ifdef __linux__
    enum : uint32_t { kFree, kLocked, kContended };
    std::atomic<uint32_t> state_{kFree};
#else
    std::mutex mutex_;
#endif
};

}  // namespace motorbus
