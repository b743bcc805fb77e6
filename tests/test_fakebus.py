"""Self-tests of the fake servo bus, driven by hand from the pty slave side."""

import os
import select
import threading
import time

import pytest

from fakebus import (
    BROADCAST_ID,
    PING,
    READ,
    SYNC_READ,
    WRITE,
    BadChecksum,
    Delay,
    Echo,
    ErrorByte,
    Extra,
    FakeBus,
    Motion,
    PacketSplitter,
    Params,
    Raw,
    Silent,
    Truncate,
    WrongId,
    crc16,
    instruction_packet,
    status_packet,
    stuff,
    unstuff,
)

hx = bytes.fromhex

V2_PING_1 = hx("FF FF FD 00 01 03 00 01 19 4E")
V2_READ_1_ADDR_132_LEN_4 = hx("FF FF FD 00 01 07 00 02 84 00 04 00 1D 15")
V2_STATUS_1_A6000000 = hx("FF FF FD 00 01 08 00 55 00 A6 00 00 00 8C C0")
V2_EMPTY_STATUS_1 = hx("FF FF FD 00 01 04 00 55 00 A1 0C")
V1_PING_1 = hx("FF FF 01 02 01 FB")
V1_EMPTY_STATUS_1 = hx("FF FF 01 02 00 FC")


