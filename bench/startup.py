#!/usr/bin/env python3
"""From process start to the three global shortcuts registered, in milliseconds.

    startup.py PROGRAM RUNS

Starts PROGRAM --minimized RUNS times on the current DISPLAY and times, from just before the
fork, the arrival of its third "Registered OK:" line on standard output (the program writes
each log line as it happens). Between runs the program is ended and its store kept, as after a
first start. Prints each figure, then the median with the spread.
"""
import os
import signal
import statistics
import subprocess
import sys
import time

REGISTERED = "[Shortcut] Registered OK:"


def one_start(program: str) -> float:
    started = time.monotonic()
    child = subprocess.Popen([program, "--minimized"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True, bufsize=1)
    seen = 0
    elapsed = None
    deadline = started + 30
    for line in child.stdout:
        if REGISTERED in line:
            seen += 1
            if seen == 3:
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
        sys.exit(f"startup: only {seen} shortcuts registered")
    return elapsed


def main() -> None:
    program, runs = sys.argv[1], int(sys.argv[2])
    one_start(program)  # the first start creates the store and warms the file cache
    figures = []
    for run in range(runs):
        figures.append(one_start(program))
        print(f"run {run + 1}: {figures[-1]:.0f} ms", flush=True)
        time.sleep(0.5)
    print(f"start to three shortcuts: median {statistics.median(figures):.0f} ms "
          f"(min {min(figures):.0f}, max {max(figures):.0f}, {runs} runs, "
          f"load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores); target < 300 ms")


if __name__ == "__main__":
    main()
