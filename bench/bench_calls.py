"""Per-call cost of motorbus against the vendors' SDKs and a bare C client.

    make bench                                   # or:
    .venv/bin/python bench/bench_calls.py [--rounds 8] [--batch-seconds 0.1] [--class-batch-seconds 0.03] [--quick]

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

Figures: median and 99th percentile round-trip time per call (pooled over all
rounds), CPU time per call of the calling process (user + system over a batch,
median over the rounds, net of the measuring loop), and user-space instructions
per call under callgrind (the difference between batches of N and 2N calls, so
start-up and warm-up cancel out). Results go to stdout and bench/results.md.
"""

from __future__ import annotations

import argparse
import glob
import os
import platform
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
from workloads import FLOOR, MOTORBUS, SDK, Client, Family, Op  # noqa: E402

MODES = (("immediate", 0), ("500 µs", 500))
WARMUP = 10
SETTLE_S = 0.005  # between batches, so the peer starts each one idle
CALLGRIND_ATTEMPTS = 3
CALLGRIND_OPS = ("read raw", "read converted", "write", "sync read ×6", "sync write ×6")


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
    rtt: list[int]
    cpu: list[float]  # per call, one value a batch, before the loop is subtracted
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
        self.loop_cpu: dict[tuple, list[float]] = {}  # (lang, pause) -> per-iteration CPU
        self.instructions: dict[tuple, float | str] = {}
        self.calls: dict[tuple, int] = {}  # batch size per (mode, family, op)
        self.wire_check: list[str] = []

    def clients(self, family: Family, op: Op) -> list[str]:
        who = [FLOOR, MOTORBUS]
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
                            client.call(*client.args)
                            bus.wait_for_packets(1)
                            bus.wait_quiet(0.01)
                        finally:
                            client.close()
                        if bus.received != op.request:
                            self.wire_check.append(
                                f"{family.name} {op.name} {who}: sent {bus.received.hex(' ')}, "
                                f"expected {op.request.hex(' ')}")

    def measure_mode(self, mode: str, delay_us: int, floor: Floor, peers: dict[str, Peer]) -> None:
        groups = self.groups(delay_us)
        # Batch sizes from a short probe, so every batch lasts about as long.
        for families, _, seconds in groups:
            for family, op in ((f, op) for f in families for op in f.ops):
                client = Client(family, op, MOTORBUS, peers[family.key].path)
                pause = pause_us(op, delay_us)
                _, rtts = python_batch(client.call, client.args, 20, pause)
                client.close()
                per_call = statistics.median(rtts) * 1e-9 + pause * 1e-6
                self.calls[(mode, family.name, op.name)] = max(20, min(int(seconds / per_call), 5000))

        pauses = sorted({pause_us(op, delay_us) for families, _, _ in groups for f in families for op in f.ops})
        for r in range(self.args.rounds):
            started = time.monotonic()
            group_seconds = []
            for pause in pauses:  # the measuring loop alone
                n = 2000 if pause == 0 else 100
                self.loop_cpu.setdefault(("py", pause), []).append(python_batch(bool, (), n, pause)[0] / n)
                self.loop_cpu.setdefault(("c", pause), []).append(floor.idle(n, pause) / n)
            for families, clients, _ in groups:
                group_seconds.append(-time.monotonic())
                for family, op in ((f, op) for f in families for op in f.ops):
                    who = clients(family, op)
                    who = who[r % len(who):] + who[: r % len(who)]  # a different order each round
                    n = self.calls[(mode, family.name, op.name)]
                    for client_name in who:
                        self._batch(mode, family, op, client_name, peers[family.key].path, n,
                                    pause_us(op, delay_us), floor)
                group_seconds[-1] += time.monotonic()
            classes = f" (every class: {group_seconds[1]:.1f} s)" if len(group_seconds) > 1 else ""
            print(f"  {mode}: round {r + 1}/{self.args.rounds} in {time.monotonic() - started:.1f} s{classes}",
                  flush=True)

    def _batch(self, mode, family, op, who, path, n, pause, floor) -> None:
        samples = self.samples.setdefault((mode, family.name, op.name, who), Samples([], []))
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
        samples.cpu.append(cpu / n)

    def count_instructions(self, peers: dict[str, Peer], floor_binary: Path) -> None:
        n = self.args.callgrind_calls
        out = Path(tempfile.mkdtemp(prefix="motorbus-callgrind-"))
        try:
            for family in self.families:
                path = peers[family.key].path
                ops = [op for op in family.ops if op.name in CALLGRIND_OPS]
                # The floor: every op in one process, a dump after each batch.
                lines = "".join(f"marks {path} {op.request.hex()} {op.reply_bytes} {n} {WARMUP}\n" for op in ops)
                counts = _callgrind([str(floor_binary)], out / f"floor-{family.key}", lines + "quit\n")
                for k, op in enumerate(ops):
                    self.instructions[(family.key, op.name, FLOOR)] = _per_call(counts, k, n)
                for who in (MOTORBUS, SDK):
                    chosen = [op for op in ops if who == MOTORBUS or (op.sdk_call and not self.sdk_missing[family.key])]
                    command = [sys.executable, str(BENCH / "count_calls.py"), "--family", family.key, "--client", who,
                               "--path", path, "--n", str(n), "--warmup", str(WARMUP)] + [op.name for op in chosen]
                    try:
                        counts = _callgrind(command, out / f"{who}-{family.key}".replace(" ", ""))
                    except RuntimeError as exc:  # reported in the table, the run goes on
                        print(f"    {family.key} {who}: {exc}", flush=True)
                        self.instructions.update({(family.key, op.name, who): str(exc) for op in chosen})
                        continue
                    loop = _per_call(counts, len(chosen), n)
                    for k, op in enumerate(chosen):
                        self.instructions[(family.key, op.name, who)] = _per_call(counts, k, n) - loop
                print(f"  instructions counted for {family.key}", flush=True)
        finally:
            shutil.rmtree(out, ignore_errors=True)


