#!/usr/bin/env python3
"""From process start to the three global shortcuts registered, in milliseconds.

    startup.py [--until TEXT --count N] [--baseline COMMAND [--baseline-until TEXT
               --baseline-count N]] RUNS COMMAND...

Runs COMMAND (the program and its arguments) RUNS times on the current DISPLAY and times, from
just before the fork, the arrival of its third "Registered OK:" line on standard output (the
program writes each log line as it happens); --until and --count time another line instead, for
a program to compare with. Between runs the program is ended and its store kept, as after a first
start. Prints each figure, then the median with the spread and the worst run.

--baseline (one command line, split as a shell would) is started in turn with COMMAND, each
time, and timed to its first "mapped" line (or --baseline-until, --baseline-count): both see the
same load, and each figure comes with its ratio to the baseline's.
"""
import argparse
import os
import shlex
import signal
import statistics
import subprocess
import sys
import time

REGISTERED = "[Shortcut] Registered OK:"


def one_start(command: list, until: str, count: int) -> float:
    started = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             text=True, bufsize=1)
    seen = 0
    elapsed = None
    deadline = started + 30
    for line in child.stdout:
        if until in line:
            seen += 1
            if seen == count:
                elapsed = (time.monotonic() - started) * 1000
                break
        if time.monotonic() > deadline:
            break
    child.send_signal(signal.SIGTERM)
    try:
        child.wait(10)
    except subprocess.TimeoutExpired:
        child.kill()
        child.wait()
    if elapsed is None:
        sys.exit(f"startup: only {seen} of {count} \"{until}\" lines from {command[0]}")
    return elapsed


def summary(name: str, figures: list) -> str:
    return (f"{name}: median {statistics.median(figures):.0f} ms (min {min(figures):.0f}, "
            f"worst {max(figures):.0f}, {len(figures)} runs)")


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--until", default=REGISTERED)
    parser.add_argument("--count", type=int, default=3)
    parser.add_argument("--baseline")
    parser.add_argument("--baseline-until", default="mapped")
    parser.add_argument("--baseline-count", type=int, default=1)
    parser.add_argument("runs", type=int)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    baseline = shlex.split(args.baseline) if args.baseline else None

    def start_program() -> float:
        return one_start(args.command, args.until, args.count)

    def start_baseline() -> float:
        return one_start(baseline, args.baseline_until, args.baseline_count)

    # The first starts create the store and warm the file cache.
    start_program()
    if baseline:
        start_baseline()
    figures, baselines = [], []
    for run in range(args.runs):
        figures.append(start_program())
        line = f"run {run + 1}: {figures[-1]:.0f} ms"
        time.sleep(0.5)
        if baseline:
            baselines.append(start_baseline())
            line += f", baseline {baselines[-1]:.0f} ms, ratio {figures[-1] / baselines[-1]:.2f}"
            time.sleep(0.5)
        print(line, flush=True)
    print(summary(f"start to {args.count} x \"{args.until}\"", figures))
    if baseline:
        print(summary(f"baseline, start to {args.baseline_count} x \"{args.baseline_until}\"",
                      baselines))
        ratios = [figure / base for figure, base in zip(figures, baselines)]
        print(f"ratio to the baseline: of the medians {statistics.median(figures) / statistics.median(baselines):.2f}, "
              f"of the worst runs {max(figures) / max(baselines):.2f}; "
              f"run by run median {statistics.median(ratios):.2f}, worst {max(ratios):.2f}")
    print(f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")


if __name__ == "__main__":
    main()
