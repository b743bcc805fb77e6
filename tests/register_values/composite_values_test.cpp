/*
 * Checks that composite register values (PID gains, disk values, per-motor arrays and full states)
 * survive the path of a sync write and a sync read. A codec without conversion turns a value into
 * its raw form, pack_le_values lays that out as one servo's bytes, and unpack_le_values plus
 * decode turn a reply back. The helpers packed and unpacked wrap this path for a single servo, and
 * unpacked yields nothing when the reply length does not fit the raw type. Several tests compare a
 * fixed byte image in both directions.
 */
#include <optional>
#include <span>
#include <vector>

#include "check.hpp"
#include "motorbus/register_values/composite_values.hpp"
#include "motorbus/register_values/per_id_bytes.hpp"
#include "motorbus/servo/codecs.hpp"

using namespace motorbus;
using motorbus::testing::bytes_of;

namespace {

using ByteList = std::vector<uint8_t>;

// Fixes the conversion to None so each test exercises only the layout of RawType T.
template <RawType T>
using CodecOf = Codec<T, Conversion::None>;

// What a sync write sends for `value` to one servo.
template <RawType T>
ByteList packed(const typename CodecOf<T>::Input& value) {
    using C = CodecOf<T>;
    // The single raw value is packed as a one-element list, so data must hold exactly one entry,
    // that servo's bytes.
    const typename C::Raw raws[] = {C::encode(value).value()};
    PerIdBytes data = pack_le_values<typename C::Raw>(raws);
    CHECK_EQ(data.count(), size_t{1});
    return bytes_of(data[0]);
}

// What a sync read makes of one servo's reply; nothing when its length is wrong.
template <RawType T>
std::optional<typename CodecOf<T>::Output> unpacked(const ByteList& reply) {
    // One entry stands for one servo's reply; a length that does not fit the raw type makes
    // unpack_le_values fail, which becomes nullopt.
    PerIdBytes data;
    data.add(reply);
    auto raws = unpack_le_values<typename CodecOf<T>::Raw>(data);
    if (!raws) return std::nullopt;
    return CodecOf<T>::decode(raws.value()[0]);
}

}  // namespace

// Each 4-byte slice of the image is checked against to_le_bytes of its gain, then the image must
// decode and encode back unchanged; 13 bytes, one more than three floats, must be refused.
TEST(foc_pid_gains_go_back_as_the_f32_images_they_came_as) {
    const ByteList image{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x00};
    const float gains[] = {1.0f, 0.5f, 0.0f};  // p, i, d
    for (size_t k = 0; k < 3; ++k)
        CHECK_EQ(bytes_of(std::span(image).subspan(4 * k, 4)), bytes_of(to_le_bytes(gains[k])));

    auto pid = unpacked<RawType::Pid3F32>(image);
    CHECK(pid.has_value());
    if (pid) CHECK_EQ(packed<RawType::Pid3F32>(*pid), image);
    CHECK(!unpacked<RawType::Pid3F32>(ByteList(13, 0)).has_value());
}

TEST(disk_value_is_top_middle_bottom_as_f32) {
    const ByteList image{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x80, 0xBF, 0x00, 0x00, 0x00, 0x00};
    CHECK_EQ(packed<RawType::Disk3F32>(DiskValue{{1.0f, -1.0f, 0.0f}}), image);
    auto value = unpacked<RawType::Disk3F32>(image);
    CHECK(value.has_value());
    if (value) CHECK_EQ(value->values, (std::array{1.0f, -1.0f, 0.0f}));
}

TEST(motor_value_of_i16_is_twos_complement_per_motor) {
    const ByteList image{0xFF, 0xFF, 0x02, 0x00, 0x00, 0x01};
    CHECK_EQ(packed<RawType::Motor3I16>(MotorValue<int16_t, kThreeMotors>{{-1, 2, 256}}), image);
    auto value = unpacked<RawType::Motor3I16>(image);
    CHECK(value.has_value());
    if (value) CHECK_EQ(value->values, (std::array<int16_t, 3>{-1, 2, 256}));
}

// Packing writes 0x01 for true, while the cases show decoding treats 0x02, 0xFF and 0x80 as true,
// so a reply need not use 1.
TEST(motor_value_of_bool_reads_any_nonzero_byte_as_true_and_writes_one) {
    CHECK_EQ(packed<RawType::Motor2Bool>(MotorValue<bool, kTwoMotors>{{true, false}}), (ByteList{0x01, 0x00}));
    struct Case {
        ByteList reply;
        std::array<bool, 2> expected;
    };
    const Case cases[] = {
        {{0x02, 0x00}, {true, false}},
        {{0x00, 0xFF}, {false, true}},
    };
    for (const Case& c : cases) {
        auto value = unpacked<RawType::Motor2Bool>(c.reply);
        CHECK(value.has_value());
        if (value) CHECK_EQ(value->values, c.expected);
    }
    auto three = unpacked<RawType::Motor3Bool>({0x01, 0x00, 0x80});
    CHECK(three.has_value());
    if (three) CHECK_EQ(three->values, (std::array{true, false, true}));
}

TEST(motor_value_of_u8_is_one_byte_per_motor) {
    auto value = unpacked<RawType::Motor3U8>({0x00, 0x7F, 0xFF});
    CHECK(value.has_value());
    if (value) CHECK_EQ(value->values, (std::array<uint8_t, 3>{0, 127, 255}));
}

// The gains are kept as plain 4-byte groups, so the round trip must give back the exact bytes: 8
// for two motors, 12 for three.
TEST(motor_value_of_brizel_pid_writes_back_the_bytes_it_read) {
    const ByteList two{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    auto gains = unpacked<RawType::Motor2Pid>(two);
    CHECK(gains.has_value());
    if (gains) {
        CHECK_EQ(gains->values[0].bytes, (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
        CHECK_EQ(packed<RawType::Motor2Pid>(*gains), two);
    }
    const ByteList three{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
    auto three_gains = unpacked<RawType::Motor3Pid>(three);
    CHECK(three_gains.has_value());
    if (three_gains) CHECK_EQ(packed<RawType::Motor3Pid>(*three_gains), three);
}

// Twelve zero bytes are refused for two motors but accepted for three, so the accepted length
// follows the motor count, 4 bytes per motor as in the 8-byte image.
TEST(full_state_is_the_motor_positions_and_refuses_another_length) {
    const ByteList image{0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0};
    auto state = unpacked<RawType::Full2F32>(image);
    CHECK(state.has_value());
    if (state) CHECK_EQ(state->position.values, (std::array{1.0f, -2.0f}));
    CHECK(!unpacked<RawType::Full2F32>(ByteList(12, 0)).has_value());
    CHECK(unpacked<RawType::Full3F32>(ByteList(12, 0)).has_value());
}
