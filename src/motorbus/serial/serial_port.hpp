// A POSIX serial port: exclusive, raw 8N1, any baud rate.
#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "motorbus/serial/bus_port.hpp"

namespace motorbus::serial {

class SerialPort final : public BusPort {
public:
    // Opens `path` for exclusive use; a second open of the same device fails
    // (flock covers root and other open descriptions, TIOCEXCL other processes).
    static Result<std::unique_ptr<SerialPort>> open(const std::string& path, uint32_t baud_rate,
                                                    std::chrono::milliseconds timeout);
    ~SerialPort() override;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    Result<uint32_t> bytes_waiting() override;
    Status read_exactly(std::span<uint8_t> buffer) override;
    Status write_fully(std::span<const uint8_t> bytes) override;
    void expect_late_replies() override;
    Status let_late_replies_pass() override;

private:
    using Clock = std::chrono::steady_clock;

    // Bytes read from the device and not yet taken.
    class ReceiveBuffer {
    public:
        size_t size() const { return end_ - begin_; }
        // Room after the bytes not yet taken, which move to the front first.
        std::span<uint8_t> space() {
            if (begin_ > 0) {
                std::memmove(bytes_.data(), bytes_.data() + begin_, size());
                end_ -= begin_;
                begin_ = 0;
            }
            return std::span(bytes_).subspan(end_);
        }
        void grow(size_t count) { end_ += count; }
        void clear() { begin_ = end_ = 0; }
        size_t take(std::span<uint8_t> out) {
            size_t count = std::min(out.size(), size());
            if (count > 0) std::memcpy(out.data(), bytes_.data() + begin_, count);
            begin_ += count;
            return count;
        }

    private:
        std::array<uint8_t, 4096> bytes_;
        size_t begin_ = 0;
        size_t end_ = 0;
    };

    SerialPort(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
    Result<bool> wait_until(short events, Clock::time_point deadline);
    Status wait_for(short events, Clock::time_point start);
    Status receive();
    Status read_arrived();

    int fd_;
    std::chrono::milliseconds timeout_;
    ReceiveBuffer received_;
    // When the first wait for the last request's replies began, just after the
    // request went out; pending until that wait begins.
    Clock::time_point replies_awaited_since_;
    bool first_reply_wait_pending_ = false;
    // Until when replies to a request given up on may still arrive.
    std::optional<Clock::time_point> late_replies_until_;
};

}  // namespace motorbus::serial
