#!/usr/bin/env python3
"""Where a process's memory is: its proportional set size (PSS) split by mapping.

    mappings.py PID [ROWS]

Sums /proc/PID/smaps by what each mapping holds (a library or program file, the heap, thread
stacks, anonymous memory) and prints the ROWS largest (default 25), then the groups: the web
engine's libraries, the toolkit's (GTK, GDK, GLib and the libraries they bring), the rest of the
files, and anonymous memory with the heap.
"""
import collections
import sys

ENGINE = ("libwebkit", "libjavascriptcore", "libicu", "libgstreamer", "libgst", "libsoup",
          "libxslt", "libxml2", "libwoff", "libhyphen", "libmanette", "libavif", "libjxl",
          "libsecret", "libenchant", "libwpe", "libsqlite", "libgcrypt", "libtasn1", "liblcms",
          "libseccomp", "libsystemd", "libatomic", "libharfbuzz-icu", "libepoxy", "libdw", "libelf",
          "libjpeg", "libwebp", "libopenjp", "libgbm", "libdrm", "libEGL", "libGL", "libgudev",
          "liborc", "libvpx", "libdav1d", "libaom", "libyuv")
TOOLKIT = ("libgtk", "libgdk", "libglib", "libgio", "libgobject", "libgmodule", "libpango",
           "libcairo", "libharfbuzz", "libfreetype", "libfontconfig", "libatk", "libat-spi",
           "libX", "libxcb", "libpixman", "libpng", "libepoxy", "libfribidi", "libthai",
           "libdatrie", "libgraphite", "libayatana", "libdbusmenu", "libdbus", "libffi", "libpcre",
           "libmount", "libblkid", "libselinux", "libz.", "libbrotli", "libexpat", "libbz2")


def mappings(pid: int) -> collections.Counter:
    pss = collections.Counter()
    name = None
    with open(f"/proc/{pid}/smaps") as f:
        for line in f:
            fields = line.split()
            if "-" in fields[0] and ":" not in fields[0]:  # a mapping's header
                name = fields[5] if len(fields) > 5 else "[anonymous]"
            elif fields[0] == "Pss:":
                pss[name] += int(fields[1])
    return pss


def group(name: str) -> str:
    base = name.rsplit("/", 1)[-1]
    if not name.startswith("/"):
        return "anonymous, heap, stacks"
    if base.startswith(ENGINE):
        return "web engine libraries"
    if base.startswith(TOOLKIT):
        return "toolkit libraries"
    return "other files (program, libc, libstdc++, fonts, locale...)"


def main() -> None:
    pid = int(sys.argv[1])
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    pss = mappings(pid)
    total = sum(pss.values())
    print(f"pid {pid}: PSS {total / 1024:.1f} MB")
    for name, kb in pss.most_common(rows):
        print(f"  {kb / 1024:7.1f} MB  {name}")
    groups = collections.Counter()
    for name, kb in pss.items():
        groups[group(name)] += kb
    for name, kb in groups.most_common():
        print(f"  group {kb / 1024:7.1f} MB  {name}")


if __name__ == "__main__":
    main()
