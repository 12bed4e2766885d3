#!/usr/bin/env python3
"""From process start to the three global shortcuts registered, in milliseconds.

    startup.py [--until TEXT --count N] RUNS COMMAND...

Runs COMMAND (the program and its arguments) RUNS times on the current DISPLAY and times, from
just before the fork, the arrival of its third "Registered OK:" line on standard output (the
program writes each log line as it happens); --until and --count time another line instead, for
a program to compare with. Between runs the program is ended and its store kept, as after a first
start. Prints each figure, then the median with the spread.
"""
import argparse
import os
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


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("--until", default=REGISTERED)
    parser.add_argument("--count", type=int, default=3)
    parser.add_argument("runs", type=int)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    one_start(args.command, args.until, args.count)  # creates the store, warms the file cache
    figures = []
    for run in range(args.runs):
        figures.append(one_start(args.command, args.until, args.count))
        print(f"run {run + 1}: {figures[-1]:.0f} ms", flush=True)
        time.sleep(0.5)
    print(f"start to {args.count} x \"{args.until}\": median {statistics.median(figures):.0f} ms "
          f"(min {min(figures):.0f}, max {max(figures):.0f}, {args.runs} runs, "
          f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores)")


if __name__ == "__main__":
    main()
