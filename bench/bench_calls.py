"""Per-call cost of motorbus against the vendors' SDKs and a bare C client.

    make bench                                   # or:
    .venv/bin/python bench/bench_calls.py [--rounds 16] [--batch-seconds 0.035] [--class-batch-seconds 0.012] [--quick]

For each protocol family (Dynamixel 2.0, Dynamixel 1.0, Feetech) and each call
(read raw and converted, write, sync read of 1, 6 and 20 servos, sync write of
6), three clients make the same exchange with a fake bus served from another
process (bench/peer.py):
  motorbus   the module under benchmark
  SDK        dynamixel-sdk or feetech-servo-sdk, through their public calls
  C floor    bench/floor.c: the same request and reply bytes by write/poll/read
             alone, no protocol work: what the pty and the peer cost anyone.
The peer either answers at once or holds every request 500 µs first.

Every class of the module (motorbus.__all__) is also measured on its protocol's
peer, answering at once: a raw read of its model register from one servo and a
sync read of it from 6, beside the C floor of the same bytes.

Every round runs every workload with both peers; within a round the clients of
one workload run back to back, in an order rotated each round. Figures: median
and 99th percentile round-trip time per call (pooled over all rounds), CPU time
per call of the calling process (user + system over a batch, net of the
measuring loop's cost in the same round), and the paired figures the targets
are judged on: per round motorbus − floor and SDK − floor CPU, motorbus ÷ floor
median RTT, 500 µs ÷ immediate CPU, each reported as the median over the
rounds. Beside them, two counts that do not depend on timing: user-space
instructions per call under callgrind and system calls per call under strace
(each the difference between batches of N and 2N calls, so start-up and warm-up
cancel out). Results go to stdout and bench/results.md.
"""

from __future__ import annotations

import argparse
import glob
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from importlib import metadata
from pathlib import Path
from typing import Callable

BENCH = Path(__file__).resolve().parent
ROOT = BENCH.parent
BUILD = ROOT / "build" / "bench"
sys.path.insert(0, str(BENCH))

import workloads  # noqa: E402
from workloads import FLOOR, MOTORBUS, PY_FLOOR, SDK, Client, Family, Op  # noqa: E402

MODES = (("immediate", 0), ("500 µs", 500))
WARMUP = 10
SETTLE_S = 0.003  # between batches, so the peer starts each one idle
CALLGRIND_ATTEMPTS = 3
CALLGRIND_OPS = ("read raw", "read converted", "write", "sync read ×6", "sync write ×6")
SYSCALL_OPS = ("read raw", "write", "sync read ×6")


def pause_us(op: Op, delay_us: int) -> int:
    """Spacing of calls that get no reply, so the peer has finished each one."""
    return delay_us + 500 if op.paced else 0


# --- the processes: peers and the floor --------------------------------------


