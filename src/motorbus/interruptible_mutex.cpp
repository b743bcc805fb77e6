#include "motorbus/interruptible_mutex.hpp"

#include "motorbus/signals.hpp"

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace motorbus {

#ifdef __linux__

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// Unlike the waits of std::mutex, a futex wait ends with EINTR when a signal
// handler runs.
long futex(std::atomic<uint32_t>& word, int operation, uint32_t value) {
    return ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation, value, nullptr, nullptr, 0);
}

}  // namespace

// Three states, so that an unlock without waiters makes no system call.
Status InterruptibleMutex::lock() {
    uint32_t seen = kFree;
    if (state_.compare_exchange_strong(seen, kLocked, std::memory_order_acquire)) return {};
    if (seen != kContended) seen = state_.exchange(kContended, std::memory_order_acquire);
    while (seen != kFree) {
        if (futex(state_, FUTEX_WAIT_PRIVATE, kContended) != 0 && errno == EINTR) {
            if (auto go_on = run_signal_hook(); !go_on) return go_on;
        }
        seen = state_.exchange(kContended, std::memory_order_acquire);
    }
    return {};
}

void InterruptibleMutex::unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kContended) futex(state_, FUTEX_WAKE_PRIVATE, 1);
}

#else

Status InterruptibleMutex::lock() {
    mutex_.lock();
    return {};
}

void InterruptibleMutex::unlock() { mutex_.unlock(); }

#endif

}  // namespace motorbus
