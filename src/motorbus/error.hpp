// Errors as values: every fallible step returns a Result; only the Python
// boundary turns an Error into an exception.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace motorbus {

enum class ErrorKind : uint8_t {
    // Detected by the bus protocol layer.
    ChecksumError,
    ParsingError,
    TimeoutError,
    IncorrectId,  // a: id found in the reply, b: id requested
    Unsupported,
    // Reported by the serial port.
    PortTimedOut,
    PortWriteZero,
    PortSystem,  // os_error: errno
    // Register values.
    ConversionRange,        // what, a: value, b: min, c: max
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

    std::string describe() const;
    ErrorClass error_class() const;
};

inline Error incorrect_id(uint8_t found, uint8_t requested) {
    return {.kind = ErrorKind::IncorrectId, .a = found, .b = requested};
}
inline Error system_error(int os_error) { return {.kind = ErrorKind::PortSystem, .os_error = os_error}; }
inline Error conversion_range(const char* what, int64_t value, int64_t min, int64_t max) {
    return {.kind = ErrorKind::ConversionRange, .a = value, .b = min, .c = max, .what = what};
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
