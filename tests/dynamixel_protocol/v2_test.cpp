#include "check.hpp"
#include "motorbus/dynamixel_protocol/v2.hpp"

using namespace motorbus;

TEST(crc_of_the_nine_digits_is_the_catalogue_value) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    CHECK_EQ(v2::crc16(digits), 0xFEE8);
    CHECK_EQ(v2::crc16({}), 0);
}
