"""Run under valgrind --tool=callgrind --dump-before=getppid by bench_calls.py.

For each operation: a warm-up, then N calls, then 2N calls, each batch closed by
a call to getppid() (so by a profile dump: nothing else here calls it). A last pair of batches runs the
bare loop. The per-call instruction count is read from the dumps by the caller.
"""

from __future__ import annotations

import argparse
import os

import workloads


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--family", required=True)
    parser.add_argument("--client", required=True, choices=[workloads.MOTORBUS, workloads.SDK])
    parser.add_argument("--path", required=True)
    parser.add_argument("--n", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=30)
    parser.add_argument("ops", nargs="+")
    args = parser.parse_args()

    mark = os.getppid
    family = next(f for f in workloads.families() if f.key == args.family)
    ops = {op.name: op for op in family.ops}

    def batch(call, call_args, n):
        for _ in range(n):
            call(*call_args)

    for name in args.ops:
        client = workloads.Client(family, ops[name], args.client, args.path)
        batch(client.call, client.args, args.warmup)
        mark()
        batch(client.call, client.args, args.n)
        mark()
        batch(client.call, client.args, 2 * args.n)
        mark()
        client.close()
    # The loop alone, with a call as cheap as there is.
    batch(bool, (), args.warmup)
    mark()
    batch(bool, (), args.n)
    mark()
    batch(bool, (), 2 * args.n)
    mark()
    print("ok", flush=True)


if __name__ == "__main__":
    main()
