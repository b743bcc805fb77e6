"""The benchmarked calls, for motorbus, the vendors' SDKs and the transport floor.

Each operation is the same bus exchange whichever client makes it: the same
request bytes out, the same replies back. motorbus and the SDKs are opened on a
port per batch of calls and closed after it (motorbus holds its port
exclusively while open).
"""

from __future__ import annotations

import math
import os
import select
import sys
import tty
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))

import fakebus  # noqa: E402

BAUD = 1_000_000
TIMEOUT_S = 0.5
SYNC_SIZES = (1, 6, 20)
SYNC_WRITE_SIZE = 6

MOTORBUS = "motorbus"
SDK = "SDK"
FLOOR = "C floor"
PY_FLOOR = "Python floor"  # the floor's exchange made from Python: what being a Python caller costs


@dataclass
class Op:
    name: str
    request: bytes  # what goes on the wire
    reply_bytes: int  # what comes back, all replies together
    motorbus_call: Callable  # (controller) -> (callable, args)
    sdk_call: Callable | None  # (port, packet_handler, sdk_module) -> zero-argument callable
    sdk_missing: str = ""  # why there is no SDK call
    paced: bool = False  # no reply: calls are spaced so the peer keeps up

    @property
    def wire_bytes(self) -> int:
        return len(self.request) + self.reply_bytes

    @property
    def wire_us(self) -> float:
        return self.wire_bytes * 10 / BAUD * 1e6  # 10 bits a byte (8N1)


@dataclass
class Family:
    key: str  # the fake bus protocol
    title: str
    motorbus_class: str
    sdk_name: str
    ops: list[Op] = field(default_factory=list)
    name: str = ""  # what its figures are filed under: the protocol, or the class for a class's workload

    def __post_init__(self):
        self.name = self.name or self.key

    def motorbus_controller(self, path: str):
        import motorbus

        return getattr(motorbus, self.motorbus_class)(path, BAUD, TIMEOUT_S)

    def sdk_open(self, path: str):
        """(port, packet_handler, module), opened and set to the baud rate."""
        module = sdk_module(self.key)
        port = module.PortHandler(path)
        if not port.openPort() or not port.setBaudRate(BAUD):
            raise RuntimeError(f"{self.sdk_name}: cannot open {path}")
        if self.key == "v2":
            handler = module.PacketHandler(2.0)
        elif self.key == "v1":
            handler = module.PacketHandler(1.0)
        else:
            handler = module.PacketHandler(0)  # little-endian registers (STS/SMS)
        return port, handler, module


def sdk_module(protocol: str):
    if protocol == "feetech":
        import scservo_sdk

        return scservo_sdk
    import dynamixel_sdk

    return dynamixel_sdk


# --- the SDK side: what a program using the SDK writes for each call ---------


def _check(module, handler, result: int, error: int = 0) -> None:
    if result != module.COMM_SUCCESS:
        raise RuntimeError(handler.getTxRxResult(result))
    if error:
        raise RuntimeError(handler.getRxPacketError(error))


def _sdk_read(width: int, addr: int, convert: Callable[[int], float] | None = None):
    def make(port, handler, module):
        read = getattr(handler, f"read{width}ByteTxRx")

        def call():
            value, result, error = read(port, 1, addr)
            _check(module, handler, result, error)
            return [convert(value) if convert else value]

        return call

    return make


def _sdk_write(width: int, addr: int, value: int):
    def make(port, handler, module):
        write = getattr(handler, f"write{width}ByteTxRx")

        def call():
            result, error = write(port, 1, addr, value)
            _check(module, handler, result, error)

        return call

    return make


def _sdk_sync_read(ids: list[int], addr: int, width: int):
    def make(port, handler, module):
        group = module.GroupSyncRead(port, handler, addr, width)
        for servo_id in ids:
            group.addParam(servo_id)

        def call():
            _check(module, handler, group.txRxPacket())
            return [group.getData(servo_id, addr, width) for servo_id in ids]

        return call

    return make


def _sdk_sync_write(ids: list[int], addr: int, values: list[int]):
    def make(port, handler, module):
        group = module.GroupSyncWrite(port, handler, addr, 2)

        def call():
            group.clearParam()
            for servo_id, value in zip(ids, values):
                group.addParam(servo_id, [value & 0xFF, value >> 8])
            _check(module, handler, group.txPacket())

        return call

    return make


# Conversions as a program using the SDK would write them, matching motorbus's.
def _radians_4096_i32(raw: int) -> float:
    if raw >= 1 << 31:
        raw -= 1 << 32
    return raw * (2 * math.pi) * (1 / 4096) - math.pi


