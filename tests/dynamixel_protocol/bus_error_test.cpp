/*
 * Checks, for each bus error kind, the display text, the debug name and the text of the boxed
 * error.
 */
#include <string>

#include "check.hpp"
#include "motorbus/error.hpp"

using namespace motorbus;

TEST(bus_errors_display_their_text_and_debug_their_kind) {
    struct Case {
        BusError error;
        const char* display;
        const char* debug;
    };
    const Case cases[] = {
        {{.kind = BusErrorKind::ChecksumError}, "Checksum error", "ChecksumError"},
        {{.kind = BusErrorKind::ParsingError}, "Parsing error", "ParsingError"},
        {{.kind = BusErrorKind::TimeoutError}, "Timeout error", "TimeoutError"},
        {{.kind = BusErrorKind::Unsupported}, "Operation not supported", "Unsupported"},
        // The text names the requested id first; the fields hold the id found first.
        {{.kind = BusErrorKind::IncorrectId, .found = 5, .requested = 3}, "Incorrect id (3 instead of 5)",
         "IncorrectId(5, 3)"},
        {{.kind = BusErrorKind::IncorrectId, .found = 0, .requested = 254}, "Incorrect id (254 instead of 0)",
         "IncorrectId(0, 254)"},
    };
    for (const Case& c : cases) {
        // Starting from a prefix shows that bus_error_display appends to the string it is given
        // rather than replacing it.
        std::string display = "> ";
        bus_error_display(c.error, display);
        CHECK_EQ(display, "> " + std::string(c.display));
        // The debug string starts empty, so its whole content must equal the kind's name, with
        // both ids for IncorrectId.
        std::string debug;
        bus_error_debug(c.error, debug);
        CHECK_EQ(debug, std::string(c.debug));
        // Boxed, it reads the same.
        CHECK_EQ(boxed(c.error).describe(), std::string(c.display));
    }
}