def _callgrind(command: list[str], prefix: Path, stdin: str | None = None) -> list[int]:
    """Instruction totals of each dump, in order (one dump before every getppid call).

    Slowed down by valgrind on a busy machine, a client that waits for replies by a
    short deadline of its own (the SDKs) now and then misses one: it gets another go.
    """
    for _ in range(CALLGRIND_ATTEMPTS):
        for name in glob.glob(f"{prefix}.*"):
            os.remove(name)
        result = subprocess.run(
            ["valgrind", "--tool=callgrind", "--dump-before=getppid", f"--callgrind-out-file={prefix}.%p", *command],
            input=stdin, capture_output=True, text=True, timeout=600)
        if result.returncode == 0 and "ok" in result.stdout:
            break
    else:
        own_lines = [line for line in result.stderr.splitlines() if line.strip() and not line.startswith("==")]
        raise RuntimeError(f"failed {CALLGRIND_ATTEMPTS} times under callgrind, last with "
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
        s = self.run.samples.get((mode, family.name, op.name, who))
        if not s or not s.rtt:
            return None
        lang = "c" if who == FLOOR else "py"
        loop = statistics.median(self.run.loop_cpu[(lang, pause_us(op, dict(MODES)[mode]))])
        return {"rtt": statistics.median(s.rtt), "p99": quantile(s.rtt, 0.99),
                "cpu": statistics.median(s.cpu) - loop, "n": len(s.rtt)}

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
        for op in family.ops:
            fl, mb, sd = (self.stats(mode, family, op, w) for w in (FLOOR, MOTORBUS, SDK))
            cells = [op.name, f"{op.wire_us:.0f}"]
            cells += [f"{us(fl['rtt'])} / {us(fl['p99'])}", us(fl["cpu"])] if fl else ["–", "–"]
            if mb:
                cells += [f"{us(mb['rtt'])} / {us(mb['p99'])}", us(mb["cpu"])]
                cells += [us(mb["cpu"] - fl["cpu"]), f"{mb['rtt'] / fl['rtt']:.2f}"] if fl else ["–", "–"]
            else:
                cells += ["–"] * 4
            if sd:
                cells += [f"{us(sd['rtt'])} / {us(sd['p99'])}", us(sd["cpu"]), us(sd["cpu"] - fl["cpu"]) if fl else "–"]
                if mb:
                    above = (sd["cpu"] - fl["cpu"]) / (mb["cpu"] - fl["cpu"]) if fl and mb["cpu"] > fl["cpu"] else None
                    cells += [f"{sd['rtt'] / mb['rtt']:.2f}", f"{sd['cpu'] / mb['cpu']:.1f}",
                              f"{above:.1f}" if above else "–"]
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

    def targets(self) -> list[str]:
        rows = ["| target | family | figures | met |", "|---|---|---|---|"]
        imm, slow = MODES[0][0], MODES[1][0]
        for family in self.run.families:
            op = family.ops[0]  # read raw
            fl, mb, sd = (self.stats(imm, family, op, w) for w in (FLOOR, MOTORBUS, SDK))
            if fl and mb and sd:
                a, b = mb["cpu"] - fl["cpu"], sd["cpu"] - fl["cpu"]
                share = f" (1/{b / a:.1f})" if a > 0 else ""
                rows.append(f"| read, immediate peer: motorbus CPU above floor ≤ 1/10 of SDK's | {family.key} | "
                            f"{us(a)} µs vs {us(b)} µs{share} | {yes(a <= b / 10)} |")
            m_i, s_i = (self.run.instructions.get((family.key, op.name, w)) for w in (MOTORBUS, SDK))
            if isinstance(m_i, float) and isinstance(s_i, float):
                rows.append(f"| read: motorbus instructions ≤ 1/30 of SDK's | {family.key} | "
                            f"{m_i:,.0f} vs {s_i:,.0f} (1/{s_i / m_i:.1f}) | {yes(m_i <= s_i / 30)} |")
            mb_slow = self.stats(slow, family, op, MOTORBUS)
            if mb and mb_slow:
                rows.append(f"| read: motorbus CPU with 500 µs peer ≤ 1.5 × immediate | {family.key} | "
                            f"{us(mb_slow['cpu'])} µs vs {us(mb['cpu'])} µs (×{mb_slow['cpu'] / mb['cpu']:.2f}) | "
                            f"{yes(mb_slow['cpu'] <= 1.5 * mb['cpu'])} |")
            for mode in (imm, slow):
                fl, mb = (self.stats(mode, family, op, w) for w in (FLOOR, MOTORBUS))
                if fl and mb:
                    rows.append(f"| read, {mode} peer: motorbus RTT within 10 % of floor | {family.key} | "
                                f"{us(mb['rtt'])} µs vs {us(fl['rtt'])} µs ({(mb['rtt'] / fl['rtt'] - 1) * 100:+.1f} %) | "
                                f"{yes(mb['rtt'] <= 1.1 * fl['rtt'])} |")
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
            above = f" ({'+' if st['cpu'] >= fl['cpu'] else '−'}{us(abs(st['cpu'] - fl['cpu']))})" if fl else ""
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
        if run.instructions:
            out += ["## User-space instructions per call (callgrind, immediate peer)", "",
                    f"(2N − N calls) ÷ N with N = {run.args.callgrind_calls}; the Python loop's own "
                    "instructions are subtracted. The SDKs wait for replies by polling in a loop, so their "
                    "counts include that loop and change with timing from run to run (up to about 2×).", ""]
            out += self.instruction_table() + [""]
        out += ["## Notes", ""]
        out += [f"- Wire check (request bytes of each client, against the expected packet): "
                + ("all identical." if not run.wire_check else "; ".join(run.wire_check))]
        out += [
            "- wire µs: bytes on the bus (request + all replies) × 10 bits at 1 Mbps; the pseudo-terminal "
            "itself has no baud-rate delay, so this is what a real bus would add.",
            "- RTT: call start to return, pooled over all rounds. CPU: user + system time of the calling "
            "process over a batch ÷ calls, median over the rounds, minus the measuring loop's own cost "
            "(a loop of `bool()` calls, plus the same sleeps for the paced calls).",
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
    parser.add_argument("--rounds", type=int, default=8)
    parser.add_argument("--batch-seconds", type=float, default=0.1, help="rough length of one batch")
    parser.add_argument("--class-batch-seconds", type=float, default=0.03,
                        help="rough length of one batch of the every-class workloads (0: none)")
    parser.add_argument("--callgrind-calls", type=int, default=100, help="N for the instruction counts")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--quick", action="store_true", help="a short run to try the script")
    parser.add_argument("--out", type=Path, default=BENCH / "results.md")
    args = parser.parse_args()
    if args.quick:
        args.rounds, args.batch_seconds, args.class_batch_seconds, args.callgrind_calls = 2, 0.02, 0.01, 20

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
    try:
        for mode, delay in MODES:
            peers = {f.key: Peer(f.key, delay) for f in run.families}
            try:
                run.measure_mode(mode, delay, floor, peers)
                if delay == 0 and not args.no_callgrind:
                    if shutil.which("valgrind"):
                        run.count_instructions(peers, floor_binary)
                    else:
                        print("note: valgrind not found; no instruction counts")
            finally:
                for peer in peers.values():
                    peer.close()
    finally:
        floor.close()

    text = Report(run).markdown(settings_text(args), time.monotonic() - started)
    args.out.write_text(text)
    print()
    print_markdown_as_text(text)
    print(f"written to {args.out.relative_to(ROOT) if args.out.is_relative_to(ROOT) else args.out}")


if __name__ == "__main__":
    main()
