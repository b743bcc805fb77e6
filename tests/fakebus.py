"""A fake servo bus on a pseudo-terminal: the test peer for motorbus.

The module under test opens `FakeBus.path` as its serial port. A reader thread
splits what it sends into instruction packets, records them, and answers as
the simulated servos would. Replies can be scripted to misbehave, one reply at
a time, and unsolicited bytes can be pushed at the module. A servo given a
`Motion` moves its present position toward its goal as it is read.

Protocols: "v1" (Dynamixel Protocol 1.0), "feetech" (same frame as v1) and
"v2" (Dynamixel Protocol 2.0, with CRC-16 and byte stuffing).
"""

from __future__ import annotations

import fcntl
import os
import select
import struct
import termios
import threading
import time
import tty
from collections import deque
from dataclasses import dataclass, field
from typing import Callable

BROADCAST_ID = 0xFE

PING = 0x01
READ = 0x02
WRITE = 0x03
FACTORY_RESET = 0x06
REBOOT = 0x08
SYNC_READ = 0x82
SYNC_WRITE = 0x83
STATUS = 0x55  # instruction byte of every Protocol 2.0 status packet

V1_HEADER = bytes.fromhex("FF FF")
V2_HEADER = bytes.fromhex("FF FF FD 00")
STUFF_RUN = bytes.fromhex("FF FF FD")

_POLL_INTERVAL_S = 0.02

# The controller timeout tests use: long enough that the peer thread answers in
# time on a loaded machine; a test that expects silence waits it out.
REPLY_TIMEOUT = 0.5


# --- checksums and byte stuffing -------------------------------------------


def checksum_v1(body: bytes) -> int:
    """Checksum of a v1/Feetech packet; `body` runs from the id to the last param."""
    return ~sum(body) & 0xFF


def _crc16_table() -> list[int]:
    table = []
    for byte in range(256):
        crc = byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else crc << 1
        table.append(crc & 0xFFFF)
    return table


_CRC16_TABLE = _crc16_table()


def crc16(data: bytes) -> int:
    """CRC-16/BUYPASS (poly 0x8005, init 0, MSB first), as used by Protocol 2.0."""
    crc = 0
    for byte in data:
        crc = ((crc << 8) & 0xFFFF) ^ _CRC16_TABLE[(crc >> 8) ^ byte]
    return crc


def stuff(data: bytes) -> bytes:
    """Insert FD after every FF FF FD run; matching restarts after each insert."""
    out = bytearray()
    tail = b""
    for byte in data:
        out.append(byte)
        tail = (tail + bytes([byte]))[-3:]
        if tail == STUFF_RUN:
            out.append(0xFD)
            tail = b""
    return bytes(out)


def unstuff(data: bytes) -> bytes:
    """Drop the FD that follows each FF FF FD run (the inverse of `stuff`)."""
    out = bytearray()
    tail = b""
    i = 0
    while i < len(data):
        out.append(data[i])
        tail = (tail + data[i : i + 1])[-3:]
        if tail == STUFF_RUN and data[i + 1 : i + 2] == b"\xfd":
            i += 1
            tail = b""
        i += 1
    return bytes(out)


# --- framing -----------------------------------------------------------------


class MalformedPacket(ValueError):
    """A packet whose checksum is fine but whose parameters make no sense."""


@dataclass(frozen=True)
class Instruction:
    id: int
    instruction: int
    params: bytes  # unstuffed
    packet: bytes  # as received


class _V1Codec:
    """Protocol 1.0 / Feetech: one-byte addresses and lengths, additive checksum."""

    header = V1_HEADER
    field_size = 1  # size of an address, a read length or a sync data length

    def frame_size(self, buf: bytes) -> int | None:
        """Total size of the packet starting at buf[0], None if more bytes are
        needed, 0 if buf[0] cannot start a packet."""
        if len(buf) < 4:
            return None
        packet_id, length = buf[2], buf[3]
        if packet_id == 0xFF or length < 2:
            return 0
        return 4 + length

    def decode(self, packet: bytes) -> Instruction | None:
        if checksum_v1(packet[2:-1]) != packet[-1]:
            return None
        return Instruction(packet[2], packet[4], bytes(packet[5:-1]), bytes(packet))

    def _frame(self, packet_id: int, first: int, params: bytes) -> bytes:
        body = bytes([packet_id, len(params) + 2, first]) + params
        return self.header + body + bytes([checksum_v1(body)])

    def instruction_packet(self, packet_id: int, instruction: int, params: bytes) -> bytes:
        return self._frame(packet_id, instruction, params)

    def status_packet(self, packet_id: int, error: int, params: bytes) -> bytes:
        return self._frame(packet_id, error, params)

    def ping_params(self, model_number: int, firmware: int) -> bytes:
        return b""

    def encode_field(self, value: int) -> bytes:
        return value.to_bytes(self.field_size, "little")

    def fields(self, params: bytes, count: int) -> list[int]:
        size = self.field_size
        if len(params) < size * count:
            raise MalformedPacket(f"expected {count} fields, got params {params.hex(' ')}")
        return [int.from_bytes(params[i * size : (i + 1) * size], "little") for i in range(count)]


