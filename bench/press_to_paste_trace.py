#!/usr/bin/env python3
"""One press to paste, traced: each line the program writes from the press to the paste, stamped
in milliseconds from the press and from the line before, beside the editor's and the provider's
events; where the program's own time goes between its waits.

    press_to_paste_trace.py PROGRAM TEXT_WINDOW PROVIDER_LOG [RUNS]

Run on the desktop bench/press_to_paste.sh sets up (TARNWICK_TRACE=1 bench/press_to_paste.sh
runs this instead of the benchmark), with its settings window as the benchmark has it.
"""
import os
import sys
import time

from paste_timing import GUARD, LINUX_READY, PASTED, StampedOutput, Xtest, await_views_end, \
    close_settings, provider_times, request_count, start_program, wait, xdotool


def trace_one(keys: Xtest, program: StampedOutput, text_window: str, log: str, run: int) -> None:
    title = f"Trace text {run}"
    editor = StampedOutput([text_window, title, "Hello world"], "the editor")
    window = wait(lambda: xdotool("search", "--onlyvisible", "--name", f"^{title}$"), 30)
    xdotool("windowactivate", "--sync", window)
    time.sleep(1)  # the program notes the window in front every 300 ms
    xdotool("key", "ctrl+a")
    before = request_count(log)
    started = time.time()
    pressed = keys.chord("Control_L", "Alt_L", "t")
    pasted = editor.when(lambda line: line == PASTED, started, 15)
    received, answered = provider_times(log, before)
    events = [(at, "program", line) for at, line in program.lines if started <= at <= pasted]
    events += [(received, "provider", "received the request"),
               (answered, "provider", "answered"), (pasted, "editor", PASTED)]
    previous = pressed
    print(f"run {run}: from the press (ms), since the line before (ms), who, line")
    for at, who, line in sorted(events):
        print(f"{(at - pressed) * 1000:8.1f} {(at - previous) * 1000:+8.1f}  {who:8s} {line[:110]}")
        previous = at
    editor.close()
    time.sleep(GUARD)


def main():
    program_path, text_window, log = sys.argv[1], sys.argv[2], sys.argv[3]
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    program = start_program([program_path, "--minimized"], 30, *LINUX_READY)
    settings_open = os.environ.get("BENCH_SETTINGS") == "open"
    if not settings_open:
        close_settings()
    keys = Xtest()
    for run in range(1, runs + 1):
        if not settings_open:
            await_views_end(program)
        trace_one(keys, program, text_window, log, run)
    program.close()


if __name__ == "__main__":
    main()
