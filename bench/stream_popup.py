#!/usr/bin/env python3
"""Watches the centred popup for an answer that streams in, during one popup flow.

    stream_popup.py watch SECONDS    prints "words T" when the popup first paints streamed words
                                     and "whole T" when it then paints the whole answer
                                     (CLOCK_MONOTONIC seconds)
    stream_popup.py summary FILE     the figures of the runs recorded in FILE

The popup's translated box has a deeper border (#93c5fd) only while words are still coming, and
its usual one once the whole answer is in, so the first frame with that border is the first
words painted, and the first frame after it with the box (#eff6ff) and without that border is the
whole answer painted. Polls every millisecond on a connection of its own, reading the popup's
left part only: the box's left edge and rounded corners and the inside of its padding hold more
than enough of both colours, and the whole popup took 2 ms to read and count, which with the pause
between polls saw a frame up to 6 ms after it was painted (now within about 1.5 ms).
"""
import statistics
import sys
import time

from show_latency import Screen, pixels_of

WIDTH, HEIGHT = 480, 520
# The popup's left columns read: its body's 16 px padding, then the box.
PART_WIDTH = 80
STREAMING_BORDER = (0x93, 0xC5, 0xFD)
RESULT_BOX = (0xEF, 0xF6, 0xFF)


def watch(seconds: float) -> None:
    screen = Screen()

    words = None
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        data = screen.centred(WIDTH, HEIGHT, PART_WIDTH)
        # When the pixels were read, before the watcher's own counting.
        now = time.monotonic()
        border, box = pixels_of(data, STREAMING_BORDER), pixels_of(data, RESULT_BOX)
        if words is None and border >= 50:
            words = now
            print(f"words {now:.4f}", flush=True)
        elif words is not None and border < 50 and box >= 50:
            print(f"whole {now:.4f}", flush=True)
            return
        time.sleep(0.001)


def summary(path: str) -> None:
    runs = [dict(part.split("=") for part in line.split()[1:])
            for line in open(path) if line.startswith("run ")]
    if not runs:
        sys.exit("stream_popup: no run recorded")
    def ms(run, start, end):
        return (float(run[end]) - float(run[start])) * 1000

    paint = [ms(r, "first_event", "words") for r in runs]
    arrive = [ms(r, "first_event", "arrived") for r in runs]
    show = [ms(r, "arrived", "words") for r in runs]
    first = [ms(r, "press", "words") for r in runs]
    whole = [ms(r, "press", "whole") for r in runs]
    print(f"first event to first words painted: median {statistics.median(paint):.1f} ms"
          f" (min {min(paint):.1f}, max {max(paint):.1f}); target under 50 ms")
    print(f"  of it, the words in the program: median {statistics.median(arrive):.1f} ms"
          f" (max {max(arrive):.1f}); from there on the screen: median"
          f" {statistics.median(show):.1f} ms (max {max(show):.1f})")
    print(f"press to first words: median {statistics.median(first):.0f} ms"
          f" (min {min(first):.0f}, max {max(first):.0f})")
    print(f"press to the whole answer: median {statistics.median(whole):.0f} ms"
          f" (min {min(whole):.0f}, max {max(whole):.0f})")
    ratios = [f / w for f, w in zip(first, whole)]
    print(f"first words against the whole answer: ratio of the medians"
          f" {statistics.median(first) / statistics.median(whole):.2f}, per run median"
          f" {statistics.median(ratios):.2f} (worst {max(ratios):.2f}); {len(runs)} runs")


if __name__ == "__main__":
    if sys.argv[1:2] == ["summary"]:
        summary(sys.argv[2])
    else:
        watch(float(sys.argv[2]))