def _radians_4096_i16(raw: int) -> float:
    if raw >= 1 << 15:
        raw -= 1 << 16
    return raw * (2 * math.pi) * (1 / 4096) - math.pi


def _radians_ax(raw: int) -> float:
    return raw * (5 * math.pi / 3) * (1 / 1024) - 5 * math.pi / 6


# --- wire bytes --------------------------------------------------------------


def _fields(protocol: str, *values: int) -> bytes:
    size = 2 if protocol == "v2" else 1
    return b"".join(v.to_bytes(size, "little") for v in values)


def _status_bytes(protocol: str, count: int, width: int) -> int:
    return count * len(fakebus.status_packet(protocol, 1, 0, bytes(width)))


def _read_op(family: Family, name: str, addr: int, width: int, method: str,
             convert: Callable[[int], float] | None = None) -> Op:
    p = family.key
    return Op(name, fakebus.instruction_packet(p, 1, fakebus.READ, _fields(p, addr, width)),
              _status_bytes(p, 1, width), lambda c: (getattr(c, method), (1,)), _sdk_read(width, addr, convert))


def _sync_read_op(family: Family, n: int, addr: int, width: int, method: str, sdk_missing: str = "") -> Op:
    p, ids = family.key, list(range(1, n + 1))
    request = fakebus.instruction_packet(p, fakebus.BROADCAST_ID, fakebus.SYNC_READ,
                                         _fields(p, addr, width) + bytes(ids))
    return Op(f"sync read ×{n}", request, _status_bytes(p, n, width), lambda c: (getattr(c, method), (ids,)),
              None if sdk_missing else _sdk_sync_read(ids, addr, width), sdk_missing=sdk_missing)


def _build(family: Family, *, read_addr: int, read_width: int, write_addr: int, write_value: int,
           sync_write_values: list[int], read_raw: str, read_converted: str, write: str,
           sync_read: str, sync_write: str, convert: Callable[[int], float], sdk_sync_read: str = "") -> None:
    p = family.key
    family.ops.append(_read_op(family, "read raw", read_addr, read_width, read_raw))
    family.ops.append(_read_op(family, "read converted", read_addr, read_width, read_converted, convert))
    write_request = fakebus.instruction_packet(
        p, 1, fakebus.WRITE, _fields(p, write_addr) + write_value.to_bytes(2, "little"))
    family.ops.append(Op("write", write_request, _status_bytes(p, 1, 0),
                         lambda c: (getattr(c, write), (1, write_value)), _sdk_write(2, write_addr, write_value)))
    family.ops += [_sync_read_op(family, n, read_addr, read_width, sync_read, sdk_sync_read) for n in SYNC_SIZES]
    ids = list(range(1, SYNC_WRITE_SIZE + 1))
    entries = b"".join(bytes([i]) + v.to_bytes(2, "little") for i, v in zip(ids, sync_write_values))
    request = fakebus.instruction_packet(p, fakebus.BROADCAST_ID, fakebus.SYNC_WRITE,
                                         _fields(p, write_addr, 2) + entries)
    family.ops.append(Op(f"sync write ×{SYNC_WRITE_SIZE}", request, 0,
                         lambda c: (getattr(c, sync_write), (ids, sync_write_values)),
                         _sdk_sync_write(ids, write_addr, sync_write_values), paced=True))


def families() -> list[Family]:
    v2 = Family("v2", "Dynamixel Protocol 2.0 (XL330)", "Xl330PyController", "dynamixel-sdk")
    _build(v2, read_addr=48, read_width=4, write_addr=36, write_value=885,
           sync_write_values=[700 + i for i in range(SYNC_WRITE_SIZE)],
           read_raw="read_raw_max_position_limit", read_converted="read_max_position_limit",
           write="write_pwm_limit", sync_read="sync_read_raw_max_position_limit",
           sync_write="sync_write_pwm_limit", convert=_radians_4096_i32)

    v1 = Family("v1", "Dynamixel Protocol 1.0 (AX)", "AxPyController", "dynamixel-sdk")
    _build(v1, read_addr=30, read_width=2, write_addr=32, write_value=300,
           sync_write_values=[300 + i for i in range(SYNC_WRITE_SIZE)],
           read_raw="read_raw_goal_position", read_converted="read_goal_position",
           write="write_moving_speed", sync_read="sync_read_raw_goal_position",
           sync_write="sync_write_moving_speed", convert=_radians_ax,
           sdk_sync_read="dynamixel-sdk has no sync read for Protocol 1.0 (COMM_NOT_AVAILABLE)")

    feetech = Family("feetech", "Feetech (SM40BL)", "Sm40BlPyController", "feetech-servo-sdk")
    _build(feetech, read_addr=42, read_width=2, write_addr=44, write_value=300,
           sync_write_values=[100 + i for i in range(SYNC_WRITE_SIZE)],
           read_raw="read_raw_goal_position", read_converted="read_goal_position",
           write="write_goal_time", sync_read="sync_read_raw_goal_position",
           sync_write="sync_write_goal_time", convert=_radians_4096_i16)
    return [v2, v1, feetech]