class _V2Codec(_V1Codec):
    """Protocol 2.0: two-byte fields, CRC-16, stuffed parameters."""

    header = V2_HEADER
    field_size = 2

    def frame_size(self, buf: bytes) -> int | None:
        if len(buf) < 7:
            return None
        length = int.from_bytes(buf[5:7], "little")
        if length < 3:
            return 0
        return 7 + length

    def decode(self, packet: bytes) -> Instruction | None:
        if crc16(packet[:-2]) != int.from_bytes(packet[-2:], "little"):
            return None
        return Instruction(packet[4], packet[7], unstuff(packet[8:-2]), bytes(packet))

    def _frame(self, packet_id: int, stuffed_payload: bytes) -> bytes:
        length = len(stuffed_payload) + 2  # + CRC
        head = self.header + bytes([packet_id]) + length.to_bytes(2, "little")
        body = head + stuffed_payload
        return body + crc16(body).to_bytes(2, "little")

    def instruction_packet(self, packet_id: int, instruction: int, params: bytes) -> bytes:
        return self._frame(packet_id, bytes([instruction]) + stuff(params))

    def status_packet(self, packet_id: int, error: int, params: bytes) -> bytes:
        return self._frame(packet_id, bytes([STATUS]) + stuff(bytes([error]) + params))

    def ping_params(self, model_number: int, firmware: int) -> bytes:
        return model_number.to_bytes(2, "little") + bytes([firmware])


_CODECS = {"v1": _V1Codec(), "feetech": _V1Codec(), "v2": _V2Codec()}


def _codec(protocol: str) -> _V1Codec:
    try:
        return _CODECS[protocol]
    except KeyError:
        raise ValueError(f"unknown protocol {protocol!r}; use one of {sorted(_CODECS)}") from None


def instruction_packet(protocol: str, packet_id: int, instruction: int, params: bytes = b"") -> bytes:
    """An instruction packet as the module should put it on the wire."""
    return _codec(protocol).instruction_packet(packet_id, instruction, params)


def status_packet(protocol: str, packet_id: int, error: int = 0, params: bytes = b"") -> bytes:
    """A status packet as a servo puts it on the wire."""
    return _codec(protocol).status_packet(packet_id, error, params)


class PacketSplitter:
    """Cuts a byte stream into packets that start with the protocol's header.

    Bytes that cannot start a packet are dropped. Checksums are not checked.
    """

    def __init__(self, protocol: str):
        self._codec = _codec(protocol)
        self.pending = bytearray()

    def feed(self, data: bytes) -> list[bytes]:
        self.pending += data
        return self._extract()

    def resync(self) -> list[bytes]:
        """Give up on a stalled partial packet and look for packets after its start."""
        packets = []
        while self.pending:
            del self.pending[:1]
            packets += self._extract()
        return packets

    def _extract(self) -> list[bytes]:
        packets = []
        header = self._codec.header
        while True:
            start = self.pending.find(header)
            if start < 0:
                del self.pending[: len(self.pending) - self._partial_header_length()]
                return packets
            del self.pending[:start]
            size = self._codec.frame_size(self.pending)
            if size == 0:
                del self.pending[:1]
                continue
            if size is None or len(self.pending) < size:
                return packets
            packets.append(bytes(self.pending[:size]))
            del self.pending[:size]

    def _partial_header_length(self) -> int:
        header = self._codec.header
        for n in range(min(len(header) - 1, len(self.pending)), 0, -1):
            if self.pending.endswith(header[:n]):
                return n
        return 0


# --- scripted misbehaviour ---------------------------------------------------


