/*
 * A lock that takes a fast path first, then refuses a thread that already owns it, and only then
 * waits. On Linux the wait is a futex on a word holding free, locked or contended; a wait broken
 * by a signal runs the signal hook, whose error ends the wait without the lock. Elsewhere the wait
 * is a plain std::mutex lock. owner_ is written only while the lock is held.
 */
#include "motorbus/interruptible_mutex.hpp"

#include "motorbus/signals.hpp"

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace motorbus {

Status InterruptibleMutex::lock() {
    if (!try_acquire()) {
        // A relaxed load suffices: only this thread can ever have stored its own id here.
        if (owner_.load(std::memory_order_relaxed) == std::this_thread::get_id())
            return Error{.kind = ErrorKind::ReentrantCall};
        if (auto acquired = acquire_waiting(); !acquired) return acquired;
    }
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return {};
}

void InterruptibleMutex::unlock() {
    // Cleared before releasing; clearing after would let it wipe the id of a thread that acquired
    // the lock in between.
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    release();
}

#ifdef __linux__

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Unlike the waits of std::mutex, a futex wait ends with EINTR when a signal
// handler runs.
long futex(std::atomic<uint32_t>& word, int operation, uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation, value, nullptr, nullptr, 0);
}

}  // namespace

// Three states, so that a release without waiters makes no system call.
bool InterruptibleMutex::try_acquire() {
    uint32_t expected = kFree;
    return state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire);
}

Status InterruptibleMutex::acquire_waiting() {
    // Marking the word contended before sleeping makes the holder's release issue a wake. If the
    // old value was free, the lock is taken, though left marked contended.
    while (state_.exchange(kContended, std::memory_order_acquire) != kFree) {
        // A wait that returns because the word changed is simply retried. Only EINTR runs the
        // hook, and the hook's error returns without the lock.
        if (futex(state_, FUTEX_WAIT_PRIVATE, kContended) != 0 && errno == EINTR) {
            if (auto go_on = run_signal_hook(); !go_on) return go_on;
        }
    }
    return {};
}

void InterruptibleMutex::release() {
    // The wake, a system call, happens only when some thread has marked the word contended.
    if (state_.exchange(kFree, std::memory_order_release) == kContended) futex(state_, FUTEX_WAKE_PRIVATE, 1);
}

#else

bool InterruptibleMutex::try_acquire() { return mutex_.try_lock(); }

// Blocks uninterruptibly; a signal cannot end this wait.
Status InterruptibleMutex::acquire_waiting() {
    mutex_.lock();
    return {};
}

void InterruptibleMutex::release() { mutex_.unlock(); }

#endif

}  // namespace motorbus
