#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "check.hpp"
#include "motorbus/interruptible_mutex.hpp"
#include "motorbus/signals.hpp"

using namespace motorbus;

namespace {

std::atomic<int> hook_calls{0};
std::atomic<bool> hook_ends_waits{false};

Status counting_hook() {
    ++hook_calls;
    if (hook_ends_waits) return Error{.kind = ErrorKind::Interrupted};
    return {};
}

void ignore_signal(int) {}

// SIGUSR1 with a handler that does not restart system calls, as Python's are.
void install_interrupting_signal() {
    struct sigaction action {};
    action.sa_handler = &ignore_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, nullptr);
}

// A thread waiting for `mutex`, held by the test, while signals reach it.
Status lock_while_signalled(InterruptibleMutex& mutex, bool hook_ends_wait) {
    install_interrupting_signal();
    hook_calls = 0;
    hook_ends_waits = hook_ends_wait;
    set_signal_hook(&counting_hook);
    CHECK(mutex.lock().ok());
    Status outcome;
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        outcome = mutex.lock();
        done = true;
    });
    for (int i = 0; i < 200 && !done; ++i) {
        if (hook_calls == 0) pthread_kill(waiter.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!hook_ends_wait && hook_calls > 0) break;
    }
    mutex.unlock();
    waiter.join();
    set_signal_hook(nullptr);
    return outcome;
}

}  // namespace

TEST(mutex_excludes_and_hands_over) {
    InterruptibleMutex mutex;
    int counter = 0;
    auto add = [&] {
        for (int i = 0; i < 20000; ++i) {
            CHECK(mutex.lock().ok());
            InterruptibleMutex::Held held(mutex);
            ++counter;
        }
    };
    std::thread a(add), b(add);
    a.join();
    b.join();
    CHECK_EQ(counter, 40000);
}

TEST(mutex_waiter_stops_when_the_signal_hook_ends_its_wait) {
    InterruptibleMutex mutex;
    auto outcome = lock_while_signalled(mutex, true);
    CHECK(!outcome.ok());
    if (!outcome) CHECK(outcome.error().kind == ErrorKind::Interrupted);
    CHECK_EQ(hook_calls.load(), 1);
    // Given up, the waiter does not hold it.
    CHECK(mutex.lock().ok());
    mutex.unlock();
}

TEST(mutex_waiter_goes_on_waiting_when_the_signal_hook_lets_it) {
    InterruptibleMutex mutex;
    auto outcome = lock_while_signalled(mutex, false);
    CHECK(outcome.ok());
    CHECK(hook_calls.load() >= 1);
    if (outcome) mutex.unlock();
}

TEST(mutex_refuses_its_own_holder) {
    // As when a signal handler run by the hook asks again for the mutex its
    // thread holds: refused rather than waiting for itself.
    InterruptibleMutex mutex;
    CHECK(mutex.lock().ok());
    auto again = mutex.lock();
    CHECK(!again.ok());
    if (!again) CHECK(again.error().kind == ErrorKind::ReentrantCall);
    mutex.unlock();
    CHECK(mutex.lock().ok());
    mutex.unlock();
}
