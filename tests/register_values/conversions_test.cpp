/*
 * Pins the unit conversions between SI values and raw register numbers with tables of inputs and
 * expected raws: 4096-step positions both ways, AX and SCS positions, sign-magnitude offsets,
 * signed and SCS speeds, and SCS torque limits. Encoders returning a plain number saturate or
 * clamp, as the NaN and infinity cases show. The offset and signed-speed encoders return a result
 * instead, whose ConversionRange error carries the value and the bounds. Values named stored are
 * the raw number with its two bytes swapped, as for a big-endian register.
 */
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "check.hpp"
#include "motorbus/register_values/conversions.hpp"

using namespace motorbus;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

}  // namespace

TEST(position_4096_encodes_by_truncation_and_saturates) {
    struct Case {
        double radians;
        int32_t raw;
    };
    // The cases fit 2048 plus radians times 2048/π, cut toward zero: 1.0 gives about 2699.9, kept
    // as 2699, and -3.2 gives about -38.1, kept as -38. NaN encodes as 0 and infinities saturate
    // at the limits of the target type.
    const Case cases[] = {
        {0.0, 2048},
        {kPi, 4096},
        {-kPi, 0},
        {1.0, 2699},
        {-1.0, 1396},
        // Beyond half a turn the value is not wrapped.
        {-3.2, -38},
        {3.2, 4134},
        {kNaN, 0},
        {kInf, std::numeric_limits<int32_t>::max()},
        {-kInf, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases) {
        int32_t raw = encode_position_4096<int32_t>(c.radians);
        if (raw != c.raw) std::fprintf(stderr, "  encode_position_4096(%g) = %d\n", c.radians, raw);
        CHECK_EQ(raw, c.raw);
    }
    // The same saturation follows the narrower target type.
    CHECK_EQ(encode_position_4096<int16_t>(kInf), int16_t{32767});
    CHECK_EQ(encode_position_4096<int16_t>(-kInf), int16_t{-32768});
    CHECK_EQ(encode_position_4096<int16_t>(1.0), int16_t{2699});
}

TEST(position_4096_decodes_to_radians) {
    CHECK_EQ(decode_position_4096(2048), 0.0);
    CHECK_EQ(decode_position_4096(0), -3.141592653589793);
    CHECK_EQ(decode_position_4096(4096), 3.141592653589793);
    CHECK_EQ(decode_position_4096(2), -3.138524692014022);
}

TEST(position_4096_round_trip_may_lose_a_step_to_truncation) {
    // Which steps come back one short depends on the order of the double operations.
    struct Case {
        int64_t raw;
        int32_t back;
    };
    // A raw of 2 decodes to a double whose re-encoding falls just under 2 and truncates to 1,
    // while 3 comes back intact.
    const Case cases[] = {{2, 1}, {3, 3}, {1000, 999}, {2047, 2047}, {2049, 2049}};
    for (const Case& c : cases) CHECK_EQ(encode_position_4096<int32_t>(decode_position_4096(c.raw)), c.back);
}

TEST(position_ax_encodes_300_degrees_in_1024_steps) {
    struct Case {
        double radians;
        uint16_t raw;
    };
    // 512 is the centre and 1024 is reached at 150 degrees (2.618 rad); -3.0 saturates at 0, yet
    // 200 rad gives 39625, so the top limit is only the 16-bit one that infinity reaches.
    const Case cases[] = {
        {0.0, 512}, {2.6179938779914944, 1024}, {-3.0, 0}, {200.0, 39625}, {kNaN, 0}, {kInf, 65535},
    };
    for (const Case& c : cases) CHECK_EQ(encode_position_ax(c.radians), c.raw);
}

TEST(position_scs_is_centred_on_511_and_stored_big_endian) {
    struct Case {
        double radians;
        uint16_t stored;
    };
    const Case cases[] = {
        {1.0, 0xC202},                  // 706 = 0x02C2
        {0.0, 0xFF01},                  // 511 = 0x01FF
        {-2.6179938779914944, 0xFFFF},  // -1
    };
    for (const Case& c : cases) CHECK_EQ(encode_position_scs(c.radians), c.stored);
}

TEST(offset_is_13_bit_sign_magnitude) {
    struct Case {
        int64_t value;
        uint16_t raw;
    };
    // The cases show bit 11 set for negatives, while magnitudes from 2048 to 4095 also set bit 12
    // and keep their low 11 bits, so -4095 becomes 0x1FFF.
    const Case cases[] = {
        {0, 0x0000},     {1, 0x0001},     {-1, 0x0801},     {2047, 0x07FF},    {-2047, 0x0FFF},
        {2048, 0x1000},  {-2048, 0x1800}, {4095, 0x17FF},   {-4095, 0x1FFF},
    };
    for (const Case& c : cases) {
        auto raw = encode_offset_sign_magnitude(c.value);
        CHECK(raw.ok());
        if (raw) CHECK_EQ(raw.value(), c.raw);
    }
}

TEST(offset_beyond_4095_is_refused) {
    struct Case {
        int64_t value;
        const char* message;
    };
    // The message names the value together with the bounds -4095 and 4095.
    const Case cases[] = {
        {4096, "offset value 4096 out of range [-4095, 4095]"},
        {-4096, "offset value -4096 out of range [-4095, 4095]"},
    };
    for (const Case& c : cases) {
        auto raw = encode_offset_sign_magnitude(c.value);
        CHECK(!raw.ok());
        if (raw) continue;
        CHECK(raw.error().kind == ErrorKind::ConversionRange);
        CHECK_EQ(raw.error().describe(), std::string(c.message));
    }
}

TEST(signed_speed_puts_the_sign_in_bit_15) {
    struct Case {
        double radians_per_second;
        uint16_t raw;
    };
    // A negative speed keeps the same magnitude and adds 0x8000, while -0.0 gives plain 0 without
    // the sign bit.
    const Case cases[] = {
        {1.0, 0x028B}, {-1.0, 0x828B}, {50.0, 0x7F4A}, {-50.0, 0xFF4A}, {0.0, 0x0000}, {-0.0, 0x0000},
    };
    for (const Case& c : cases) {
        auto raw = encode_signed_speed(c.radians_per_second);
        CHECK(raw.ok());
        if (raw) CHECK_EQ(raw.value(), c.raw);
    }
}

TEST(signed_speed_beyond_32767_steps_is_refused) {
    struct Case {
        double radians_per_second;
        int64_t value;
    };
    // The error's a holds the step count that overflowed and b and c the bounds; NaN reports 0,
    // and both infinities report the largest int64 whatever their sign.
    const Case cases[] = {
        {50.3, 32782},
        {-50.3, 32782},
        {60.0, 39104},
        {kNaN, 0},
        {kInf, 9223372036854775807},
        {-kInf, 9223372036854775807},
    };
    for (const Case& c : cases) {
        auto raw = encode_signed_speed(c.radians_per_second);
        CHECK(!raw.ok());
        if (raw) continue;
        CHECK(raw.error().kind == ErrorKind::ConversionRange);
        CHECK_EQ(raw.error().a, c.value);
        CHECK_EQ(raw.error().b, -32767);
        CHECK_EQ(raw.error().c, 32767);
    }
    auto too_fast = encode_signed_speed(60.0);
    if (!too_fast)
        CHECK_EQ(too_fast.error().describe(), std::string("goal_speed value 39104 out of range [-32767, 32767]"));
}

TEST(speed_scs_saturates_and_is_stored_big_endian) {
    struct Case {
        double radians_per_second;
        uint16_t stored;
    };
    // Negative and NaN speeds clamp to 0, large ones to 0xFFFF.
    const Case cases[] = {
        {1.0, 0xC300},  // 195
        {-1.0, 0x0000},
        {1000.0, 0xFFFF},
        {kNaN, 0x0000},
    };
    for (const Case& c : cases) CHECK_EQ(encode_speed_scs(c.radians_per_second), c.stored);
}

TEST(torque_limit_scs_keeps_whole_percents_and_is_stored_big_endian) {
    struct Case {
        double percent;
        uint16_t stored;
    };
    // Percents are clamped to 0..100, cut to a whole percent and stored times ten, so 55.55 keeps
    // 55 and stores 550.
    const Case cases[] = {
        {150.0, 0xE803},  // clamped to 100 %: 1000
        {100.0, 0xE803},
        {-5.0, 0x0000},
        {33.3, 0x4A01},   // 330
        {55.55, 0x2602},  // 550
        {kNaN, 0x0000},
    };
    for (const Case& c : cases) CHECK_EQ(encode_torque_limit_scs(c.percent), c.stored);
}