@dataclass
class Reply:
    """What a servo is about to answer; behaviours turn it into wire bytes."""

    codec: _V1Codec
    servo_id: int
    error: int
    params: bytes
    request: bytes  # the instruction packet being answered, as received
    wait: Callable[[float], object]  # sleeps, returning early when the bus closes

    def framed(self, *, servo_id: int | None = None, error: int | None = None,
               params: bytes | None = None) -> bytes:
        return self.codec.status_packet(
            self.servo_id if servo_id is None else servo_id,
            self.error if error is None else error,
            self.params if params is None else params,
        )


@dataclass(frozen=True)
class Normal:
    def __call__(self, reply: Reply) -> bytes:
        return reply.framed()


@dataclass(frozen=True)
class Silent:
    def __call__(self, reply: Reply) -> bytes:
        return b""


@dataclass(frozen=True)
class BadChecksum:
    """The normal reply with its last checksum/CRC byte inverted."""

    def __call__(self, reply: Reply) -> bytes:
        data = reply.framed()
        return data[:-1] + bytes([data[-1] ^ 0xFF])


@dataclass(frozen=True)
class WrongId:
    other_id: int

    def __call__(self, reply: Reply) -> bytes:
        return reply.framed(servo_id=self.other_id)


@dataclass(frozen=True)
class Truncate:
    n_bytes_kept: int

    def __call__(self, reply: Reply) -> bytes:
        return reply.framed()[: self.n_bytes_kept]


@dataclass(frozen=True)
class Params:
    """A correctly framed reply carrying these parameters instead."""

    params: bytes

    def __call__(self, reply: Reply) -> bytes:
        return reply.framed(params=self.params)


@dataclass(frozen=True)
class ErrorByte:
    value: int

    def __call__(self, reply: Reply) -> bytes:
        return reply.framed(error=self.value)


@dataclass(frozen=True)
class Raw:
    data: bytes

    def __call__(self, reply: Reply) -> bytes:
        return self.data


@dataclass(frozen=True)
class Echo:
    """Sends the instruction packet back, as a bus without echo suppression would."""

    def __call__(self, reply: Reply) -> bytes:
        return reply.request


@dataclass(frozen=True)
class Extra:
    data: bytes

    def __call__(self, reply: Reply) -> bytes:
        return reply.framed() + self.data


@dataclass(frozen=True)
class Delay:
    """Waits, then answers normally or as `then` says, e.g. Delay(0.2, WrongId(3))."""

    seconds: float
    then: Callable[[Reply], bytes] = Normal()

    def __call__(self, reply: Reply) -> bytes:
        reply.wait(self.seconds)
        return self.then(reply)


# --- servos and the bus ------------------------------------------------------


@dataclass(frozen=True)
class Motion:
    """A servo's present position following its goal position: every read that
    covers the present position first moves it `step` closer to the goal, never
    past it. Both registers hold signed little-endian integers of `width` bytes."""

    goal_addr: int
    present_addr: int
    width: int
    step: int

    def covered_by(self, addr: int, n: int) -> bool:
        return addr < self.present_addr + self.width and self.present_addr < addr + n

    def advance(self, present: int, goal: int) -> int:
        return present + max(-self.step, min(self.step, goal - present))


@dataclass
class Servo:
    id: int
    model_number: int = 0
    firmware: int = 0
    memory: bytearray = field(default_factory=lambda: bytearray(256))
    error_byte: int = 0
    rebooted: int = 0
    factory_resets: list[int | None] = field(default_factory=list)
    behaviours: deque = field(default_factory=deque)
    motion: Motion | None = None  # the present position stays put unless set

    def holds(self, addr: int, n: int) -> bool:
        return 0 <= addr and addr + n <= len(self.memory)

    def set(self, addr: int, value_bytes: bytes) -> None:
        self._check_range(addr, len(value_bytes))
        self.memory[addr : addr + len(value_bytes)] = value_bytes

    def get(self, addr: int, n: int) -> bytes:
        self._check_range(addr, n)
        return bytes(self.memory[addr : addr + n])

    def read(self, addr: int, n: int) -> bytes:
        """What a read instruction answers: the memory, once `motion` has moved."""
        self._check_range(addr, n)
        if self.motion and self.motion.covered_by(addr, n):
            self._move_toward_goal(self.motion)
        return self.get(addr, n)

    def _move_toward_goal(self, motion: Motion) -> None:
        present = int.from_bytes(self.get(motion.present_addr, motion.width), "little", signed=True)
        goal = int.from_bytes(self.get(motion.goal_addr, motion.width), "little", signed=True)
        moved = motion.advance(present, goal)
        self.set(motion.present_addr, moved.to_bytes(motion.width, "little", signed=True))

    def _check_range(self, addr: int, n: int) -> None:
        # A slice assignment past the end would silently grow the memory.
        if not self.holds(addr, n):
            raise IndexError(f"servo {self.id}: {n} bytes at {addr} fall outside memory")


