#include <string>
#include <vector>

#include "check.hpp"
#include "fake_port.hpp"
#include "motorbus/feetech_protocol/feetech.hpp"

using namespace motorbus;
using motorbus::testing::bytes_of;
using motorbus::testing::captured_stdout;
using motorbus::testing::FakePort;

namespace {

using ByteList = std::vector<uint8_t>;

void reply_with(FakePort& port, ByteList reply) {
    port.on_write = [reply](FakePort& p) { p.queue(reply); };
}

}  // namespace

TEST(feetech_read_sends_a_protocol_1_read) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x04, 0x00, 0xD2, 0x07, 0x21});
    auto params = feetech_read(port, 1, 56, 2);
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x04, 0x02, 0x38, 0x02, 0xBE}));
    CHECK(params.ok());
    if (params) CHECK_EQ(bytes_of(params.value()), (ByteList{0xD2, 0x07}));
}

TEST(feetech_read_fails_on_a_reply_from_another_servo) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x02, 0x04, 0x00, 0x20, 0x00, 0xD9});
    auto params = feetech_read(port, 1, 56, 2);
    CHECK(!params.ok());
    if (!params) CHECK(params.error().kind == ErrorKind::ParsingError);
}

TEST(feetech_write_sends_address_and_data) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC});
    const uint8_t data[] = {0x00, 0x08};
    CHECK(feetech_write(port, 1, 42, data).ok());
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x05, 0x03, 0x2A, 0x00, 0x08, 0xC4}));
}

TEST(feetech_sync_read_returns_replies_in_id_order) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x04, 0x00, 0x10, 0x00, 0xEA, 0xFF, 0xFF, 0x02, 0x04, 0x00, 0x20, 0x00, 0xD9});
    const uint8_t ids[] = {1, 2};
    auto read = feetech_sync_read(port, ids, 56, 2);
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0xFE, 0x06, 0x82, 0x38, 0x02, 0x01, 0x02, 0x3C}));
    CHECK(read.ok());
    if (!read) return;
    CHECK_EQ(read.value().count(), size_t{2});
    CHECK_EQ(bytes_of(read.value()[0]), (ByteList{0x10, 0x00}));
    CHECK_EQ(bytes_of(read.value()[1]), (ByteList{0x20, 0x00}));
}

TEST(feetech_sync_write_broadcasts_and_checks_its_shape_first) {
    FakePort port;
    const uint8_t ids[] = {1, 2};
    PerIdBytes data;
    data.add(ByteList{0x10, 0x00});
    data.add(ByteList{0x20, 0x00});
    CHECK(feetech_sync_write(port, ids, 30, data).ok());
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0xFE, 0x0A, 0x83, 0x1E, 0x02, 0x01, 0x10, 0x00, 0x02, 0x20, 0x00, 0x21}));

    FakePort untouched;
    data.add(ByteList{0x30});
    const uint8_t three_ids[] = {1, 2, 3};
    auto written = feetech_sync_write(untouched, three_ids, 30, data);
    CHECK(!written.ok());
    if (!written) CHECK(written.error().kind == ErrorKind::SyncEntryLengthMismatch);
    CHECK_EQ(untouched.waiting_calls, 0);
    CHECK(untouched.written.empty());
}

TEST(feetech_ping_is_true_only_on_a_valid_reply) {
    struct Case {
        ByteList reply;
        bool answered;
    };
    const Case cases[] = {
        {{0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC}, true},
        // Error bits do not make a reply invalid.
        {{0xFF, 0xFF, 0x01, 0x02, 0xFF, 0xFD}, true},
        {{}, false},
        {{0xFF, 0xFF, 0x01, 0x02, 0x00, 0x00}, false},
        {{0xFF, 0xFF, 0x02, 0x02, 0x00, 0xFB}, false},
    };
    for (const Case& c : cases) {
        FakePort port;
        reply_with(port, c.reply);
        Result<bool> answered = false;
        (void)captured_stdout([&] { answered = feetech_ping(port, 1); });
        CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x02, 0x01, 0xFB}));
        CHECK(answered.ok());
        if (answered) CHECK_EQ(answered.value(), c.answered);
    }
}

TEST(feetech_factory_reset_sends_a_bare_reset) {
    FakePort port;
    reply_with(port, {0xFF, 0xFF, 0x01, 0x02, 0x00, 0xFC});
    CHECK(feetech_factory_reset(port, 1).ok());
    CHECK_EQ(port.written, (ByteList{0xFF, 0xFF, 0x01, 0x02, 0x06, 0xF6}));
}
