#!/usr/bin/env python3
"""Watches the screen for the loading window and the popup, painted, during one popup flow.

    show_latency.py WATCH SECONDS      prints "loading T" and "popup T" (CLOCK_MONOTONIC seconds)
    show_latency.py stamp              copies standard input to standard output, each line
                                       led by its CLOCK_MONOTONIC time in seconds

A window counts as painted when its page's own colours are on the screen where the window
stands (both are centred on the screen): the loading view's blue ring (#3b82f6), and the popup's
result box (#eff6ff), which only a result shows. The program's background colours alone (what a
view paints before its page) do not count. Polls every 2 ms on a connection of its own.
"""
import ctypes
import ctypes.util
import sys
import time

# Reads the first fields of Xlib's XImage: width, height, xoffset, format, data.
class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int),
                ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF

# (name, width, height, colour): each window as the program creates it, centred.
TARGETS = [("loading", 150, 160, (0x3B, 0x82, 0xF6)), ("popup", 480, 520, (0xEF, 0xF6, 0xFF))]


def stamp():
    for line in sys.stdin:
        sys.stdout.write(f"{time.monotonic():.4f} {line}")
        sys.stdout.flush()


class Screen:
    """The X display's root window, read a centred area at a time on a connection of its own."""

    def __init__(self):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit(f"{sys.argv[0]}: cannot open the display")
        self.root = x.XDefaultRootWindow(self.display)
        self.width = x.XDisplayWidth(self.display, 0)
        self.height = x.XDisplayHeight(self.display, 0)

    def centred(self, width, height, part_width=None):
        """The pixels of the centred area, 32 bits each, blue green red; none when unreadable.
        With part_width, only that many columns from the area's left edge."""
        x = self.x
        image = x.XGetImage(self.display, self.root, (self.width - width) // 2,
                            (self.height - height) // 2, part_width or width, height,
                            ALL_PLANES, ZPIXMAP)
        if not image:
            return b""
        img = image.contents
        data = ctypes.string_at(img.data, img.bytes_per_line * img.height)
        x.XFree(img.data)
        x.XFree(image)
        return data


def pixels_of(data, colour):
    """How often the colour stands in the pixels (a colour's bytes are blue, green, red)."""
    return data.count(bytes((colour[2], colour[1], colour[0])))


def watch(seconds: float):
    screen = Screen()

    def shows(width, height, colour):
        return pixels_of(screen.centred(width, height), colour) >= 50

    seen = {}
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and len(seen) < len(TARGETS):
        for name, width, height, colour in TARGETS:
            if name not in seen and shows(width, height, colour):
                seen[name] = time.monotonic()
                print(f"{name} {seen[name]:.4f}", flush=True)
        time.sleep(0.002)


if __name__ == "__main__":
    if sys.argv[1:2] == ["stamp"]:
        stamp()
    else:
        watch(float(sys.argv[2]))
