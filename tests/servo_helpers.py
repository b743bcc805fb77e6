"""What the controller tests share: packets seen on the fake bus, raw register
bytes, docstrings and the checksum diagnostic line."""

import pytest

WIDTH = {"u8": 1, "u16": 2, "i16": 2, "u32": 4, "i32": 4}
SIGNED = {"i16", "i32"}


def register_param(register):
    """A register row of a test table, named after the register."""
    return pytest.param(*register, id=register[0])


def raw_method(verb, name, converted):
    """The method that moves the register's bytes unchanged: the `raw_` form on converted registers."""
    return f"{verb}_raw_{name}" if converted else f"{verb}_{name}"


def encode(raw_type, value):
    """A register value as its little-endian bytes."""
    return value.to_bytes(WIDTH[raw_type], "little", signed=raw_type in SIGNED)


def decode(raw_type, data):
    return int.from_bytes(data, "little", signed=raw_type in SIGNED)


def u16(value):
    return value.to_bytes(2, "little")


def full_docstring(obj):
    """The docstring as stored, signature line included."""
    return f"{obj.__name__}{obj.__text_signature__}\n--\n\n{obj.__doc__ or ''}"


def checksum_line(reply):
    """The line a Protocol 1.0 or Feetech status packet with a bad checksum
    leaves on standard output."""
    computed = ~sum(reply[2:-1]) & 0xFF
    return f"read crc: {reply[-1]}, computed crc: {computed} data: {list(reply)}\n"


def wire(bus, count=1):
    """The instruction packets of the calls just made, once the bus has gone quiet."""
    bus.wait_for_packets(count)
    bus.wait_quiet()
    return list(bus.packets)


def assert_nothing_sent(bus):
    bus.wait_quiet()
    assert bus.packets == []


def register_methods(name, raw_type, writable, converted):
    """Every method a register should have: name -> (text signature, docstring)."""
    forms = [("read", "id", "Read"), ("sync_read", "ids", "Sync read")]
    if writable:
        forms += [("write", "id, value", "Write"), ("sync_write", "ids, values", "Sync write")]
    expected = {}
    for verb, params, operation in forms:
        signature = f"($self, {params})"
        # Reads of a register without a conversion carry their signature alone.
        bare = verb in ("read", "sync_read") and not converted
        line = f"{operation} register *$name* (addr: $addr, type: {raw_type})"
        expected[f"{verb}_{name}"] = (signature, None if bare else line)
        if converted:
            raw_line = f"{operation} raw register *$name* (addr: $addr, type: {raw_type})"
            expected[f"{verb}_raw_{name}"] = (signature, raw_line)
    return expected


def assert_register_methods(controller_class, name, raw_type, writable, converted):
    """The class has exactly the register's methods, each with its signature and docstring."""
    expected = register_methods(name, raw_type, writable, converted)
    for method_name, (signature, doc) in expected.items():
        method = getattr(controller_class, method_name)
        assert (method.__name__, method.__text_signature__, method.__doc__) == (method_name, signature, doc)
        assert full_docstring(method) == f"{method_name}{signature}\n--\n\n{doc or ''}"
    every_form = {f"{verb}{raw}_{name}" for verb in ("read", "write", "sync_read", "sync_write") for raw in ("", "_raw")}
    assert sorted(m for m in every_form - expected.keys() if hasattr(controller_class, m)) == []
