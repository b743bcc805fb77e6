/*
 * Turns errors into text. Bus errors go through a table of display and debug names indexed by
 * kind, and every other kind goes through one switch in describe. error_class sorts errors into
 * invalid arguments and runtime failures.
 */
#include "motorbus/error.hpp"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace motorbus {

namespace {

std::string system_message(int os_error) {
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(os_error, buffer, sizeof buffer);
    // The returned string copies the text, so it stays valid whether the buffer or a static string
    // was used.
    return text;
}

// Concatenates in one buffer (GCC 12 warns falsely on long chains of operator+).
std::string join(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (std::string_view part : parts) text += part;
    return text;
}

struct BusErrorText {
    const char* display;
    const char* debug;
};

// Indexed by BusErrorKind.
constexpr BusErrorText kBusErrorTexts[] = {
    {"Checksum error", "ChecksumError"},
    {"Parsing error", "ParsingError"},
    {"Timeout error", "TimeoutError"},
    {"Incorrect id", "IncorrectId"},
    {"Operation not supported", "Unsupported"},
};
// Ties the table's length to the last kind, so the entries must follow BusErrorKind's order one
// for one up to Unsupported.
static_assert(std::size(kBusErrorTexts) == static_cast<size_t>(BusErrorKind::Unsupported) + 1);

const BusErrorText& texts_of(BusErrorKind kind) { return kBusErrorTexts[static_cast<size_t>(kind)]; }

}  // namespace

void bus_error_display(const BusError& error, std::string& out) {
    out += texts_of(error.kind).display;
    // Only IncorrectId adds values: requested 3, found 5 shows as "Incorrect id (3 instead of 5)".
    if (error.kind != BusErrorKind::IncorrectId) return;
    out += join({" (", std::to_string(error.requested), " instead of ", std::to_string(error.found), ")"});
}

void bus_error_debug(const BusError& error, std::string& out) {
    out += texts_of(error.kind).debug;
    if (error.kind != BusErrorKind::IncorrectId) return;
    // The debug form puts the found id first, so the same case gives "IncorrectId(5, 3)".
    out += join({"(", std::to_string(error.found), ", ", std::to_string(error.requested), ")"});
}

std::string Error::describe() const {
    using std::to_string;
    switch (kind) {
        case ErrorKind::Bus: {
            std::string text;
            bus_error_display(bus, text);
            return text;
        }
        case ErrorKind::PortTimedOut: return "Operation timed out";
        case ErrorKind::PortWriteZero: return "failed to write whole buffer";
        // Builds the message from the OS error number stored in the error.
        case ErrorKind::PortSystem: return system_message(os_error);
        case ErrorKind::Interrupted: return "Interrupted by a signal";
        case ErrorKind::ReentrantCall:
            return "reentrant call: a signal handler cannot use the controller whose call it interrupted";
        case ErrorKind::ConversionRange:
            // With what "x", a=300, b=0 and c=255, this reads "x value 300 out of range [0, 255]".
            return std::string(what) + " value " + to_string(a) + " out of range [" + to_string(b) + ", " +
                   to_string(c) + "]";
        case ErrorKind::UnexpectedReplyLength:
            return "Unexpected reply length: expected " + to_string(a) + " bytes, got " + to_string(b);
        case ErrorKind::PacketTooLong:
            return "Instruction too long: " + to_string(a) + " parameter bytes, the protocol allows at most " +
                   to_string(b);
        case ErrorKind::SyncLengthMismatch:
            // `what` names the other list twice: three ids against two data entries reads "ids and
            // data differ in length: 3 ids, 2 data".
            return join({"ids and ", what, " differ in length: ", to_string(a), " ids, ", to_string(b), " ", what});
        case ErrorKind::SyncEntryLengthMismatch:
            return "data entries differ in length: entry 0 has " + to_string(a) + " bytes, entry " + to_string(b) +
                   " has " + to_string(c);
    }
    // Reached only for a kind value outside the cases above.
    return "Unknown error";
}

// The three shape checks made before the port is used count as invalid arguments; every other kind
// is a runtime error.
ErrorClass Error::error_class() const {
    switch (kind) {
        case ErrorKind::PacketTooLong:
        case ErrorKind::SyncLengthMismatch:
        case ErrorKind::SyncEntryLengthMismatch: return ErrorClass::InvalidArgument;
        default: return ErrorClass::Runtime;
    }
}

}  // namespace motorbus
