"""What the Dynamixel controller tests share: the five classes, the protocol each
speaks, where each keeps its id, and tables whose rows each name their class."""

import pytest

import motorbus

AX = motorbus.AxPyController
MX = motorbus.MxPyController
XL320 = motorbus.Xl320PyController
XL330 = motorbus.Xl330PyController
XL430 = motorbus.Xl430PyController

MODELS = {"ax": AX, "mx": MX, "xl320": XL320, "xl330": XL330, "xl430": XL430}
PROTOCOL = {AX: "v1", MX: "v1", XL320: "v2", XL330: "v2", XL430: "v2"}
ID_ADDRESS = {AX: 3, MX: 3, XL320: 3, XL330: 7, XL430: 7}

BROADCAST = 0xFE
h = bytes.fromhex

OUT_OF_RANGE = r"^out of range integral type conversion attempted$"
NOT_A_LIST = r"'tuple' object is not an instance of 'list'$"


def per_class(**tables):
    """A table whose rows each belong to one class, as per_class(ax=rows, mx=rows),
    with ax_ids=... and so on naming the rows where the names say more than the
    first value of each row. A `_control` suffix (xl430_control=rows) keeps apart
    the rows of a model's control registers."""
    params = []
    for key, rows in tables.items():
        if key.endswith("_ids"):
            continue
        model = key.removesuffix("_control")
        names = tables.get(f"{key}_ids") or [row[0] if isinstance(row[0], str) else None for row in rows]
        for row, name in zip(rows, names, strict=True):
            params.append(pytest.param(MODELS[model], *row, id=f"{model}-{name}" if name else None))
    return params