class Port:
    """The module's end of the bus, driven by hand."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)

    def close(self):
        os.close(self.fd)

    def send(self, data):
        os.write(self.fd, data)

    def read_for(self, seconds):
        """Everything that arrives within `seconds`."""
        data = b""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            if select.select([self.fd], [], [], left)[0]:
                data += os.read(self.fd, 4096)
        return data

    def read_reply(self, first_byte_timeout=2.0, quiet=0.1):
        """Wait for a reply to start, then take bytes until the line goes quiet."""
        if not select.select([self.fd], [], [], first_byte_timeout)[0]:
            return b""
        data = b""
        while select.select([self.fd], [], [], quiet)[0]:
            data += os.read(self.fd, 4096)
        return data

    def exchange(self, packet):
        self.send(packet)
        return self.read_reply()


@pytest.fixture
def connect():
    ports = []

    def open_port(bus):
        ports.append(Port(bus.path))
        return ports[-1]

    yield open_port
    for port in ports:
        port.close()


# --- wire format -------------------------------------------------------------


@pytest.mark.parametrize(
    "built, expected",
    [
        (instruction_packet("v1", 1, PING), V1_PING_1),
        (instruction_packet("v1", 1, READ, bytes([43, 1])), hx("FF FF 01 04 02 2B 01 CC")),
        (status_packet("v1", 1, 0, hx("20")), hx("FF FF 01 03 00 20 DB")),
        (status_packet("v1", 1), V1_EMPTY_STATUS_1),
        (instruction_packet("v2", 1, PING), V2_PING_1),
        (instruction_packet("v2", 1, READ, hx("84 00 04 00")), V2_READ_1_ADDR_132_LEN_4),
        (instruction_packet("v2", 1, WRITE, hx("40 00 01")), hx("FF FF FD 00 01 06 00 03 40 00 01 DB 66")),
        (status_packet("v2", 1, 0, hx("A6 00 00 00")), V2_STATUS_1_A6000000),
    ],
)
def test_packets_match_manual_examples(built, expected):
    assert built == expected


def test_crc16_check_value():
    assert crc16(b"123456789") == 0xFEE8


@pytest.mark.parametrize(
    "raw, stuffed",
    [
        (hx("01 FF FD 02"), hx("01 FF FD 02")),
        (hx("FF FF FD"), hx("FF FF FD FD")),
        (hx("FF FF FD FD"), hx("FF FF FD FD FD")),
        (hx("FF FF FF FD 00"), hx("FF FF FF FD FD 00")),
        (hx("FF FF FD FF FF FD"), hx("FF FF FD FD FF FF FD FD")),
        # The inserted FD does not start a new run with what follows.
        (hx("FF FF FD FF FD"), hx("FF FF FD FD FF FD")),
    ],
)
def test_stuffing_round_trip(raw, stuffed):
    assert stuff(raw) == stuffed
    assert unstuff(stuffed) == raw


@pytest.mark.parametrize(
    "protocol, chunks, expected",
    [
        ("v1", [hx("00 12 FF FF 01 02 01 FB")], [V1_PING_1]),
        ("v1", [hx("FF FF FF 03 02 01 F9")], [hx("FF FF 03 02 01 F9")]),
        ("v1", [hx("FF"), hx("FF 01"), hx("02 01"), hx("FB")], [V1_PING_1]),
        ("v1", [V1_PING_1 + V1_PING_1], [V1_PING_1, V1_PING_1]),
        ("v2", [hx("FF FF FD 00 01 02 00"), V2_PING_1], [V2_PING_1]),
        ("v2", [V2_PING_1[:5], V2_PING_1[5:]], [V2_PING_1]),
        ("v2", [hx("FF FF") + V2_PING_1 + hx("FF")], [V2_PING_1]),
    ],
    ids=["garbage-first", "extra-FF", "in-pieces", "back-to-back", "v2-length-too-small",
         "v2-in-pieces", "v2-stray-FF"],
)
def test_splitter(protocol, chunks, expected):
    splitter = PacketSplitter(protocol)
    packets = [packet for chunk in chunks for packet in splitter.feed(chunk)]
    assert packets == expected


# --- answers -----------------------------------------------------------------


def test_v2_ping_reply_carries_model_and_firmware(bus_v2, connect):
    bus_v2.add_servo(1, model_number=0x0406, firmware=0x26)
    reply = connect(bus_v2).exchange(V2_PING_1)
    assert reply == hx("FF FF FD 00 01 07 00 55 00 06 04 26 65 5D")


@pytest.mark.parametrize("protocol", ["v1", "feetech"])
def test_v1_ping_reply_is_empty(request, connect, protocol):
    bus = request.getfixturevalue(f"bus_{protocol}")
    bus.add_servo(1, model_number=0x0406, firmware=0x26)
    assert connect(bus).exchange(V1_PING_1) == V1_EMPTY_STATUS_1


def test_v2_read_replies_with_memory(bus_v2, connect):
    bus_v2.add_servo(1).set(132, hx("A6 00 00 00"))
    assert connect(bus_v2).exchange(V2_READ_1_ADDR_132_LEN_4) == V2_STATUS_1_A6000000


def test_v2_write_updates_memory_then_replies(bus_v2, connect):
    servo = bus_v2.add_servo(1)
    reply = connect(bus_v2).exchange(hx("FF FF FD 00 01 06 00 03 40 00 01 DB 66"))
    assert reply == V2_EMPTY_STATUS_1
    assert servo.get(63, 3) == hx("00 01 00")


@pytest.mark.parametrize("protocol", ["v1", "feetech"])
def test_v1_read_and_write(request, connect, protocol):
    bus = request.getfixturevalue(f"bus_{protocol}")
    servo = bus.add_servo(1)
    servo.set(43, hx("20"))
    port = connect(bus)
    assert port.exchange(hx("FF FF 01 04 02 2B 01 CC")) == hx("FF FF 01 03 00 20 DB")
    assert port.exchange(hx("FF FF 01 04 03 19 01 DD")) == V1_EMPTY_STATUS_1
    assert servo.get(25, 1) == hx("01")


@pytest.mark.parametrize(
    "protocol, packet, reply, option",
    [
        ("v2", hx("FF FF FD 00 01 04 00 06 01 A1 E6"), V2_EMPTY_STATUS_1, 0x01),
        ("v1", hx("FF FF 01 02 06 F6"), V1_EMPTY_STATUS_1, None),
        ("feetech", hx("FF FF 01 02 06 F6"), V1_EMPTY_STATUS_1, None),
    ],
)
def test_factory_reset_records_option(request, connect, protocol, packet, reply, option):
    bus = request.getfixturevalue(f"bus_{protocol}")
    servo = bus.add_servo(1)
    assert connect(bus).exchange(packet) == reply
    assert servo.factory_resets == [option]


@pytest.mark.parametrize(
    "protocol, packet, reply",
    [
        ("v2", hx("FF FF FD 00 01 03 00 08 2F 4E"), V2_EMPTY_STATUS_1),
        ("v1", hx("FF FF 01 02 08 F4"), V1_EMPTY_STATUS_1),
    ],
)
def test_reboot_counts(request, connect, protocol, packet, reply):
    bus = request.getfixturevalue(f"bus_{protocol}")
    servo = bus.add_servo(1)
    port = connect(bus)
    assert port.exchange(packet) == reply
    assert port.exchange(packet) == reply
    assert servo.rebooted == 2


@pytest.mark.parametrize(
    "protocol, packet",
    [
        ("v2", hx("FF FF FD 00 07 03 00 01 19 36")),  # ping of an absent id
        ("v1", hx("FF FF 07 02 01 F5")),
        ("v2", hx("FF FF FD 00 01 03 00 01 19 4F")),  # bad CRC
        ("v1", hx("FF FF 01 02 01 FA")),  # bad checksum
        ("feetech", hx("FF FF 01 02 01 FA")),
    ],
)
def test_unanswered_packets_are_still_recorded(request, connect, protocol, packet):
    bus = request.getfixturevalue(f"bus_{protocol}")
    bus.add_servo(1)
    port = connect(bus)
    port.send(packet)
    assert bus.wait_for_packets(1) == [packet]
    assert port.read_for(0.2) == b""


def test_bad_checksum_is_rejected_with_reason(bus_v1, connect):
    bus_v1.add_servo(1)
    connect(bus_v1).send(hx("FF FF 01 02 01 FA"))
    bus_v1.wait_for_packets(1)
    assert bus_v1.rejected == [(hx("FF FF 01 02 01 FA"), "bad checksum")]


@pytest.mark.parametrize(
    "protocol, request_packet, replies",
    [
        (
            "v1",
            hx("FF FF FE 07 82 24 02 03 09 01 45"),
            [hx("FF FF 03 04 00 33 03 C2"), hx("FF FF 01 04 00 11 01 E8")],
        ),
        (
            "v2",
            hx("FF FF FD 00 FE 0A 00 82 84 00 02 00 03 09 01 1D D7"),
            [hx("FF FF FD 00 03 06 00 55 00 33 03 EF F3"), hx("FF FF FD 00 01 06 00 55 00 11 01 C3 3D")],
        ),
    ],
)
def test_sync_read_answers_in_list_order_skipping_absent(request, connect, protocol, request_packet, replies):
    """Servos 3, 9 (absent) and 1 are asked, in that order, for 2 bytes each."""
    bus = request.getfixturevalue(f"bus_{protocol}")
    addr = 36 if protocol == "v1" else 132
    bus.add_servo(1).set(addr, hx("11 01"))
    bus.add_servo(3).set(addr, hx("33 03"))
    assert connect(bus).exchange(request_packet) == b"".join(replies)


@pytest.mark.parametrize(
    "protocol, packet, addr",
    [
        ("v1", hx("FF FF FE 0D 83 1E 02 01 00 02 09 AA AA 03 FF 03 EC"), 30),
        ("v2", hx("FF FF FD 00 FE 10 00 83 74 00 02 00 01 00 02 09 AA AA 03 FF 03 58 05"), 116),
    ],
)
def test_sync_write_updates_each_servo_without_reply(request, connect, protocol, packet, addr):
    """Servo 1 gets 00 02, absent servo 9 gets AA AA, servo 3 gets FF 03."""
    bus = request.getfixturevalue(f"bus_{protocol}")
    one, three = bus.add_servo(1), bus.add_servo(3)
    port = connect(bus)
    port.send(packet)
    bus.wait_for_packets(1)
    assert port.read_for(0.2) == b""
    assert one.get(addr, 2) == hx("00 02")
    assert three.get(addr, 2) == hx("FF 03")
    assert bus.rejected == []


def test_broadcast_ping_answered_lowest_id_first(bus_v2, connect):
    bus_v2.add_servo(5, model_number=0x0406, firmware=0x26)
    bus_v2.add_servo(2, model_number=0x04B0, firmware=0x2D)
    reply = connect(bus_v2).exchange(hx("FF FF FD 00 FE 03 00 01 31 42"))
    assert reply == (hx("FF FF FD 00 02 07 00 55 00 B0 04 2D ED 64")
                     + hx("FF FF FD 00 05 07 00 55 00 06 04 26 7D 1D"))


def test_servo_error_byte_goes_into_every_status(bus_v1, connect):
    bus_v1.add_servo(1).error_byte = 0x20
    port = connect(bus_v1)
    assert port.exchange(V1_PING_1) == hx("FF FF 01 02 20 DC")
    assert port.exchange(hx("FF FF 01 04 02 2B 01 CC")) == hx("FF FF 01 03 20 00 DB")


# --- byte stuffing on the bus ------------------------------------------------


def test_v2_write_arrives_unstuffed_in_memory(bus_v2, connect):
    servo = bus_v2.add_servo(1)
    on_wire = hx("FF FF FD 00 01 0A 00 03 40 00 FF FF FD FD 07 73 D0")
    assert connect(bus_v2).exchange(on_wire) == V2_EMPTY_STATUS_1
    assert bus_v2.packets == [on_wire]
    assert servo.get(64, 5) == hx("FF FF FD 07 00")


def test_v2_read_reply_is_stuffed(bus_v2, connect):
    bus_v2.add_servo(1).set(64, hx("FF FF FD 07"))
    reply = connect(bus_v2).exchange(hx("FF FF FD 00 01 07 00 02 40 00 04 00 3C C5"))
    assert reply == hx("FF FF FD 00 01 09 00 55 00 FF FF FD FD 07 C9 1C")


# --- scripted misbehaviour ---------------------------------------------------


@pytest.mark.parametrize(
    "behaviour, expected",
    [
        (Silent(), b""),
        (BadChecksum(), hx("FF FF FD 00 01 08 00 55 00 A6 00 00 00 8C 3F")),
        (WrongId(2), hx("FF FF FD 00 02 08 00 55 00 A6 00 00 00 2C CA")),
        (Truncate(5), hx("FF FF FD 00 01")),
        (Params(hx("01 02")), hx("FF FF FD 00 01 06 00 55 00 01 02 CA DD")),
        (ErrorByte(0x80), hx("FF FF FD 00 01 08 00 55 80 A6 00 00 00 8F 7C")),
        (Raw(hx("DE AD")), hx("DE AD")),
        (Echo(), V2_READ_1_ADDR_132_LEN_4),
        (Extra(hx("00 FF")), V2_STATUS_1_A6000000 + hx("00 FF")),
    ],
    ids=repr,
)
def test_misbehaviour(bus_v2, connect, behaviour, expected):
    bus_v2.add_servo(1).set(132, hx("A6 00 00 00"))
    bus_v2.script(1, behaviour)
    port = connect(bus_v2)
    port.send(V2_READ_1_ADDR_132_LEN_4)
    assert port.read_for(0.3) == expected
    assert port.exchange(V2_READ_1_ADDR_132_LEN_4) == V2_STATUS_1_A6000000


def test_behaviours_are_consumed_one_per_reply_in_order(bus_v1, connect):
    bus_v1.add_servo(1)
    bus_v1.script(1, Silent(), ErrorByte(0x04))
    port = connect(bus_v1)
    port.send(V1_PING_1)
    assert port.read_for(0.2) == b""
    assert port.exchange(V1_PING_1) == hx("FF FF 01 02 04 F8")
    assert port.exchange(V1_PING_1) == V1_EMPTY_STATUS_1


def test_behaviour_belongs_to_its_servo_in_sync_read(bus_v2, connect):
    bus_v2.add_servo(1).set(132, hx("11 01"))
    bus_v2.add_servo(3).set(132, hx("33 03"))
    bus_v2.script(3, Silent())
    reply = connect(bus_v2).exchange(hx("FF FF FD 00 FE 0A 00 82 84 00 02 00 03 09 01 1D D7"))
    assert reply == hx("FF FF FD 00 01 06 00 55 00 11 01 C3 3D")


@pytest.mark.parametrize(
    "behaviour, expected",
    [
        (Delay(0.4), V2_EMPTY_STATUS_1),
        (Delay(0.4, WrongId(2)), status_packet("v2", 2)),
    ],
    ids=repr,
)
def test_delay_holds_back_the_reply(bus_v2, connect, behaviour, expected):
    bus_v2.add_servo(1)
    bus_v2.script(1, behaviour)
    port = connect(bus_v2)
    port.send(hx("FF FF FD 00 01 03 00 08 2F 4E"))
    assert port.read_for(0.2) == b""
    assert port.read_reply() == expected


def test_script_needs_a_present_servo(bus_v2):
    with pytest.raises(KeyError):
        bus_v2.script(4, Silent())


# --- simulated motion --------------------------------------------------------

# The XL330's goal (116) and present (132) positions, both i32.
FOLLOWS_GOAL = Motion(goal_addr=116, present_addr=132, width=4, step=100)


def position(value):
    return value.to_bytes(4, "little", signed=True)


def servo_at(bus, servo_id, present, goal, motion=FOLLOWS_GOAL):
    servo = bus.add_servo(servo_id)
    servo.set(132, position(present))
    servo.set(116, position(goal))
    servo.motion = motion
    return servo


@pytest.mark.parametrize(
    "present, goal, seen",
    [
        (2048, 2300, [2148, 2248, 2300, 2300]),  # stops on the goal, not past it
        (50, -120, [-50, -120]),  # down through zero, signed
    ],
)
def test_motion_moves_present_a_step_toward_goal_per_read(bus_v2, connect, present, goal, seen):
    servo_at(bus_v2, 1, present, goal)
    port = connect(bus_v2)
    replies = [port.exchange(V2_READ_1_ADDR_132_LEN_4) for _ in seen]
    assert replies == [status_packet("v2", 1, 0, position(value)) for value in seen]


def test_motion_follows_only_reads_that_cover_present_position(bus_v2, connect):
    moving = servo_at(bus_v2, 1, 0, 500)
    still = servo_at(bus_v2, 3, 0, 500, motion=None)
    port = connect(bus_v2)
    port.exchange(instruction_packet("v2", 1, READ, hx("74 00 04 00")))  # the goal position
    assert moving.get(132, 4) == position(0)
    # A sync read of the present position's last two bytes still counts as reading it.
    port.exchange(instruction_packet("v2", BROADCAST_ID, SYNC_READ, hx("86 00 02 00 01 03")))
    assert (moving.get(132, 4), still.get(132, 4)) == (position(100), position(0))


# --- unsolicited output ------------------------------------------------------


def test_inject_reaches_the_module_and_is_not_recorded(bus_v2, connect):
    port = connect(bus_v2)
    bus_v2.inject(hx("DE AD BE EF"))
    assert port.read_for(0.2) == hx("DE AD BE EF")
    assert bus_v2.received == b""
    assert bus_v2.packets == []


def test_stream_keeps_talking_until_its_time_is_up(bus_v2, connect):
    port = connect(bus_v2)
    talker = bus_v2.stream(0.3, chunk=hx("55"), interval_s=0.01)
    heard = port.read_for(0.15)
    talker.join(timeout=2.0)
    heard += port.read_for(0.05)
    assert not talker.running
    assert len(heard) > 1 and set(heard) == {0x55}
    assert port.read_for(0.1) == b""


def test_flood_makes_up_every_read_at_once_and_its_stop_throws_the_rest_away(bus_v2, connect):
    port = connect(bus_v2)
    flood = bus_v2.flood()
    try:
        for _ in range(4):
            assert set(os.read(port.fd, 4096)) == {0x55}
            # More is waiting within a millisecond of each read.
            assert select.select([port.fd], [], [], 0.001)[0]
    finally:
        flood.stop()
    assert port.read_for(0.05) == b""


# --- recordings and lifetime ---------------------------------------------------


def test_received_keeps_every_byte_and_clear_forgets(bus_v1, connect):
    bus_v1.add_servo(1)
    port = connect(bus_v1)
    assert port.exchange(hx("00 12") + V1_PING_1) == V1_EMPTY_STATUS_1
    assert bus_v1.received == hx("00 12") + V1_PING_1
    assert bus_v1.packets == [V1_PING_1]
    assert bus_v1.sent == V1_EMPTY_STATUS_1
    bus_v1.clear()
    assert (bus_v1.received, bus_v1.packets, bus_v1.sent) == (b"", [], b"")


def test_wait_for_packets_times_out_with_assertion(bus_v2, connect):
    connect(bus_v2).send(V2_PING_1)
    with pytest.raises(AssertionError, match="expected 2 packets"):
        bus_v2.wait_for_packets(2, timeout=0.2)


def test_wait_quiet_waits_for_a_delayed_reply(bus_v2, connect):
    bus_v2.add_servo(1)
    bus_v2.script(1, Delay(0.3))
    port = connect(bus_v2)
    port.send(V2_PING_1)
    bus_v2.wait_for_packets(1)
    bus_v2.wait_quiet()
    assert port.read_for(0.05) == status_packet("v2", 1, 0, hx("00 00 00"))


def test_stalled_partial_packet_is_given_up(connect):
    with FakeBus("v2", frame_timeout=0.05) as bus:
        bus.add_servo(1)
        port = connect(bus)
        port.send(V2_READ_1_ADDR_132_LEN_4[:8])
        time.sleep(0.3)
        assert port.exchange(V2_PING_1) == status_packet("v2", 1, 0, hx("00 00 00"))


def open_terminals():
    """This process's descriptors on pseudo-terminals (other descriptors may come
    and go with the test runner's own threads)."""
    terminals = set()
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{fd}")
        except OSError:
            continue
        if target == "/dev/ptmx" or target.startswith("/dev/pts/"):
            terminals.add((fd, target))
    return terminals


def test_close_is_idempotent_and_releases_everything():
    terminals_before = open_terminals()
    threads_before = set(threading.enumerate())
    bus = FakeBus("v1")
    bus.stream(5.0)
    bus.close()
    bus.close()
    assert open_terminals() == terminals_before
    assert not [t for t in set(threading.enumerate()) - threads_before if t.name.startswith("FakeBus")]
