// An in-memory port: input is queued by the test, output is recorded.
#pragma once

#include <cerrno>
#include <deque>
#include <functional>
#include <vector>

#include "motorbus/serial/bus_port.hpp"

namespace motorbus::testing {

// Tests script failures by setting the public fields directly, then inspect written and the
// counters.
class FakePort final : public BusPort {
public:
    // Appends to what is already queued, so earlier bytes are read first.
    void queue(std::vector<uint8_t> bytes) { incoming.insert(incoming.end(), bytes.begin(), bytes.end()); }

    // The counter runs from 1, so the default failing_waiting_call of 0 never fails; the hook runs
    // before the size is taken, so bytes it queues are counted in this very call.
    Result<uint32_t> bytes_waiting() override {
        ++waiting_calls;
        if (waiting_calls == failing_waiting_call) return system_error(ENXIO);
        if (on_bytes_waiting) on_bytes_waiting(*this);
        return static_cast<uint32_t>(incoming.size());
    }
    // Interruption is checked before failure; a read longer than what is queued discards all of it
    // and times out, like a reply cut short.
    Status read_exactly(std::span<uint8_t> buffer) override {
        if (interrupt_reads) return Error{.kind = ErrorKind::Interrupted};
        if (fail_reads) return system_error(EIO);
        if (incoming.size() < buffer.size()) {
            incoming.clear();
            return Error{.kind = ErrorKind::PortTimedOut};
        }
        for (uint8_t& byte : buffer) {
            byte = incoming.front();
            incoming.pop_front();
        }
        return {};
    }
    // Bytes are recorded before on_write runs, so the hook sees the full request.
    Status write_fully(std::span<const uint8_t> bytes) override {
        if (interrupt_writes) return Error{.kind = ErrorKind::Interrupted};
        if (fail_writes) return Error{.kind = ErrorKind::PortWriteZero};
        written.insert(written.end(), bytes.begin(), bytes.end());
        if (on_write) on_write(*this);
        return {};
    }

    void expect_late_replies() override { late_replies_expected = true; }
    // Does nothing unless expect_late_replies was called; while late_replies_keep_coming holds,
    // every call times out, counts a wait and leaves the expectation set.
    Status let_late_replies_pass() override {
        if (!late_replies_expected) return {};
        ++late_reply_waits;
        if (late_replies_keep_coming) return Error{.kind = ErrorKind::PortTimedOut};
        late_replies_expected = false;
        return {};
    }

    std::deque<uint8_t> incoming;
    std::vector<uint8_t> written;
    int waiting_calls = 0;
    int failing_waiting_call = 0;  // the call of bytes_waiting that fails, counting from 1
    bool fail_reads = false;
    bool fail_writes = false;
    bool interrupt_reads = false;  // as when a signal handler ends the wait
    bool interrupt_writes = false;
    std::function<void(FakePort&)> on_bytes_waiting;
    std::function<void(FakePort&)> on_write;  // e.g. queue the servo's reply
    bool late_replies_expected = false;
    bool late_replies_keep_coming = false;  // the line never falls quiet
    int late_reply_waits = 0;
};

}  // namespace motorbus::testing
