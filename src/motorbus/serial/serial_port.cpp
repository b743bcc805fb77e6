#include "motorbus/serial/serial_port.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <climits>

#ifdef __linux__
#include <linux/serial.h>

#include "motorbus/serial/custom_baud.hpp"
#endif

#include "motorbus/signals.hpp"

namespace motorbus::serial {

namespace {

// A gap in the input this long ends a late reply, or the replies of a sync read
// that follow one another: it outlasts a USB adapter's 16 ms latency timer.
constexpr auto kQuietGap = std::chrono::milliseconds(20);
// How long late replies may keep the line busy before the call gives up on it.
constexpr auto kLongestChatter = std::chrono::milliseconds(100);

std::optional<speed_t> standard_speed(uint32_t baud_rate) {
    switch (baud_rate) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
#ifdef B460800
        case 460800: return B460800;
        case 500000: return B500000;
        case 576000: return B576000;
        case 921600: return B921600;
        case 1000000: return B1000000;
        case 1152000: return B1152000;
        case 1500000: return B1500000;
        case 2000000: return B2000000;
        case 2500000: return B2500000;
        case 3000000: return B3000000;
        case 3500000: return B3500000;
        case 4000000: return B4000000;
#endif
        default: return std::nullopt;
    }
}

// Raw 8N1, no flow control, reads that never block in the driver (waits are poll's).
int configure_raw_8n1(int fd, uint32_t baud_rate) {
    termios tty{};
    if (tcgetattr(fd, &tty) != 0) return errno;
    cfmakeraw(&tty);
    tty.c_cflag |= CLOCAL | CREAD;
    tty.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS | CSIZE);
    tty.c_cflag |= CS8;
    tty.c_iflag &= ~(IXON | IXOFF | IXANY);
    tty.c_cc[VMIN] = 0;
    tty.c_cc[VTIME] = 0;
    auto speed = standard_speed(baud_rate);
    if (speed && (cfsetispeed(&tty, *speed) != 0 || cfsetospeed(&tty, *speed) != 0)) return errno;
    if (tcsetattr(fd, TCSANOW, &tty) != 0) return errno;
#ifdef __linux__
    if (!speed) return set_custom_baud_rate(fd, baud_rate);
    return 0;
#else
    return speed ? 0 : EINVAL;
#endif
}

// USB serial adapters hold replies for up to 16 ms unless asked not to; a
// driver that refuses (a pseudo-terminal) is left as it is.
void request_low_latency(int fd) {
#ifdef __linux__
    serial_struct settings{};
    if (ioctl(fd, TIOCGSERIAL, &settings) != 0) return;
    settings.flags |= ASYNC_LOW_LATENCY;
    (void)ioctl(fd, TIOCSSERIAL, &settings);
#else
    (void)fd;
#endif
}

int lock_exclusively(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    if (ioctl(fd, TIOCEXCL) != 0) return errno;
    return 0;
}

}  // namespace

Result<std::unique_ptr<SerialPort>> SerialPort::open(const std::string& path, uint32_t baud_rate,
                                                     std::chrono::milliseconds timeout) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    int failure = lock_exclusively(fd);
    if (failure == 0) failure = configure_raw_8n1(fd, baud_rate);
    if (failure != 0) {
        ::close(fd);
        return system_error(failure);
    }
    request_low_latency(fd);
    return std::unique_ptr<SerialPort>(new SerialPort(fd, timeout));
}

// The exclusive flag belongs to the terminal, not to this descriptor: left set,
// it would lock everyone else out for as long as any other descriptor keeps
// the device open.
SerialPort::~SerialPort() {
    (void)ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

Result<uint32_t> SerialPort::bytes_waiting() {
    int count = 0;
    if (ioctl(fd_, FIONREAD, &count) != 0) return system_error(errno);
    return static_cast<uint32_t>(count + received_.size());
}

// Waits until the port is ready for `events` (true) or `deadline` passes
// (false). A signal runs the signal hook, which may end the wait; otherwise the
// wait goes on with the time it has left.
Result<bool> SerialPort::wait_until(short events, Clock::time_point deadline) {
    pollfd entry{.fd = fd_, .events = events, .revents = 0};
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        int wait_ms = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX));
        int ready = ::poll(&entry, 1, wait_ms);
        if (ready > 0) break;
        if (ready == 0) return false;
        if (errno != EINTR) return system_error(errno);
        if (auto go_on = run_signal_hook(); !go_on) return go_on.error();
    }
    if ((entry.revents & events) == 0) return system_error(EIO);  // hung up or failed
    return true;
}

