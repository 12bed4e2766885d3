#!/usr/bin/env python3
"""Idle footprint of a process and all its descendants (web processes included).

    footprint.py PID SECONDS

Prints one line: the summed proportional set size (PSS, /proc/*/smaps_rollup) of PID and its
descendants, their summed resident set size (RSS, which counts shared pages in full in each) and
unique set size (USS, the pages only they map), and the processor time they used over the next
SECONDS as a share of one core.
"""
import os
import sys
import time

TICKS = os.sysconf("SC_CLK_TCK")


def stat_fields(pid: int) -> list:
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()


def family(root: int) -> list:
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                parents[int(name)] = int(stat_fields(int(name))[1])
            except OSError:
                pass
    members = [root]
    for member in members:
        members += [pid for pid, parent in parents.items() if parent == member]
    return members


def rollup_kb(pid: int, field: str) -> int:
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def cpu_ticks(pids: list) -> int:
    total = 0
    for pid in pids:
        try:
            fields = stat_fields(pid)
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total


def main() -> None:
    root, seconds = int(sys.argv[1]), float(sys.argv[2])
    members = family(root)
    pss = sum(rollup_kb(pid, "Pss") for pid in members) / 1024
    rss = sum(rollup_kb(pid, "Rss") for pid in members) / 1024
    # Pages no other process maps: unlike PSS, this does not move with what else runs.
    uss = sum(rollup_kb(pid, "Private_Clean") + rollup_kb(pid, "Private_Dirty")
              for pid in members) / 1024
    names = []
    for pid in members:
        with open(f"/proc/{pid}/comm") as f:
            names.append(f.read().strip())
    before = cpu_ticks(members)
    time.sleep(seconds)
    used = (cpu_ticks(members) - before) / TICKS
    print(f"pss_mb={pss:.1f} cpu_percent={100 * used / seconds:.3f} rss_mb={rss:.1f}"
          f" uss_mb={uss:.1f} processes={','.join(names)}")


if __name__ == "__main__":
    main()
