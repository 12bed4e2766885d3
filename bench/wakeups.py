#!/usr/bin/env python3
"""Wake-ups of an idle process, thread by thread.

    wakeups.py PID SECONDS

A thread that blocks (a sleep, a poll, a wait on a lock) and is woken again counts one voluntary
context switch in /proc/PID/task/TID/status; one that is preempted counts an involuntary one.
Prints one line per thread that woke over the next SECONDS (thread id, name, voluntary and
involuntary switches per second), the busiest first, then the process's total.
"""
import os
import sys
import time


def switches(pid: int) -> dict:
    counts = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                name = f.read().strip()
            fields = {}
            with open(f"/proc/{pid}/task/{tid}/status") as f:
                for line in f:
                    key, _, value = line.partition(":")
                    fields[key] = value.strip()
            counts[int(tid)] = (name, int(fields["voluntary_ctxt_switches"]),
                                int(fields["nonvoluntary_ctxt_switches"]))
        except OSError:  # the thread ended meanwhile
            pass
    return counts


def main() -> None:
    pid, seconds = int(sys.argv[1]), float(sys.argv[2])
    before = switches(pid)
    time.sleep(seconds)
    after = switches(pid)
    rows = []
    for tid, (name, voluntary, involuntary) in after.items():
        _, voluntary_before, involuntary_before = before.get(tid, (name, 0, 0))
        rows.append((tid, name, (voluntary - voluntary_before) / seconds,
                     (involuntary - involuntary_before) / seconds))
    rows.sort(key=lambda row: -(row[2] + row[3]))
    for tid, name, voluntary, involuntary in rows:
        if voluntary or involuntary:
            print(f"{tid:>8} {name:<16} {voluntary:8.2f}/s voluntary {involuntary:6.2f}/s involuntary")
    print(f"total {sum(row[2] + row[3] for row in rows):.2f} wake-ups/s over {seconds:g} s,"
          f" {len(after)} threads")


if __name__ == "__main__":
    main()
