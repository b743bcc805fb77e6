/*
 * Holds one process-wide hook in an atomic, stored with release and loaded with acquire; with none
 * set, run_signal_hook returns an empty Status and the wait goes on.
 */
#include "motorbus/signals.hpp"

#include <atomic>

namespace motorbus {

namespace {
std::atomic<SignalHook> signal_hook{nullptr};
}

void set_signal_hook(SignalHook hook) { signal_hook.store(hook, std::memory_order_release); }

Status run_signal_hook() {
    SignalHook hook = signal_hook.load(std::memory_order_acquire);
    if (hook == nullptr) return {};
    return hook();
}

}  // namespace motorbus
