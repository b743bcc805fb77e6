"""Xl330PyController raw-data methods on a fake Protocol 2.0 bus: byte stuffing
and the length limit of an instruction.

What the XL330 shares with the other Protocol 2.0 servos (ping, reboot,
factory_reset and the worked raw-data packets) is in test_protocol2_classes.py.
"""

import pytest

from dynamixel_servos import BROADCAST, XL330, h
from fakebus import SYNC_WRITE, WRITE, instruction_packet
from servo_helpers import assert_nothing_sent, wire


@pytest.fixture
def Controller():
    return XL330


# The fake servo takes a while to check a 64 KiB packet, longer still under a sanitizer.
@pytest.fixture
def patient_rig(bus_v2):
    servos = {servo_id: bus_v2.add_servo(servo_id) for servo_id in (1, 2, 3)}
    yield bus_v2, XL330(bus_v2.path, 1_000_000, 2.0), servos


# --- byte stuffing -------------------------------------------------------------


def test_write_raw_data_stuffs_the_header_sequence_and_the_servo_gets_the_original(rig):
    bus, controller, servos = rig
    controller.write_raw_data(1, 64, [0xFF, 0xFF, 0xFD, 0x01])
    assert wire(bus) == [h("FF FF FD 00 01 0A 00 03 40 00 FF FF FD FD 01 67 D0")]
    assert servos[1].get(64, 4) == h("FF FF FD 01")


@pytest.mark.parametrize(
    "data",
    ["FF FF FF FD", "FF FF FD FF FF FD", "FF FF FD FD", "FD FF FF FD 00", "FF FF FD FF FF"],
)
def test_write_raw_data_stuffs_every_header_sequence(rig, data):
    bus, controller, servos = rig
    controller.write_raw_data(1, 64, list(h(data)))
    assert wire(bus) == [instruction_packet("v2", 1, WRITE, h("40 00") + h(data))]
    assert servos[1].get(64, len(h(data))) == h(data)


def test_sync_write_raw_data_stuffs_a_sequence_that_spans_two_servo_entries(rig):
    bus, controller, servos = rig
    far = bus.add_servo(0xFD)
    # servo 1's bytes end in FF FF and the next entry's id is FD
    controller.sync_write_raw_data([1, 0xFD], 64, [[0xFF, 0xFF], [0x12, 0x34]])

    assert wire(bus) == [
        instruction_packet("v2", BROADCAST, SYNC_WRITE, h("40 00 02 00 01 FF FF FD 12 34"))
    ]
    assert servos[1].get(64, 2) == h("FF FF")
    assert far.get(64, 2) == h("12 34")


@pytest.mark.parametrize("memory", ["FF FF FD 07", "FF FF FD FF FF FD", "00 FF FF FD"])
def test_raw_reads_remove_the_stuffing_from_replies(rig, memory):
    bus, controller, servos = rig
    servos[1].set(100, h(memory))
    servos[2].set(100, h(memory)[::-1])
    length = len(h(memory))

    assert controller.read_raw_data(1, 100, length) == list(h(memory))
    assert controller.sync_read_raw_data([1, 2], 100, length) == [h(memory), h(memory)[::-1]]
    assert h("FF FF FD FD") in bus.sent


def test_raw_read_unstuffs_a_sequence_that_starts_in_the_error_byte(rig):
    bus, controller, servos = rig
    servos[1].error_byte = 0xFF
    servos[1].set(100, h("FF FD 01"))
    assert controller.read_raw_data(1, 100, 3) == [0xFF, 0xFD, 0x01]
    assert h("55 FF FF FD FD 01") in bus.sent


# --- instructions too long for the protocol ------------------------------------


def test_write_raw_data_fills_the_protocol_length_limit_but_no_further(patient_rig):
    bus, controller, servos = patient_rig
    big = bus.add_servo(7, memory_size=70_000)
    # 2 address bytes plus the data: at most 65532 parameter bytes
    with pytest.raises(ValueError):
        controller.write_raw_data(7, 64, [0x5A] * 65531)
    assert_nothing_sent(bus)

    controller.write_raw_data(7, 64, [0x5A] * 65530)
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert big.get(64, 65530) == bytes([0x5A]) * 65530


def test_write_raw_data_counts_stuffed_bytes_against_the_length_limit(patient_rig):
    bus, controller, servos = patient_rig
    big = bus.add_servo(7, memory_size=70_000)
    runs = list(h("FF FF FD")) * 16382  # each run gains one stuffing byte on the wire
    # 2 + 49149 + 16382 = 65533 parameter bytes once stuffed
    with pytest.raises(ValueError):
        controller.write_raw_data(7, 64, runs + [0xFF, 0xFF, 0x00])
    assert_nothing_sent(bus)

    # 2 + 49148 + 16382 = 65532
    controller.write_raw_data(7, 64, runs + [0xFF, 0xFF])
    (packet,) = wire(bus)
    assert packet[5:7] == h("FF FF")
    assert big.get(64, len(runs) + 2) == bytes(runs + [0xFF, 0xFF])


@pytest.mark.parametrize(
    "call",
    [
        lambda c: c.sync_write_raw_data([1], 0, [[0] * 65528]),
        # 4 + 1 + 49146 = 49151 bytes as given, 65533 once each run is stuffed
        lambda c: c.sync_write_raw_data([1], 0, [list(h("FF FF FD")) * 16382]),
        lambda c: c.sync_read_raw_data([1] * 65529, 0, 1),
    ],
    ids=["sync-write", "sync-write-stuffed", "sync-read"],
)
def test_sync_raw_instructions_too_long_for_the_protocol_are_refused(rig, call):
    bus, controller, servos = rig
    with pytest.raises(ValueError):
        call(controller)
    assert_nothing_sent(bus)


def test_sync_write_raw_data_at_the_length_limit_is_sent(rig):
    bus, controller, servos = rig
    # 4 bytes of address and length, 1 id, 65527 data bytes: 65532
    controller.sync_write_raw_data([1], 0, [[0] * 65527])
    (packet,) = wire(bus)
    assert packet == instruction_packet("v2", BROADCAST, SYNC_WRITE, h("00 00 F7 FF 01") + bytes(65527))