class Peer:
    def __init__(self, protocol: str, delay_us: int):
        self.proc = subprocess.Popen(
            [sys.executable, str(BENCH / "peer.py"), protocol, "--delay-us", str(delay_us)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.path = self.proc.stdout.readline().strip()
        if not self.path:
            raise RuntimeError(f"peer for {protocol} did not start")

    def close(self) -> None:
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Floor:
    def __init__(self, binary: Path):
        self.proc = subprocess.Popen([str(binary)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def ask(self, line: str) -> list[int]:
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().split()
        if not answer or answer[0] == "error":
            raise RuntimeError(f"floor: {' '.join(answer) or 'no answer'} for {line.split()[0]}")
        return [int(x) for x in answer]

    def batch(self, path: str, op: Op, n: int, pause: int) -> tuple[int, list[int]]:
        cpu, *rtts = self.ask(f"run {path} {op.request.hex()} {op.reply_bytes} {n} {pause} {WARMUP}")
        return cpu, rtts

    def idle(self, n: int, pause: int) -> int:
        return self.ask(f"idle {n} {pause}")[0]

    def close(self) -> None:
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait(timeout=5)


def build_floor() -> Path:
    if not shutil.which("gcc"):
        sys.exit("gcc is needed to build the transport floor (bench/floor.c)")
    BUILD.mkdir(parents=True, exist_ok=True)
    binary = BUILD / "floor"
    subprocess.run(["gcc", "-O2", "-Wall", "-Wextra", "-o", str(binary), str(BENCH / "floor.c")], check=True)
    return binary


# --- Python-side batches -----------------------------------------------------


def python_batch(call, args, n: int, pause: int) -> tuple[int, list[int]]:
    clock, cpu_clock, sleep = time.perf_counter_ns, time.process_time_ns, time.sleep
    pause_s = pause * 1e-6
    for _ in range(WARMUP):
        call(*args)
        if pause:
            sleep(pause_s)
    rtts = [0] * n
    cpu0 = cpu_clock()
    if pause:
        for i in range(n):
            t0 = clock()
            call(*args)
            rtts[i] = clock() - t0
            sleep(pause_s)
    else:
        for i in range(n):
            t0 = clock()
            call(*args)
            rtts[i] = clock() - t0
    return cpu_clock() - cpu0, rtts


# --- measurement -------------------------------------------------------------


@dataclass
class Samples:
    rtt: list[int] = field(default_factory=list)  # every call of every round, for the pooled median and p99
    cpu: dict[int, float] = field(default_factory=dict)  # round -> CPU per call, before the loop is subtracted
    rtt_median: dict[int, float] = field(default_factory=dict)  # round -> median RTT of that round's batch
    failures: list[str] = field(default_factory=list)  # one text per dropped batch

    @property
    def error(self) -> str:
        return self.failures[0] if self.failures else ""


class Run:
    def __init__(self, args):
        self.args = args
        self.families = workloads.families()
        self.classes = workloads.class_families()
        # The first class of each protocol also carries that protocol's C floor.
        self.class_floor = {f.key: f for f in reversed(self.classes)}
        self.sdk_missing = {f.key: workloads.sdk_available(f) for f in self.families}
        self.samples: dict[tuple, Samples] = {}
        self.loop_cpu: dict[tuple, dict[int, float]] = {}  # (lang, pause) -> round -> per-iteration CPU
        self.instructions: dict[tuple, float | str] = {}
        self.syscalls: dict[tuple, dict[str, float] | str] = {}  # per call, by name; or why not counted
        self.calls: dict[tuple, int] = {}  # batch size per (mode, family, op)
        self.wire_check: list[str] = []

    def clients(self, family: Family, op: Op) -> list[str]:
        who = [FLOOR, MOTORBUS]
        if op is family.ops[0]:  # the single read the targets are about
            who.append(PY_FLOOR)
        if op.sdk_call and not self.sdk_missing[family.key]:
            who.append(SDK)
        return who

    def class_clients(self, family: Family, op: Op) -> list[str]:
        return [FLOOR, MOTORBUS] if self.class_floor[family.key] is family else [MOTORBUS]

    def groups(self, delay_us: int) -> list[tuple[list[Family], Callable, float]]:
        """(workloads, their clients, seconds a batch) measured in a mode; the classes with the immediate peer."""
        groups = [(self.families, self.clients, self.args.batch_seconds)]
        if delay_us == 0 and self.args.class_batch_seconds > 0:
            groups.append((self.classes, self.class_clients, self.args.class_batch_seconds))
        return groups

    # Each client once against an in-process bus: are the bytes on the wire the same?
    def check_wire(self) -> None:
        from fakebus import FakeBus

        for families, clients, _ in self.groups(0):
            for family, op in ((f, op) for f in families for op in f.ops):
                for who in [w for w in clients(family, op) if w != FLOOR]:
                    with FakeBus(family.key) as bus:
                        for servo_id in range(1, 21):
                            bus.add_servo(servo_id)
                        client = Client(family, op, who, bus.path)
                        try:
                            try:
                                client.call(*client.args)
                            except RuntimeError:
                                pass  # an SDK that missed a reply by its own short deadline still sent its request
                            bus.wait_for_packets(1)
                            bus.wait_quiet(0.01)
                        finally:
                            client.close()
                        if bus.received != op.request:
                            self.wire_check.append(
                                f"{family.name} {op.name} {who}: sent {bus.received.hex(' ')}, "
                                f"expected {op.request.hex(' ')}")

    def measure(self, floor: Floor, peers: dict[tuple[str, int], Peer]) -> None:
        """Every round covers every mode, workload and client, so per-round figures can be paired.

        Within a round the clients of one operation run back to back (order rotated
        each round), and the measuring loop's own cost is taken in the same round;
        the report pairs them round by round and takes the median over the rounds.
        """
        # Batch sizes from a short probe, so every batch lasts about as long.
        for mode, delay_us in MODES:
            for families, _, seconds in self.groups(delay_us):
                for family, op in ((f, op) for f in families for op in f.ops):
                    client = Client(family, op, MOTORBUS, peers[(family.key, delay_us)].path)
                    pause = pause_us(op, delay_us)
                    _, rtts = python_batch(client.call, client.args, 20, pause)
                    client.close()
                    per_call = statistics.median(rtts) * 1e-9 + pause * 1e-6
                    self.calls[(mode, family.name, op.name)] = max(20, min(int(seconds / per_call), 5000))

        pauses = sorted({pause_us(op, delay_us) for _, delay_us in MODES
                         for families, _, _ in self.groups(delay_us) for f in families for op in f.ops})
        for r in range(self.args.rounds):
            started = time.monotonic()
            for pause in pauses:  # the measuring loop alone
                n = 2000 if pause == 0 else 100
                self.loop_cpu.setdefault(("py", pause), {})[r] = python_batch(bool, (), n, pause)[0] / n
                self.loop_cpu.setdefault(("c", pause), {})[r] = floor.idle(n, pause) / n
            modes = MODES[r % len(MODES):] + MODES[: r % len(MODES)]
            for mode, delay_us in modes:
                for families, clients, _ in self.groups(delay_us):
                    for family, op in ((f, op) for f in families for op in f.ops):
                        who = clients(family, op)
                        who = who[r % len(who):] + who[: r % len(who)]  # a different order each round
                        n = self.calls[(mode, family.name, op.name)]
                        for client_name in who:
                            self._batch(r, mode, family, op, client_name, peers[(family.key, delay_us)].path, n,
                                        pause_us(op, delay_us), floor)
            print(f"  round {r + 1}/{self.args.rounds} in {time.monotonic() - started:.1f} s", flush=True)

    def _batch(self, r, mode, family, op, who, path, n, pause, floor) -> None:
        samples = self.samples.setdefault((mode, family.name, op.name, who), Samples())
        time.sleep(SETTLE_S)
        try:
            if who == FLOOR:
                cpu, rtts = floor.batch(path, op, n, pause)
            else:
                client = Client(family, op, who, path)
                try:
                    cpu, rtts = python_batch(client.call, client.args, n, pause)
                finally:
                    client.close()
        except Exception as exc:  # noqa: BLE001 - the batch is dropped and reported, the run goes on
            samples.failures.append(f"{type(exc).__name__}: {exc}")
            print(f"    {mode} {family.name} {op.name} {who}: {samples.failures[-1]}", flush=True)
            return
        samples.rtt += rtts
        samples.cpu[r] = cpu / n
        samples.rtt_median[r] = statistics.median(rtts)

    def count_instructions(self, peers: dict[str, Peer], floor_binary: Path) -> None:
        n = self.args.callgrind_calls
        out = Path(tempfile.mkdtemp(prefix="motorbus-callgrind-"))
        try:
            for family in self.families:
                path = peers[family.key].path
                ops = [op for op in family.ops if op.name in CALLGRIND_OPS]
                # The floor: every op in one process, a dump after each batch.
                counts = _callgrind([str(floor_binary)], out / f"floor-{family.key}", _floor_script(path, ops, n))
                for k, op in enumerate(ops):
                    self.instructions[(family.key, op.name, FLOOR)] = _per_call(counts, k, n)
                for who in (MOTORBUS, SDK):
                    chosen = self._client_ops(family, ops, who)
                    prefix = out / f"{who}-{family.key}".replace(" ", "")

                    def count(some: list[Op], attempts: int) -> None:
                        counts = _callgrind(_count_calls_command(family, who, path, n, some), prefix, attempts=attempts)
                        loop = _per_call(counts, len(some), n)
                        for k, o in enumerate(some):
                            self.instructions[(family.key, o.name, who)] = _per_call(counts, k, n) - loop

                    try:
                        count(chosen, 1)
                    except RuntimeError:
                        # A missed reply anywhere loses the whole process: one operation a process, a few goes each.
                        for op in chosen:
                            try:
                                count([op], CALLGRIND_ATTEMPTS)
                            except RuntimeError as exc:  # reported in the table, the run goes on
                                print(f"    {family.key} {who} {op.name}: {exc}", flush=True)
                                self.instructions[(family.key, op.name, who)] = str(exc)
                print(f"  instructions counted for {family.key}", flush=True)
        finally:
            shutil.rmtree(out, ignore_errors=True)

    def _client_ops(self, family: Family, ops: list[Op], who: str) -> list[Op]:
        """The operations a client can make: all of them for motorbus, the SDK's where it has them."""
        return [op for op in ops if who == MOTORBUS or (op.sdk_call and not self.sdk_missing[family.key])]

    def count_syscalls(self, peers: dict[str, Peer], floor_binary: Path) -> None:
        """System calls per call of each client, by name, from strace: the same batches as for callgrind."""
        n = self.args.syscall_calls
        out = Path(tempfile.mkdtemp(prefix="motorbus-strace-"))
        try:
            for family in self.families:
                path = peers[family.key].path
                ops = [op for op in family.ops if op.name in SYSCALL_OPS]
                runs = [(FLOOR, ops, [str(floor_binary)], _floor_script(path, ops, n))]
                for who in (MOTORBUS, SDK):
                    chosen = self._client_ops(family, ops, who)
                    if chosen:
                        runs.append((who, chosen, _count_calls_command(family, who, path, n, chosen), None))
                for who, chosen, command, stdin in runs:
                    try:
                        segments = _strace(command, out / f"{who}-{family.key}".replace(" ", ""), stdin)
                    except RuntimeError as exc:  # reported in the table, the run goes on
                        print(f"    {family.key} {who} under strace: {exc}", flush=True)
                        self.syscalls.update({(family.key, op.name, who): str(exc) for op in chosen})
                        continue
                    for k, op in enumerate(chosen):
                        once, twice = segments[3 * k + 1], segments[3 * k + 2]  # N calls, then 2N
                        names = list(twice) + [name for name in once if name not in twice]  # in call order
                        self.syscalls[(family.key, op.name, who)] = {
                            name: (twice.get(name, 0) - once.get(name, 0)) / n for name in names}
                print(f"  system calls counted for {family.key}", flush=True)
        finally:
            shutil.rmtree(out, ignore_errors=True)


def _floor_script(path: str, ops: list[Op], n: int) -> str:
    """The C floor's input: every op in one process, marked batches of each, then quit."""
    lines = "".join(f"marks {path} {op.request.hex()} {op.reply_bytes} {n} {WARMUP}\n" for op in ops)
    return lines + "quit\n"


def _count_calls_command(family: Family, who: str, path: str, n: int, ops: list[Op]) -> list[str]:
    """count_calls.py making marked batches of `ops` through one client."""
    return [sys.executable, str(BENCH / "count_calls.py"), "--family", family.key, "--client", who,
            "--path", path, "--n", str(n), "--warmup", str(WARMUP)] + [op.name for op in ops]


def _strace(command: list[str], prefix: Path, stdin: str | None = None) -> list[dict[str, int]]:
    """System calls by name between successive getppid calls (the batch marks), one dict per stretch."""
    trace = Path(f"{prefix}.strace")
    for _ in range(CALLGRIND_ATTEMPTS):
        result = subprocess.run(["strace", "-f", "-qq", "-o", str(trace), *command],
                                input=stdin, capture_output=True, text=True, timeout=600)
        if result.returncode == 0 and "ok" in result.stdout:
            break
    else:
        own_lines = [line for line in result.stderr.splitlines() if line.strip()]
        raise RuntimeError(f"failed {CALLGRIND_ATTEMPTS} times under strace, last with "
                           f"{own_lines[-1] if own_lines else f'exit status {result.returncode}'}")
    segments: list[dict[str, int]] = [{}]
    with open(trace) as f:
        for line in f:
            match = _SYSCALL_LINE.match(line)
            if not match:
                continue  # a resumed call (counted where it started), a signal, an exit
            name = match.group(1)
            if name == "getppid":
                segments.append({})
            else:
                segments[-1][name] = segments[-1].get(name, 0) + 1
    return segments


_SYSCALL_LINE = re.compile(r"^(?:\d+\s+)?([a-z_0-9]+)\(")


def _callgrind(command: list[str], prefix: Path, stdin: str | None = None,
               attempts: int = CALLGRIND_ATTEMPTS) -> list[int]:
    """Instruction totals of each dump, in order (one dump before every getppid call).

    Slowed down by valgrind on a busy machine, a client that waits for replies by a
    short deadline of its own (the SDKs) now and then misses one: it gets another go.
    """
    for _ in range(attempts):
        for name in glob.glob(f"{prefix}.*"):
            os.remove(name)
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "--dump-before=getppid", f"--callgrind-out-file={prefix}.%p", *command],
            input=stdin, capture_output=True, text=True, timeout=600)
        if result.returncode == 0 and "ok" in result.stdout:
            break
    else:
        own_lines = [line for line in result.stderr.splitlines() if line.strip() and not line.startswith("==")]
        raise RuntimeError(f"failed {attempts} times under callgrind, last with "
                           f"{own_lines[-1] if own_lines else f'exit status {result.returncode}'}")
    dumps = sorted(glob.glob(f"{prefix}.*.*"), key=lambda name: int(name.rsplit(".", 1)[1]))
    totals = []
    for name in dumps:
        with open(name) as f:
            totals.append(next(int(line.split()[1]) for line in f if line.startswith("totals:")))
    return totals


def _per_call(totals: list[int], k: int, n: int) -> float:
    """Batch k is dumps 3k+1 (warm-up), 3k+2 (N calls), 3k+3 (2N calls); 1-based."""
    return (totals[3 * k + 2] - totals[3 * k + 1]) / n


# --- report ------------------------------------------------------------------


def us(ns: float) -> str:
    return f"{ns / 1000:.1f}"


def quantile(values: list[int], q: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(q * len(ordered)))]


class Report:
    def __init__(self, run: Run):
        self.run = run

    def stats(self, mode, family, op, who) -> dict | None:
        """A client's figures for one workload: pooled RTTs, and per round its median RTT and net CPU per call."""
        s = self.run.samples.get((mode, family.name, op.name, who))
        if not s or not s.rtt:
            return None
        loop = self.run.loop_cpu[("c" if who == FLOOR else "py", pause_us(op, dict(MODES)[mode]))]
        net = {r: cpu - loop[r] for r, cpu in s.cpu.items()}
        return {"rtt": statistics.median(s.rtt), "p99": quantile(s.rtt, 0.99),
                "cpu": statistics.median(net.values()), "net": net, "rtt_r": s.rtt_median, "n": len(s.rtt)}

    @staticmethod
    def per_round(a: dict | None, b: dict | None, how: str) -> list[float]:
        """The paired figure of each round in which both clients ran: a − b CPU, a ÷ b CPU or a ÷ b median RTT."""
        if not a or not b:
            return []
        rounds = sorted(a["net"].keys() & b["net"].keys())
        if how == "cpu −":
            return [a["net"][r] - b["net"][r] for r in rounds]
        if how == "cpu ÷":
            return [a["net"][r] / b["net"][r] for r in rounds if b["net"][r] > 0]
        return [a["rtt_r"][r] / b["rtt_r"][r] for r in rounds]

    def paired(self, a: dict | None, b: dict | None, how: str) -> float | None:
        values = self.per_round(a, b, how)
        return statistics.median(values) if values else None

    def note(self, mode, family, op, who) -> str:
        s = self.run.samples.get((mode, family.name, op.name, who))
        if s and s.error:
            return f"failed: {s.error}"
        if who == SDK and self.run.sdk_missing[family.key]:
            return self.run.sdk_missing[family.key]
        if who == SDK and not op.sdk_call:
            return "n/a, see notes"
        return "not run"

    def mode_table(self, mode: str, family: Family) -> list[str]:
        head = ("| call | wire µs | floor RTT med / p99 | floor CPU | motorbus RTT med / p99 | motorbus CPU "
                "| motorbus CPU − floor | motorbus RTT ÷ floor | SDK RTT med / p99 | SDK CPU | SDK CPU − floor "
                "| SDK ÷ motorbus RTT | SDK ÷ motorbus CPU | SDK ÷ motorbus CPU − floor |")
        rows = [head, "|" + "---|" * (head.count("|") - 1)]

        def fmt(value, form):
            return "–" if value is None else form(value)

        for op in family.ops:
            fl, mb, sd = (self.stats(mode, family, op, w) for w in (FLOOR, MOTORBUS, SDK))
            cells = [op.name, f"{op.wire_us:.0f}"]
            cells += [f"{us(fl['rtt'])} / {us(fl['p99'])}", us(fl["cpu"])] if fl else ["–", "–"]
            mb_above = self.paired(mb, fl, "cpu −")
            if mb:
                cells += [f"{us(mb['rtt'])} / {us(mb['p99'])}", us(mb["cpu"]), fmt(mb_above, us),
                          fmt(self.paired(mb, fl, "rtt ÷"), lambda v: f"{v:.2f}")]
            else:
                cells += ["–"] * 4
            if sd:
                sd_above = self.paired(sd, fl, "cpu −")
                cells += [f"{us(sd['rtt'])} / {us(sd['p99'])}", us(sd["cpu"]), fmt(sd_above, us)]
                if mb:
                    above = sd_above / mb_above if sd_above is not None and mb_above and mb_above > 0 else None
                    cells += [fmt(self.paired(sd, mb, "rtt ÷"), lambda v: f"{v:.2f}"),
                              fmt(self.paired(sd, mb, "cpu ÷"), lambda v: f"{v:.1f}"),
                              fmt(above, lambda v: f"{v:.1f}")]
                else:
                    cells += ["–"] * 3
            else:
                cells += [f"({self.note(mode, family, op, SDK)})", "", "", "", "", ""]
            rows.append("| " + " | ".join(cells) + " |")
        return rows

    def instruction_table(self) -> list[str]:
        rows = ["| family | call | C floor | motorbus | SDK | SDK ÷ motorbus |", "|---|---|---|---|---|---|"]
        for family in self.run.families:
            for op in family.ops:
                got = [self.run.instructions.get((family.key, op.name, w)) for w in (FLOOR, MOTORBUS, SDK)]
                if got[1] is None:
                    continue
                counted = [g if isinstance(g, float) else None for g in got]
                ratio = f"{counted[2] / counted[1]:.0f}" if counted[2] and counted[1] else "–"
                cells = [f"{g:,.0f}" if c is not None else ("failed" if g else "n/a" if op.sdk_missing else "not run")
                         for g, c in zip(got, counted)]
                rows.append(f"| {family.key} | {op.name} | " + " | ".join(cells) + f" | {ratio} |")
        return rows

    def floor_table(self) -> list[str]:
        """Where a single read's CPU and RTT above the C floor go: being a Python caller, then the client's own work."""
        rows = ["| family | peer | C floor CPU / RTT | Python floor − C floor | motorbus − Python floor "
                "| SDK − Python floor |", "|---|---|---|---|---|---|"]

        def both(a, b):
            cpu, rtt = self.paired(a, b, "cpu −"), self.per_round(a, b, "rtt ÷")
            if cpu is None or not rtt:
                return "–"
            return f"{'+' if cpu >= 0 else '−'}{us(abs(cpu))} / {(statistics.median(rtt) - 1) * 100:+.1f} %"

        for mode, _ in MODES:
            for family in self.run.families:
                op = family.ops[0]
                fl, py, mb, sd = (self.stats(mode, family, op, w) for w in (FLOOR, PY_FLOOR, MOTORBUS, SDK))
                if not fl or not py:
                    continue
                rows.append(f"| {family.key} | {mode} | {us(fl['cpu'])} / {us(fl['rtt'])} | {both(py, fl)} | "
                            f"{both(mb, py)} | {both(sd, py)} |")
        return rows

    def syscall_table(self) -> list[str]:
        rows = ["| family | call | C floor | motorbus | SDK |", "|---|---|---|---|---|"]
        for family in self.run.families:
            for op in family.ops:
                got = [self.run.syscalls.get((family.key, op.name, w)) for w in (FLOOR, MOTORBUS, SDK)]
                if got[1] is None:
                    continue
                cells = [syscall_text(g) if isinstance(g, dict) else ("failed" if g else "n/a") for g in got]
                rows.append(f"| {family.key} | {op.name} | " + " | ".join(cells) + " |")
        return rows

    def targets(self) -> list[str]:
        """Each target judged on the median over rounds of its paired figure; 'rounds' counts the rounds meeting it."""
        rows = ["| target | family | figures (median over rounds of the paired figure) | rounds meeting it | met |",
                "|---|---|---|---|---|"]
        imm, slow = MODES[0][0], MODES[1][0]

        def share(values, test):
            return f"{sum(map(test, values))}/{len(values)}"

        for family in self.run.families:
            op = family.ops[0]  # read raw
            fl, mb, sd = (self.stats(imm, family, op, w) for w in (FLOOR, MOTORBUS, SDK))
            mb_above, sd_above = self.per_round(mb, fl, "cpu −"), self.per_round(sd, fl, "cpu −")
            if mb_above and sd_above:
                a, b = statistics.median(mb_above), statistics.median(sd_above)
                pairs = [(x, y) for x, y in zip(mb_above, sd_above)]
                ratio = f" (1/{b / a:.1f})" if a > 0 else ""
                rows.append(f"| read, immediate peer: motorbus CPU above floor ≤ 1/10 of SDK's | {family.key} | "
                            f"{us(a)} µs vs {us(b)} µs{ratio} | {share(pairs, lambda p: p[0] <= p[1] / 10)} | "
                            f"{yes(a <= b / 10)} |")
            m_i, s_i = (self.run.instructions.get((family.key, op.name, w)) for w in (MOTORBUS, SDK))
            if isinstance(m_i, float) and isinstance(s_i, float):
                rows.append(f"| read: motorbus instructions ≤ 1/30 of SDK's | {family.key} | "
                            f"{m_i:,.0f} vs {s_i:,.0f} (1/{s_i / m_i:.1f}) | one count | {yes(m_i <= s_i / 30)} |")
            mb_slow = self.stats(slow, family, op, MOTORBUS)
            growth = self.per_round(mb_slow, mb, "cpu ÷")
            if growth:
                g = statistics.median(growth)
                rows.append(f"| read: motorbus CPU with 500 µs peer ≤ 1.5 × immediate | {family.key} | "
                            f"{us(mb_slow['cpu'])} µs vs {us(mb['cpu'])} µs (×{g:.2f}) | "
                            f"{share(growth, lambda v: v <= 1.5)} | {yes(g <= 1.5)} |")
            for mode in (imm, slow):
                fl, mb = (self.stats(mode, family, op, w) for w in (FLOOR, MOTORBUS))
                ratios = self.per_round(mb, fl, "rtt ÷")
                if ratios:
                    q = statistics.median(ratios)
                    rows.append(f"| read, {mode} peer: motorbus RTT within 10 % of floor | {family.key} | "
                                f"{us(mb['rtt'])} µs vs {us(fl['rtt'])} µs ({(q - 1) * 100:+.1f} %) | "
                                f"{share(ratios, lambda v: v <= 1.1)} | {yes(q <= 1.1)} |")
        return rows

    def class_table(self, mode: str) -> list[str]:
        """Each class's read of the model register, alone and synced, beside its protocol's C floor."""
        ops = self.run.classes[0].ops
        head = ["class", "bus"] + [f"{op.name} {what}" for op in ops for what in ("RTT med / p99", "CPU (− floor)")]
        rows = ["| " + " | ".join(head) + " |", "|" + "---|" * len(head)]
        for family in self.run.classes:
            floor_family = self.run.class_floor[family.key]
            if floor_family is family:
                rows.append(self.class_row(f"*{FLOOR}*", family.key, mode, floor_family, FLOOR, None))
            rows.append(self.class_row(family.motorbus_class, family.key, mode, family, MOTORBUS, floor_family))
        return rows

    def class_row(self, label, key, mode, family, who, floor_family) -> str:
        cells = [label, key]
        for op in family.ops:
            st = self.stats(mode, family, op, who)
            fl = floor_family and self.stats(mode, floor_family, op, FLOOR)
            if not st:
                cells += [f"({self.note(mode, family, op, who)})", ""]
                continue
            diff = self.paired(st, fl, "cpu −") if fl else None
            above = f" ({'+' if diff >= 0 else '−'}{us(abs(diff))})" if diff is not None else ""
            cells += [f"{us(st['rtt'])} / {us(st['p99'])}", us(st["cpu"]) + above]
        return "| " + " | ".join(cells) + " |"

    def failure_note(self) -> str:
        dropped = [f"{who} {name} {op} ({mode} peer): {len(s.failures)} of {len(s.failures) + len(s.cpu)} "
                   f"({s.failures[-1]})" for (mode, name, op, who), s in self.run.samples.items() if s.failures]
        dropped += sorted({f"{who} {key} under callgrind: {text}" for (key, _, who), text in
                           self.run.instructions.items() if isinstance(text, str)})
        if not dropped:
            return "- No batch failed."
        return ("- Batches dropped after a failed call (the run goes on with the next one; figures are from the "
                "others): " + "; ".join(dropped) + ".")

    def feetech_sync_read_note(self) -> str:
        family = next(f for f in self.run.families if f.key == "feetech")
        failed = [f"{op.name} ({s.error})" for op in family.ops if op.name.startswith("sync read")
                  for mode, _ in MODES
                  if (s := self.run.samples.get((mode, family.name, op.name, SDK))) and s.failures and not s.rtt]
        if failed:
            return "- The Feetech SDK's sync read failed with this fake bus: " + "; ".join(failed) + "."
        return "- The Feetech SDK's sync read works with this fake bus (the Protocol 1.0 frame, instruction 0x82)."

    def markdown(self, settings: str, elapsed: float) -> str:
        run = self.run
        out = ["# motorbus call benchmark", "", settings, ""]
        out += ["## Targets", ""] + self.targets() + [""]
        for mode, delay in MODES:
            for family in run.families:
                sizes = sorted({run.calls.get((mode, family.name, op.name), 0) for op in family.ops})
                out += [f"## {family.title}, peer answers {'at once' if delay == 0 else 'after ' + mode}", "",
                        f"Times in µs per call; {run.args.rounds} rounds of {sizes[0]}–{sizes[-1]} calls per client.",
                        ""] + self.mode_table(mode, family) + [""]
        imm = MODES[0][0]  # the classes are measured with the immediate peer only
        if (imm, run.classes[0].name, run.classes[0].ops[0].name, MOTORBUS) in run.samples:
            sizes = sorted({run.calls[(imm, f.name, op.name)] for f in run.classes for op in f.ops})
            registers = ", ".join(f"`{name}` on {key}" for key, (name, _) in workloads.MODEL_REGISTER.items())
            out += ["## Every class, peer answers at once", "",
                    f"Each class reads its model register ({registers}; raw, {workloads.MODEL_WIDTH} bytes) from one "
                    f"servo and from {workloads.CLASS_SYNC_SIZE}; within a protocol every class sends the same bytes, "
                    f"measured once by the C floor. Times in µs per call; CPU − floor in brackets; "
                    f"{run.args.rounds} rounds of {sizes[0]}–{sizes[-1]} calls per client.", ""]
            out += self.class_table(imm) + [""]
        if any(key[3] == PY_FLOOR for key in run.samples):
            out += ["## Where a read's cost above the floor goes", "",
                    f"Read raw. The {PY_FLOOR} makes the {FLOOR}'s exchange (write, poll, read of the same bytes) "
                    "from Python with `os.write`, `select.poll` and `os.read`, in the same measuring loop as "
                    "motorbus and the SDK: it is what any Python caller pays for waking up for the reply. "
                    "CPU µs per call / RTT; differences are paired per round, median over rounds.", ""]
            out += self.floor_table() + [""]
        if run.instructions:
            out += ["## User-space instructions per call (callgrind, immediate peer)", "",
                    f"(2N − N calls) ÷ N with N = {run.args.callgrind_calls}; the Python loop's own "
                    "instructions are subtracted. The SDKs wait for replies by polling in a loop, so their "
                    "counts include that loop and change with timing from run to run (up to about 2×).", ""]
            out += self.instruction_table() + [""]
        if run.syscalls:
            out += ["## System calls per call (strace, immediate peer)", "",
                    f"(2N − N calls) ÷ N with N = {run.args.syscall_calls}, of the client process alone, by name. "
                    "The SDKs' counts include their polling loop, so they depend on timing, and strace "
                    "slows every call down.", ""]
            out += self.syscall_table() + [""]
        out += ["## Notes", ""]
        out += ["- Wire check (request bytes of each client, against the expected packet): "
                + ("all identical." if not run.wire_check else "; ".join(run.wire_check))]
        out += [
            "- wire µs: bytes on the bus (request + all replies) × 10 bits at 1 Mbps; the pseudo-terminal "
            "itself has no baud-rate delay, so this is what a real bus would add.",
            "- Rounds: each round runs every workload of both peers; the clients of one workload run back "
            "to back (order rotated each round), so they see the same state of the machine. Paired figures "
            "(− floor, ÷ floor, SDK ÷ motorbus, 500 µs ÷ immediate) are computed within each round and "
            "reported as the median over the rounds; the targets are judged on those medians.",
            "- RTT med / p99: call start to return, pooled over all rounds; the ÷ columns are the median over "
            "rounds of the ratio of each round's median RTTs. CPU: user + system time of the calling "
            "process over a batch ÷ calls, minus the measuring loop's own cost in the same round "
            "(a loop of `bool()` calls, plus the same sleeps for the paced calls); median over the rounds.",
            "- The floor waits for the reply in poll(), as motorbus does; the SDKs spin on the port, which "
            "burns CPU but can see the reply a few µs sooner than a sleeping thread is woken, so their RTT "
            "can come out below the floor's.",
            "- Sync writes get no reply: each call is followed by a pause of the peer's delay + 500 µs "
            "so the peer keeps up; their RTT is the time to hand the packet to the port.",
            "- The SDK's converted read is its raw read followed by the same conversion in Python.",
            f"- Protocol 1.0: {run.families[1].ops[3].sdk_missing}, so its sync reads compare motorbus with the "
            "floor only.",
            self.feetech_sync_read_note(),
            self.failure_note(),
            "- The SDKs wait for a reply by polling the port in a loop: with the 500 µs peer their CPU time "
            "per call is about their round-trip time.",
            f"- Full run: {elapsed:.0f} s.",
        ]
        return "\n".join(out) + "\n"


def syscall_text(counts: dict[str, float]) -> str:
    """'4: ioctl 1, write 1, poll 1, read 1', the busiest first, else in call order; under 0.05 a call left out."""
    shown = sorted(((v, k) for k, v in counts.items() if v >= 0.05), key=lambda vk: -vk[0])

    def num(v):
        return f"{v:.0f}" if abs(v - round(v)) < 0.05 else f"{v:.1f}"

    return f"{num(sum(counts.values()))}: " + ", ".join(f"{k} {num(v)}" for v, k in shown)


def yes(ok: bool) -> str:
    return "**yes**" if ok else "**no**"


def settings_text(args) -> str:
    def version(name):
        try:
            return metadata.version(name)
        except metadata.PackageNotFoundError:
            return "not installed"

    return (f"{time.strftime('%Y-%m-%d %H:%M')}, {platform.system()} {platform.release()}, {os.cpu_count()} CPUs, "
            f"Python {platform.python_version()}; motorbus {version('motorbus')}, dynamixel-sdk "
            f"{version('dynamixel-sdk')}, feetech-servo-sdk {version('feetech-servo-sdk')}. Clients talk to "
            f"bench/peer.py (tests/fakebus.py in its own process, 20 servos) over a pseudo-terminal at "
            f"{workloads.BAUD} baud.")


def print_markdown_as_text(text: str) -> None:
    """The report for a terminal: tables in aligned columns."""
    table: list[list[str]] = []

    def flush() -> None:
        if not table:
            return
        widths = [max(len(row[i]) if i < len(row) else 0 for row in table) for i in range(max(map(len, table)))]
        for row in table:
            print("  ".join(cell.ljust(w) if i == 0 else cell.rjust(w) for i, (cell, w) in enumerate(zip(row, widths))))
        table.clear()

    for line in text.splitlines():
        if line.startswith("|"):
            if not line.startswith("|---"):
                table.append([cell.strip().replace("**", "") for cell in line.strip("|").split("|")])
            continue
        flush()
        print(line.replace("**", ""))
    flush()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=16)
    parser.add_argument("--batch-seconds", type=float, default=0.035, help="rough length of one batch")
    parser.add_argument("--class-batch-seconds", type=float, default=0.012,
                        help="rough length of one batch of the every-class workloads (0: none)")
    parser.add_argument("--callgrind-calls", type=int, default=100, help="N for the instruction counts")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--syscall-calls", type=int, default=100, help="N for the system call counts")
    parser.add_argument("--no-strace", action="store_true")
    parser.add_argument("--quick", action="store_true", help="a short run to try the script")
    parser.add_argument("--out", type=Path, default=BENCH / "results.md")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.batch_seconds, args.class_batch_seconds = 3, 0.02, 0.01
        args.callgrind_calls = args.syscall_calls = 20

    started = time.monotonic()
    if os.geteuid() != 0:
        print("note: motorbus marks each port exclusive (TIOCEXCL) and the peer keeps it open, so without "
              "root the other clients cannot open it after motorbus has: run as root")
    run = Run(args)
    for key, why in run.sdk_missing.items():
        if why:
            print(f"note: {why}; its columns stay empty")
    floor_binary = build_floor()
    run.check_wire()
    print("wire check:", "all clients send the same bytes" if not run.wire_check else run.wire_check, flush=True)

    floor = Floor(floor_binary)
    peers: dict[tuple[str, int], Peer] = {}
    try:
        for _, delay in MODES:
            for f in run.families:
                peers[(f.key, delay)] = Peer(f.key, delay)
        run.measure(floor, peers)
        immediate = {key: peer for (key, delay), peer in peers.items() if delay == 0}
        if not args.no_callgrind:
            if shutil.which("valgrind"):
                run.count_instructions(immediate, floor_binary)
            else:
                print("note: valgrind not found; no instruction counts")
        if not args.no_strace:
            if shutil.which("strace"):
                run.count_syscalls(immediate, floor_binary)
            else:
                print("note: strace not found; no system call counts")
    finally:
        for peer in peers.values():
            peer.close()
        floor.close()

    text = Report(run).markdown(settings_text(args), time.monotonic() - started)
    args.out.write_text(text)
    print()
    print_markdown_as_text(text)
    print(f"written to {args.out.relative_to(ROOT) if args.out.is_relative_to(ROOT) else args.out}")


if __name__ == "__main__":
    main()
