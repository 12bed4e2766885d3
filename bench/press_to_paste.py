#!/usr/bin/env python3
"""The runs of bench/press_to_paste.sh, on the desktop it has set up (DISPLAY, the provider).

    press_to_paste.py PROGRAM TEXT_WINDOW PROVIDER_LOG RUNS [FLOOR]

Starts the program, then in each run opens the editor (tarnwick-text-window) with "Hello world",
selects it, and presses Ctrl+Alt+T through XTEST; the press counts when the X server has the key
(XSync), the paste when the editor reports its new text "Hallo Welt". bench/paste_timing.py says
what is taken out of that span. FLOOR (bench/paste_floor.cpp) is the baseline, pressed in turn
with the program in each run.

As a user works, the settings window is closed and every press finds the views' process ended: the
flow starts it for its loading window. BENCH_SETTINGS=open keeps the settings window open instead,
its live log painting each line the flow writes.
"""
import os
import sys

from paste_timing import LINUX_READY, StampedOutput, await_views_end, close_settings, measure, \
    start_program


def main():
    program_path, text_window, log, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    program = start_program([program_path, "--minimized"], 30, *LINUX_READY)
    floor = None
    if len(sys.argv) > 5:
        floor = StampedOutput([sys.argv[5]], "the floor")
        floor.when(lambda line: line == "ready", 0, 30)
    before_press = lambda: None
    if os.environ.get("BENCH_SETTINGS") != "open":
        close_settings()
        before_press = lambda: await_views_end(program)
    measure(program, lambda title: [text_window, title, "Hello world"], log, runs, floor,
            before_press)


if __name__ == "__main__":
    main()