class _Stream:
    """Handle of a background writer started by `FakeBus.stream`."""

    def __init__(self, thread: threading.Thread, stop: threading.Event):
        self._thread = thread
        self._stop = stop
        self.write_times: list[float] = []  # when each chunk went out
        self.after_stop: Callable[[], None] = lambda: None

    def stop(self) -> None:
        self._stop.set()
        self._thread.join(timeout=2.0)
        self.after_stop()

    def join(self, timeout: float | None = None) -> None:
        self._thread.join(timeout)

    @property
    def running(self) -> bool:
        return self._thread.is_alive()

    def longest_pause(self, start: float, end: float) -> float:
        """The longest time between `start` and `end` in which nothing was written."""
        inside = [start] + [t for t in self.write_times if start < t < end] + [end]
        return max(later - earlier for earlier, later in zip(inside, inside[1:]))


class FakeBus:
    def __init__(self, protocol: str = "v2", *, frame_timeout: float = 0.5):
        """`frame_timeout`: how long a partial packet may stall before its bytes
        are given up on and searched again for a header."""
        self.protocol = protocol
        self._codec = _codec(protocol)
        self._frame_timeout = frame_timeout
        self.servos: dict[int, Servo] = {}
        self.packets: list[bytes] = []
        self.rejected: list[tuple[bytes, str]] = []  # packets left unanswered, and why
        self.delayed_replies_sent_at: list[float] = []  # when each `Delay`ed reply went out
        self._received = bytearray()
        self._sent = bytearray()
        self._splitter = PacketSplitter(protocol)
        self._changed = threading.Condition()
        self._write_lock = threading.Lock()
        self._stop = threading.Event()
        self._streams: list[_Stream] = []
        self._last_rx = 0.0
        self._last_tx = 0.0
        self._busy = False
        self._closed = False
        self._handlers = {
            PING: self._on_ping,
            READ: self._on_read,
            WRITE: self._on_write,
            FACTORY_RESET: self._on_factory_reset,
            REBOOT: self._on_reboot,
            SYNC_READ: self._on_sync_read,
            SYNC_WRITE: self._on_sync_write,
        }

        self._master, self._slave = os.openpty()
        tty.setraw(self._slave)
        tty.setraw(self._master)
        os.set_blocking(self._master, False)
        self.path = os.ttyname(self._slave)
        self._reader = threading.Thread(target=self._read_loop, name=f"FakeBus {self.path}", daemon=True)
        self._reader.start()

    # --- lifetime ---

    def __enter__(self) -> FakeBus:
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()

    def close(self) -> None:
        if self._closed:
            return
        self._closed = True
        self._stop.set()
        for stream in self._streams:
            stream.stop()
        self._reader.join(timeout=2.0)
        os.close(self._master)
        os.close(self._slave)

    # --- servos ---

    def add_servo(self, id: int, model_number: int = 0, firmware: int = 0, *,
                  memory_size: int = 256) -> Servo:
        if not 0 <= id < BROADCAST_ID:
            raise ValueError(f"servo id {id} is out of range")
        if id in self.servos:
            raise ValueError(f"servo {id} already exists")
        servo = Servo(id, model_number, firmware, bytearray(memory_size))
        self.servos[id] = servo
        return servo

    def script(self, id: int, *behaviours: Callable[[Reply], bytes]) -> None:
        """Queue one-shot behaviours for servo `id`'s next replies, one per reply."""
        if id not in self.servos:
            raise KeyError(f"no servo {id} on the bus")
        self.servos[id].behaviours.extend(behaviours)

    # --- recordings ---

    @property
    def received(self) -> bytes:
        with self._changed:
            return bytes(self._received)

    @property
    def sent(self) -> bytes:
        """Every byte written towards the module: replies, injections, streams."""
        with self._write_lock:
            return bytes(self._sent)

    def clear(self) -> None:
        with self._changed:
            self._received.clear()
            self.packets.clear()
            self.rejected.clear()
        with self._write_lock:
            self._sent.clear()

    def wait_for_packets(self, n: int, timeout: float = 2.0) -> list[bytes]:
        with self._changed:
            if not self._changed.wait_for(lambda: len(self.packets) >= n, timeout):
                got = [p.hex(" ") for p in self.packets]
                raise AssertionError(f"expected {n} packets within {timeout}s, got {len(got)}: {got}")
            return list(self.packets[:n])

    def wait_quiet(self, seconds: float = 0.05, timeout: float = 2.0) -> None:
        """Wait until nothing has arrived or been sent for `seconds` (counted from
        this call at the earliest) and no reply is being worked on: a reply sent
        late has then had time to reach the module before its next call."""
        start = time.monotonic()
        deadline = start + timeout
        while True:
            now = time.monotonic()
            with self._changed:
                silent_for = now - max(self._last_rx, self._last_tx, start)
                busy = self._busy
            if silent_for >= seconds and not busy:
                return
            if now >= deadline:
                raise AssertionError(f"bus did not go quiet for {seconds}s within {timeout}s")
            time.sleep(min(max(seconds - silent_for, 0.001), 0.01))

    # --- unsolicited output ---

    def inject(self, data: bytes, timeout: float = 2.0) -> None:
        """Write bytes towards the module right now, as stale or stray input."""
        written = self._write(data, time.monotonic() + timeout)
        if written < len(data):
            raise AssertionError(f"only {written} of {len(data)} bytes fit; is the module reading?")

    def stream(self, duration_s: float, chunk: bytes = b"\x55", interval_s: float = 0.001) -> _Stream:
        """Keep writing `chunk` every `interval_s` for `duration_s`, in the background."""
        stop = threading.Event()
        end = time.monotonic() + duration_s

        def talk() -> None:
            while not (stop.is_set() or self._stop.is_set()) and time.monotonic() < end:
                self._write(chunk, end, stop)
                handle.write_times.append(time.monotonic())
                stop.wait(interval_s)

        thread = threading.Thread(target=talk, name="FakeBus stream", daemon=True)
        handle = _Stream(thread, stop)
        self._streams.append(handle)
        thread.start()
        return handle

    def flood(self, duration_s: float = 30.0) -> _Stream:
        """Keep the pty towards the module full for `duration_s`, so that the module
        finds input waiting at every look: the pty makes up at once whatever it
        reads, however this process is scheduled. Returns once the pty is full;
        stopping the flood throws away what the module has not read."""
        flood = self.stream(duration_s, b"\x55" * 1024, 0.0)
        flood.after_stop = lambda: termios.tcflush(self._slave, termios.TCIFLUSH)
        writable = select.poll()
        writable.register(self._master, select.POLLOUT)
        deadline = time.monotonic() + 2.0
        while writable.poll(0) or not self._waiting_at_module():
            if time.monotonic() > deadline:
                flood.stop()
                raise AssertionError("the pty never filled up")
            time.sleep(0.001)
        return flood

    def _waiting_at_module(self) -> int:
        return struct.unpack("i", fcntl.ioctl(self._slave, termios.FIONREAD, bytes(4)))[0]

    # --- reader thread ---

    def _read_loop(self) -> None:
        poller = select.poll()
        poller.register(self._master, select.POLLIN)
        while not self._stop.is_set():
            if not poller.poll(_POLL_INTERVAL_S * 1000):
                self._resync_if_stalled()
                continue
            try:
                data = os.read(self._master, 4096)
            except BlockingIOError:
                continue
            except OSError:
                return
            if not data:
                return
            with self._changed:
                self._received += data
                self._last_rx = time.monotonic()
                self._busy = True
            try:
                self._handle_all(self._splitter.feed(data))
            finally:
                self._busy = False

    def _resync_if_stalled(self) -> None:
        if self._splitter.pending and time.monotonic() - self._last_rx > self._frame_timeout:
            self._handle_all(self._splitter.resync())

    def _handle_all(self, packets: list[bytes]) -> None:
        for packet in packets:
            with self._changed:
                self.packets.append(packet)
                self._changed.notify_all()
            self._handle(packet)

    def _handle(self, packet: bytes) -> None:
        instruction = self._codec.decode(packet)
        if instruction is None:
            self._reject(packet, "bad checksum")
            return
        handler = self._handlers.get(instruction.instruction)
        if handler is None:
            self._reject(packet, f"unknown instruction 0x{instruction.instruction:02X}")
            return
        try:
            handler(instruction)
        except (MalformedPacket, IndexError) as exc:
            self._reject(packet, str(exc))

    def _reject(self, packet: bytes, reason: str) -> None:
        with self._changed:
            self.rejected.append((packet, reason))

    # --- instructions ---

    def _addressed_servo(self, instruction: Instruction) -> Servo | None:
        return self.servos.get(instruction.id)

    def _targets(self, instruction: Instruction) -> list[Servo]:
        """Servos an instruction acts on: all of them for a broadcast."""
        if instruction.id == BROADCAST_ID:
            return [self.servos[i] for i in sorted(self.servos)]
        servo = self.servos.get(instruction.id)
        return [servo] if servo else []

    def _on_ping(self, instruction: Instruction) -> None:
        # A broadcast ping is answered by every servo, lowest id first.
        for servo in self._targets(instruction):
            self._reply(servo, instruction, self._codec.ping_params(servo.model_number, servo.firmware))

    def _on_read(self, instruction: Instruction) -> None:
        addr, length = self._codec.fields(instruction.params, 2)
        servo = self._addressed_servo(instruction)
        if servo:
            self._reply(servo, instruction, servo.read(addr, length))

    def _on_write(self, instruction: Instruction) -> None:
        (addr,) = self._codec.fields(instruction.params, 1)
        data = instruction.params[self._codec.field_size :]
        self._apply_to_targets(instruction, lambda servo: servo.set(addr, data))

    def _on_reboot(self, instruction: Instruction) -> None:
        def reboot(servo: Servo) -> None:
            servo.rebooted += 1

        self._apply_to_targets(instruction, reboot)

    def _on_factory_reset(self, instruction: Instruction) -> None:
        option = instruction.params[0] if instruction.params else None
        self._apply_to_targets(instruction, lambda servo: servo.factory_resets.append(option))

    def _apply_to_targets(self, instruction: Instruction, action: Callable[[Servo], None]) -> None:
        """Run `action` on each target; only a servo addressed by its own id replies."""
        for servo in self._targets(instruction):
            action(servo)
            if instruction.id != BROADCAST_ID:
                self._reply(servo, instruction, b"")

    def _on_sync_read(self, instruction: Instruction) -> None:
        addr, length = self._codec.fields(instruction.params, 2)
        ids = instruction.params[2 * self._codec.field_size :]
        for servo_id in ids:
            servo = self.servos.get(servo_id)
            if servo:
                self._reply(servo, instruction, servo.read(addr, length))

    def _on_sync_write(self, instruction: Instruction) -> None:
        addr, length = self._codec.fields(instruction.params, 2)
        entries = instruction.params[2 * self._codec.field_size :]
        stride = 1 + length
        if len(entries) % stride:
            raise MalformedPacket(f"sync write entries of {len(entries)} bytes are not a multiple of {stride}")
        for start in range(0, len(entries), stride):
            servo = self.servos.get(entries[start])
            if servo:
                servo.set(addr, entries[start + 1 : start + stride])

    def _reply(self, servo: Servo, instruction: Instruction, params: bytes) -> None:
        behaviour = servo.behaviours.popleft() if servo.behaviours else Normal()
        reply = Reply(self._codec, servo.id, servo.error_byte, params, instruction.packet, self._stop.wait)
        data = behaviour(reply)
        if data:
            self._write(data)
            if isinstance(behaviour, Delay):
                self.delayed_replies_sent_at.append(time.monotonic())

    # --- output ---

    def _write(self, data: bytes, deadline: float | None = None, stop: threading.Event | None = None) -> int:
        """Write all of `data` unless the bus closes, `stop` is set or `deadline`
        passes first."""
        poller = select.poll()
        poller.register(self._master, select.POLLOUT)
        view = memoryview(data)
        written = 0
        with self._write_lock:
            while written < len(data) and not self._stop.is_set():
                if stop is not None and stop.is_set():
                    break
                if deadline is not None and time.monotonic() >= deadline:
                    break
                try:
                    n = os.write(self._master, view[written:])
                except BlockingIOError:
                    poller.poll(_POLL_INTERVAL_S * 1000)
                    continue
                self._sent += view[written : written + n]
                written += n
        with self._changed:
            self._last_tx = time.monotonic()
        return written
