// A POSIX serial port: exclusive, raw 8N1, any baud rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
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

private:
    SerialPort(int fd, std::chrono::milliseconds timeout) : fd_(fd), timeout_(timeout) {}
    Status wait_for(short events);

    int fd_;
    std::chrono::milliseconds timeout_;
};

}  // namespace motorbus::serial
