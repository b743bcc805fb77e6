#include "motorbus/error.hpp"

#include <cstring>
#include <initializer_list>
#include <string_view>

namespace motorbus {

namespace {

std::string system_message(int os_error) {
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(os_error, buffer, sizeof buffer);
    return text;
}

// Concatenates in one buffer (GCC 12 warns falsely on long chains of operator+).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text += part;
    return text;
}

}  // namespace

std::string Error::describe() const {
    using std::to_string;
    switch (kind) {
        case ErrorKind::ChecksumError: return "Checksum error";
        case ErrorKind::ParsingError: return "Parsing error";
        case ErrorKind::TimeoutError: return "Timeout error";
        case ErrorKind::IncorrectId:
            return "Incorrect id (" + to_string(b) + " instead of " + to_string(a) + ")";
        case ErrorKind::Unsupported: return "Operation not supported";
        case ErrorKind::PortTimedOut: return "Operation timed out";
        case ErrorKind::PortWriteZero: return "failed to write whole buffer";
        case ErrorKind::PortSystem: return system_message(os_error);
        case ErrorKind::ConversionRange:
            return std::string(what) + " value " + to_string(a) + " out of range [" + to_string(b) + ", " +
                   to_string(c) + "]";
        case ErrorKind::UnexpectedReplyLength:
            return "Unexpected reply length: expected " + to_string(a) + " bytes, got " + to_string(b);
        case ErrorKind::PacketTooLong:
            return "Instruction too long: " + to_string(a) + " parameter bytes, the protocol allows at most " +
                   to_string(b);
        case ErrorKind::SyncLengthMismatch:
            return join({"ids and ", what, " differ in length: ", to_string(a), " ids, ", to_string(b), " ", what});
        case ErrorKind::SyncEntryLengthMismatch:
            return "data entries differ in length: entry 0 has " + to_string(a) + " bytes, entry " + to_string(b) +
                   " has " + to_string(c);
    }
    return "Unknown error";
}

ErrorClass Error::error_class() const {
    switch (kind) {
        case ErrorKind::PacketTooLong:
        case ErrorKind::SyncLengthMismatch:
        case ErrorKind::SyncEntryLengthMismatch: return ErrorClass::InvalidArgument;
        default: return ErrorClass::Runtime;
    }
}

}  // namespace motorbus