# Every class against its protocol's peer: a raw read of the model register, which
# every class has (an unconverted U16, at the same address throughout a protocol),
# alone and synced over CLASS_SYNC_SIZE servos. Within a protocol all classes send
# the same bytes, so one C floor serves them all.
CLASS_PROTOCOL = {
    "AxPyController": "v1",
    "MxPyController": "v1",
    "Tarvix2dBrizelPyController": "v1",
    "Tarvix2dFocPyController": "v1",
    "Tarvix3dBrizelPyController": "v1",
    "Tarvix3dFocPyController": "v1",
    "Xl320PyController": "v2",
    "Xl330PyController": "v2",
    "Xl430PyController": "v2",
    "Scs0009PyController": "feetech",
    "Sm40BlPyController": "feetech",
    "Sts3025BlPyController": "feetech",
    "Sts3215PyController": "feetech",
}
MODEL_REGISTER = {"v2": ("model_number", 0), "v1": ("model_number", 0), "feetech": ("model", 3)}  # name, address
MODEL_WIDTH = 2
CLASS_SYNC_SIZE = 6
_SDK_NAME = {"v2": "dynamixel-sdk", "v1": "dynamixel-sdk", "feetech": "feetech-servo-sdk"}


def class_families() -> list[Family]:
    """One workload per class of the module, grouped by protocol."""
    import motorbus

    if set(motorbus.__all__) != set(CLASS_PROTOCOL):
        missing = set(motorbus.__all__) - set(CLASS_PROTOCOL)
        extra = set(CLASS_PROTOCOL) - set(motorbus.__all__)
        raise RuntimeError(f"bench/workloads.py CLASS_PROTOCOL is out of date: new {sorted(missing)}, "
                           f"gone {sorted(extra)}")
    out = []
    for protocol in MODEL_REGISTER:
        register, addr = MODEL_REGISTER[protocol]
        for class_name in (c for c in motorbus.__all__ if CLASS_PROTOCOL[c] == protocol):
            family = Family(protocol, class_name, class_name, _SDK_NAME[protocol], name=class_name)
            family.ops = [_read_op(family, "read", addr, MODEL_WIDTH, f"read_{register}"),
                          _sync_read_op(family, CLASS_SYNC_SIZE, addr, MODEL_WIDTH, f"sync_read_{register}")]
            out.append(family)
    return out


def sdk_available(family: Family) -> str:
    """Empty when the family's SDK imports; otherwise why not."""
    try:
        sdk_module(family.key)
    except ImportError as exc:
        return f"{family.sdk_name} is not installed ({exc})"
    return ""


def _bare_exchange(fd: int, request: bytes, reply_bytes: int) -> Callable:
    """The C floor's exchange from Python: write, then poll and read until the replies are in; no protocol work."""
    waiter = select.poll()
    waiter.register(fd, select.POLLIN)
    write, read, wait = os.write, os.read, waiter.poll

    def call():
        write(fd, request)
        got = 0
        while got < reply_bytes:
            if not wait(1000):
                raise RuntimeError("Python floor: no reply")
            got += len(read(fd, 4096))

    return call


class Client:
    """A port opened for one batch of calls of one operation."""

    def __init__(self, family: Family, op: Op, who: str, path: str):
        self.who = who
        self._close = lambda: None
        self._controller = None
        if who == MOTORBUS:
            self._controller = family.motorbus_controller(path)
            self.call, self.args = op.motorbus_call(self._controller)
        elif who == PY_FLOOR:
            fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
            tty.setraw(fd)
            self._close = lambda: os.close(fd)
            self.call, self.args = _bare_exchange(fd, op.request, op.reply_bytes), ()
        else:
            port, handler, module = family.sdk_open(path)
            self._close = port.closePort
            self.call, self.args = op.sdk_call(port, handler, module), ()

    def close(self) -> None:
        self.call = self.args = self._controller = None  # the bound method holds the port too
        self._close()
