// A mutex whose waiters a signal can call away: a thread queued behind another
// thread's call runs the signal hook when a signal interrupts its wait, and
// stops waiting when the hook says so. Where the system offers no such wait,
// waiting for the mutex is not interruptible.
//
// The hook runs signal handlers while the mutex may be held by the same thread,
// in the middle of a bus exchange; a handler that asks for the mutex again is
// refused, rather than waiting for itself for ever.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "motorbus/error.hpp"

namespace motorbus {

class InterruptibleMutex {
public:
    // Ok with the mutex held, or, without it, the hook's error or ReentrantCall.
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
    bool try_acquire();
    Status acquire_waiting();
    void release();

    std::atomic<std::thread::id> owner_{};
#ifdef __linux__
    enum : uint32_t { kFree, kLocked, kContended };
    std::atomic<uint32_t> state_{kFree};
#else
    std::mutex mutex_;
#endif
};

}  // namespace motorbus
