// Errors as values: every fallible step returns a Result; only the Python
// boundary turns an Error into an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace motorbus {

// What the bus protocol layer itself detects. The Dynamixel and Feetech
// families report the same kinds with the same texts.
enum class BusErrorKind : uint8_t {
    ChecksumError,
    ParsingError,
    TimeoutError,
    IncorrectId,
    Unsupported,
};

struct BusError {
    BusErrorKind kind;
    // IncorrectId only.
    uint8_t found = 0;
    uint8_t requested = 0;
};

// The text a caller sees, e.g. "Incorrect id (3 instead of 5)": the requested id first.
void bus_error_display(const BusError& error, std::string& out);
// The kind and its fields in declaration order, e.g. "IncorrectId(5, 3)".
void bus_error_debug(const BusError& error, std::string& out);

// A value that its register's conversion cannot represent.
struct ConversionRangeError {
    const char* what;
    int64_t value;
    int64_t min;
    int64_t max;
};

enum class ErrorKind : uint8_t {
    Bus,  // the BusError in `bus`
    // Reported by the serial port.
    PortTimedOut,
    PortWriteZero,
    PortSystem,  // os_error: errno
    // A signal handler of the embedding program asked the call to end; its
    // exception is already pending.
    Interrupted,
    // A signal handler used the controller whose call it interrupted.
    ReentrantCall,
    // Register values.
    ConversionRange,        // a ConversionRangeError: what, a: value, b: min, c: max
    UnexpectedReplyLength,  // a: expected bytes, b: bytes received
    // Limits refused before the port is touched.
    PacketTooLong,            // a: parameter bytes, b: the protocol's limit
    SyncLengthMismatch,       // what: "values" or "data", a: ids, b: values
    SyncEntryLengthMismatch,  // a: first entry's length, b: index, c: its length
};

// Which kind of Python exception an error becomes.
enum class ErrorClass : uint8_t { Runtime, InvalidArgument };

struct Error {
    ErrorKind kind;
    int64_t a = 0;
    int64_t b = 0;
    int64_t c = 0;
    const char* what = nullptr;
    int os_error = 0;
    BusError bus{};

    std::string describe() const;
    ErrorClass error_class() const;
};

inline Error boxed(const BusError& error) { return {.kind = ErrorKind::Bus, .bus = error}; }
inline Error boxed(const ConversionRangeError& error) {
    return {.kind = ErrorKind::ConversionRange, .a = error.value, .b = error.min, .c = error.max, .what = error.what};
}
inline Error bus_error(BusErrorKind kind) { return boxed(BusError{.kind = kind}); }
inline Error incorrect_id(uint8_t found, uint8_t requested) {
    return boxed(BusError{.kind = BusErrorKind::IncorrectId, .found = found, .requested = requested});
}
inline Error system_error(int os_error) { return {.kind = ErrorKind::PortSystem, .os_error = os_error}; }
inline Error conversion_range(const char* what, int64_t value, int64_t min, int64_t max) {
    return boxed(ConversionRangeError{.what = what, .value = value, .min = min, .max = max});
}
inline Error unexpected_reply_length(size_t expected, size_t got) {
    return {.kind = ErrorKind::UnexpectedReplyLength,
            .a = static_cast<int64_t>(expected),
            .b = static_cast<int64_t>(got)};
}
inline Error packet_too_long(size_t params, size_t limit) {
    return {.kind = ErrorKind::PacketTooLong, .a = static_cast<int64_t>(params), .b = static_cast<int64_t>(limit)};
}

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error error) : v_(std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T& value() const& { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)) {}

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

using Status = Result<void>;

}  // namespace motorbus