// One wait from `start`, bounded by the timeout.
Status SerialPort::wait_for(short events, Clock::time_point start) {
    auto ready = wait_until(events, start + timeout_);
    if (!ready) return ready.error();
    if (!ready.value()) return Error{.kind = ErrorKind::PortTimedOut};
    return {};
}

// Takes all that has arrived in one read, so that a reply's header and body,
// or several servos' replies, cost one system call.
Status SerialPort::receive() {
    const auto start = Clock::now();
    if (first_reply_wait_pending_) {
        replies_awaited_since_ = start;
        first_reply_wait_pending_ = false;
    }
    if (auto ready = wait_for(POLLIN, start); !ready) return ready;
    return read_arrived();
}

// One read of what the port has signalled as arrived.
Status SerialPort::read_arrived() {
    std::span<uint8_t> space = received_.space();
    ssize_t count = ::read(fd_, space.data(), space.size());
    if (count > 0) {
        received_.grow(static_cast<size_t>(count));
    } else if (count == 0) {
        return system_error(EIO);  // readable yet empty: the other end is gone
    } else if (errno != EAGAIN && errno != EINTR) {
        return system_error(errno);
    }
    return {};
}

Status SerialPort::read_exactly(std::span<uint8_t> buffer) {
    size_t done = received_.take(buffer);
    while (done < buffer.size()) {
        if (auto received = receive(); !received) return received;
        done += received_.take(buffer.subspan(done));
    }
    return {};
}

Status SerialPort::write_fully(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (count > 0) {
            done += static_cast<size_t>(count);
        } else if (count == 0) {
            return Error{.kind = ErrorKind::PortWriteZero};
        } else if (errno == EAGAIN) {
            if (auto ready = wait_for(POLLOUT, Clock::now()); !ready) return ready;
        } else if (errno != EINTR) {
            return system_error(errno);
        }
    }
    first_reply_wait_pending_ = true;
    return {};
}

// Replies to the request given up on are let pass until two timeouts after it,
// twice as long as a call waits for one. The request went out before the first
// wait for its replies began, or, if none has, before now.
void SerialPort::expect_late_replies() {
    auto request_sent_by = first_reply_wait_pending_ ? Clock::now() : replies_awaited_since_;
    auto until = request_sent_by + 2 * timeout_;
    late_replies_until_ = late_replies_until_ ? std::max(*late_replies_until_, until) : until;
}

// The line counts as quiet only when a look at the input finds nothing after the
// quiet time has come: a thread kept off the processor for longer than the gap
// would otherwise take a busy line for a quiet one.
Status SerialPort::let_late_replies_pass() {
    if (!late_replies_until_) return {};
    received_.clear();
    const auto not_before = *late_replies_until_;
    const auto give_up = std::max(Clock::now(), not_before) + kLongestChatter;
    auto last_arrival = Clock::time_point::min();
    for (;;) {
        const auto quiet_at = std::max(not_before, last_arrival + kQuietGap);
        auto arrived = wait_until(POLLIN, std::min(quiet_at, give_up));
        if (!arrived) return arrived.error();
        if (arrived.value()) {
            if (auto read = read_arrived(); !read) return read;
            received_.clear();
            last_arrival = Clock::now();
            if (last_arrival >= give_up) return Error{.kind = ErrorKind::PortTimedOut};
            continue;
        }
        const auto now = Clock::now();
        if (now >= quiet_at) break;
        if (now >= give_up) return Error{.kind = ErrorKind::PortTimedOut};
    }
    late_replies_until_.reset();
    return {};
}

}  // namespace motorbus::serial
