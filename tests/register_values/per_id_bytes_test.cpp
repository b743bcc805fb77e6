/*
 * Checks the little-endian packing behind sync transfers: pack_le_values turns a list of values
 * into one PerIdBytes entry per value, in order, each written low byte first, and unpack_le_values
 * reads each entry back as the requested type. An entry whose length differs from the type's width
 * makes the whole unpack fail with UnexpectedReplyLength, even when earlier entries were good.
 * Float NaN payloads must survive packing and unpacking unchanged.
 */
#include <bit>
#include <string>
#include <vector>

#include "check.hpp"
#include "motorbus/register_values/per_id_bytes.hpp"

using namespace motorbus;
using motorbus::testing::bytes_of;

namespace {

using ByteList = std::vector<uint8_t>;

// Packs one value and returns its single entry as a byte list.
template <class T>
ByteList packed_bytes(T value) {
    const T values[] = {value};
    PerIdBytes packed = pack_le_values<T>(values);
    CHECK_EQ(packed.count(), size_t{1});
    return bytes_of(packed[0]);
}

// Builds a PerIdBytes from literal entries, keeping their order.
PerIdBytes per_id(std::initializer_list<ByteList> entries) {
    PerIdBytes data;
    for (const ByteList& entry : entries) data.add(entry);
    return data;
}

}  // namespace

TEST(pack_le_values_writes_low_byte_first) {
    CHECK_EQ(packed_bytes<int16_t>(-1), (ByteList{0xFF, 0xFF}));
    CHECK_EQ(packed_bytes<uint16_t>(0x1234), (ByteList{0x34, 0x12}));
    CHECK_EQ(packed_bytes<int32_t>(-2), (ByteList{0xFE, 0xFF, 0xFF, 0xFF}));
    CHECK_EQ(packed_bytes<float>(1.0f), (ByteList{0x00, 0x00, 0x80, 0x3F}));
}

TEST(pack_le_values_keeps_one_entry_per_value_in_order) {
    const uint16_t values[] = {0x1234, 0xABCD, 0x0001};
    PerIdBytes packed = pack_le_values<uint16_t>(values);
    CHECK_EQ(packed.count(), size_t{3});
    CHECK_EQ(bytes_of(packed[0]), (ByteList{0x34, 0x12}));
    CHECK_EQ(bytes_of(packed[1]), (ByteList{0xCD, 0xAB}));
    CHECK_EQ(bytes_of(packed[2]), (ByteList{0x01, 0x00}));
}

// The same two entries read as uint16 and int16 give 0xFFFF and -1, so signedness comes only from
// the requested type.
TEST(unpack_le_values_reads_each_entry_as_its_type) {
    PerIdBytes packed = per_id({{0x34, 0x12}, {0xFF, 0xFF}});
    auto unsigned_values = unpack_le_values<uint16_t>(packed);
    CHECK(unsigned_values.ok());
    if (unsigned_values) {
        CHECK_EQ(unsigned_values.value().size(), size_t{2});
        CHECK_EQ(unsigned_values.value()[0], 0x1234);
        CHECK_EQ(unsigned_values.value()[1], 0xFFFF);
    }
    auto signed_values = unpack_le_values<int16_t>(packed);
    CHECK(signed_values.ok());
    if (signed_values) {
        CHECK_EQ(signed_values.value().size(), size_t{2});
        CHECK_EQ(signed_values.value()[0], 4660);
        CHECK_EQ(signed_values.value()[1], -1);
    }
}

TEST(unpack_le_values_refuses_an_entry_of_the_wrong_width) {
    struct Case {
        PerIdBytes packed;
        int64_t got;
    };
    // The error's a is the expected width, 2 bytes, and b the length actually found, including 0
    // for an empty entry.
    const Case cases[] = {
        {per_id({{0x01}}), 1},
        {per_id({{0x01, 0x02, 0x03}}), 3},
        {per_id({{}}), 0},
        // Good entries before the bad one do not save the call.
        {per_id({{0x34, 0x12}, {0xFF, 0xFF}, {0x01, 0x02, 0x03}}), 3},
    };
    for (const Case& c : cases) {
        auto values = unpack_le_values<uint16_t>(c.packed);
        CHECK(!values.ok());
        if (values) continue;
        CHECK(values.error().kind == ErrorKind::UnexpectedReplyLength);
        CHECK_EQ(values.error().a, 2);
        CHECK_EQ(values.error().b, c.got);
    }
    auto three = unpack_le_values<uint16_t>(per_id({{0x01, 0x02, 0x03}}));
    if (!three) CHECK_EQ(three.error().describe(), std::string("Unexpected reply length: expected 2 bytes, got 3"));
}

// The payloads differ in sign and low bits; they are compared through bit_cast because a NaN float
// compares unequal even to itself.
TEST(float_nan_payloads_pass_bit_for_bit) {
    for (uint32_t bits : {0x7FA12345u, 0xFFC00001u, 0x7FC00000u}) {
        const float values[] = {std::bit_cast<float>(bits)};
        PerIdBytes packed = pack_le_values<float>(values);
        CHECK_EQ(bytes_of(packed[0]), (ByteList{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                                static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)}));
        auto unpacked = unpack_le_values<float>(packed);
        CHECK(unpacked.ok());
        if (unpacked) CHECK_EQ(std::bit_cast<uint32_t>(unpacked.value()[0]), bits);
    }
}
