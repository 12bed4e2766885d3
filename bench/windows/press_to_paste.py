#!/usr/bin/env python3
"""The runs of bench/windows/press_to_paste.sh under Wine, on the desktop it has set up (DISPLAY,
the provider), from the folder of the Windows programs.

    press_to_paste.py PROVIDER_LOG RUNS ANSWER_RUNTIME_MESSAGE WINE_RUN...

Starts tarnwick-loopback.exe through WINE_RUN and answers its message about the missing runtime
(ANSWER_RUNTIME_MESSAGE); then in each run opens a Wine edit control (windows_test_helper.exe
editor) with "Hello world", selects it, and presses Ctrl+Alt+T through XTEST: Wine reads the
keys from the X server as a keyboard's and hands the shortcut to the program. The press counts
when the X server has the key (XSync), the paste when the editor reports its new text; what is
taken out of that span is bench/paste_timing.py's.
"""
import subprocess
import sys

from paste_timing import measure, start_program


def main():
    log, runs, answer_runtime_message = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    wine_run = sys.argv[4:]
    program = start_program(wine_run + ["tarnwick-loopback.exe", "--minimized"], 60,
                            "Registered OK: CommandOrControl+Alt+T")
    subprocess.run([answer_runtime_message], check=True)
    measure(program,
            lambda title: wine_run + ["windows_test_helper.exe", "editor", title, "Hello world"],
            log, runs)


if __name__ == "__main__":
    main()
