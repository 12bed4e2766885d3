#!/usr/bin/env python3
"""Checks the Debian package of the Linux program as built, without installing it.

Usage: deb_test.py PACKAGE.deb ICONS_FOLDER IDENTIFIER

The package is read with dpkg-deb and unpacked into a temporary folder; nothing is installed.
"""

import configparser
import gzip
import hashlib
import os
import re
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

DEB = ICONS = IDENTIFIER = None


def run(*command, check=True):
    return subprocess.run(command, capture_output=True, text=True, check=check)


def relations(field):
    """A Depends-like field as a list of alternatives, each a list of package names."""
    groups = []
    for group in field.split(","):
        names = [re.sub(r"\s*\(.*\)", "", name).strip() for name in group.split("|")]
        groups.append([name for name in names if name])
    return groups


def png_size(path):
    header = path.read_bytes()[:24]
    if header[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG file")
    return struct.unpack(">II", header[16:24])


def owning_packages(libraries):
    """Library to the installed package that holds the file the dynamic linker would load."""
    multiarch = run("dpkg-architecture", "-qDEB_HOST_MULTIARCH").stdout.strip()
    known = {}
    for line in run("ldconfig", "-p").stdout.splitlines():
        name, _, path = line.strip().partition(" => ")
        if f"/{multiarch}/" in path:
            known.setdefault(name.split()[0], path)
    # dpkg knows each file by the path its package gives, which on a merged /usr may be the
    # /lib one or the /usr/lib one, and the link or the file it names: all are asked at once.
    candidates = {}
    for library in libraries:
        if library not in known:
            raise AssertionError(f"the linker does not know {library}")
        for path in {known[library], os.path.realpath(known[library])}:
            other = path.removeprefix("/usr") if path.startswith("/usr/") else "/usr" + path
            candidates[path] = candidates[other] = library
    answer = run("dpkg", "-S", *candidates, check=False).stdout
    owners = {}
    for line in answer.splitlines():
        package, _, path = line.partition(": ")
        if path in candidates and not package.startswith("diversion by "):
            owners[candidates[path]] = package.split(":")[0]
    return owners


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="deb-test-")
        cls.root = Path(cls.folder.name) / "root"
        run("dpkg-deb", "-x", DEB, str(cls.root))
        cls.control = {}
        for line in run("dpkg-deb", "-f", DEB).stdout.splitlines():
            if not line.startswith(" "):
                key, _, value = line.partition(":")
                cls.control[key] = value.strip()
        cls.program = cls.root / "usr/bin/tarnwick"
        cls.views = cls.root / "usr/bin/tarnwick-views"

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def listing(self):
        """Path to (mode string, owner) for every member of the data archive."""
        entries = {}
        for line in run("dpkg-deb", "-c", DEB).stdout.splitlines():
            fields = line.split(None, 5)
            path = fields[5].removeprefix(".").rstrip("/")
            entries[path or "/"] = (fields[0], fields[1])
        return entries

    def test_files_their_modes_and_nothing_else(self):
        icon = f"{IDENTIFIER}.png"
        expected = {
            "/usr/bin/tarnwick": "-rwxr-xr-x",
            "/usr/bin/tarnwick-views": "-rwxr-xr-x",
            f"/usr/share/applications/{IDENTIFIER}.desktop": "-rw-r--r--",
            f"/usr/share/icons/hicolor/32x32/apps/{icon}": "-rw-r--r--",
            f"/usr/share/icons/hicolor/128x128/apps/{icon}": "-rw-r--r--",
            f"/usr/share/icons/hicolor/128x128@2/apps/{icon}": "-rw-r--r--",
            "/usr/share/man/man1/tarnwick.1.gz": "-rw-r--r--",
            "/usr/share/man/man1/tarnwick-views.1.gz": "-rw-r--r--",
            "/usr/share/doc/tarnwick/copyright": "-rw-r--r--",
            "/usr/share/doc/tarnwick/changelog.gz": "-rw-r--r--",
        }
        entries = self.listing()
        files = {path: mode for path, (mode, _) in entries.items() if not mode.startswith("d")}
        self.assertEqual(files, expected)
        for path, (mode, owner) in entries.items():
            self.assertEqual(owner, "root/root", path)
            if mode.startswith("d"):
                self.assertEqual(mode, "drwxr-xr-x", path)

    def test_control_archive_holds_no_scripts_and_true_checksums(self):
        with tempfile.TemporaryDirectory() as control:
            run("dpkg-deb", "-e", DEB, control)
            self.assertEqual(sorted(os.listdir(control)), ["control", "md5sums"])
            sums = Path(control, "md5sums").read_text().splitlines()
        listed = {}
        for line in sums:
            digest, path = line.split(None, 1)
            listed[path] = digest
        unpacked = {str(path.relative_to(self.root)): hashlib.md5(path.read_bytes()).hexdigest()
                    for path in self.root.rglob("*") if path.is_file()}
        self.assertEqual(listed, unpacked)

    def test_control_fields(self):
        architecture = run("dpkg", "--print-architecture").stdout.strip()
        with gzip.open(self.root / "usr/share/doc/tarnwick/changelog.gz", "rt") as changelog:
            latest = re.match(r"tarnwick \(([^)]+)\)", changelog.readline())
        self.assertIsNotNone(latest, "the changelog does not start with an entry of tarnwick")
        cases = [
            ("Package", "tarnwick"),
            ("Version", latest.group(1)),
            ("Architecture", architecture),
            ("Section", "utils"),
            ("Priority", "optional"),
        ]
        for key, value in cases:
            with self.subTest(key=key):
                self.assertEqual(self.control.get(key), value)
        self.assertRegex(self.control.get("Maintainer", ""), r"^[^<>]+ <[^@<>\s]+@[^@<>\s]+>$")
        self.assertTrue(self.control.get("Description"), "no synopsis")

    def test_every_linked_library_is_a_dependency(self):
        depends = {name for group in relations(self.control.get("Depends", ""))
                   for name in group}
        # The web engine is the views' process's only: the program waiting in the tray maps none.
        for executable, has_engine in [(self.program, False), (self.views, True)]:
            needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]",
                                run("readelf", "-d", str(executable)).stdout)
            with self.subTest(executable=executable.name):
                self.assertEqual("libwebkit2gtk-4.1.so.0" in needed, has_engine)
                self.assertEqual("libjavascriptcoregtk-4.1.so.0" in needed, has_engine)
            owners = owning_packages(needed)
            for library in needed:
                with self.subTest(executable=executable.name, library=library):
                    self.assertIn(owners.get(library), depends)

    def test_what_the_program_reaches_at_run_time_is_recommended(self):
        recommended = relations(self.control.get("Recommends", ""))
        # Each need, as one alternative group of packages that answer it.
        cases = [
            ("a player for the sounds (paplay, pw-play or ogg123)",
             ["pulseaudio-utils", "pipewire-bin", "vorbis-tools"]),
            ("the sound files", ["sound-theme-freedesktop"]),
            ("a session bus", ["default-dbus-session-bus", "dbus-session-bus"]),
            ("a Secret Service for the API key", ["gnome-keyring", "keepassxc"]),
            ("a notification server", ["notification-daemon"]),
        ]
        for need, group in cases:
            with self.subTest(need=need):
                self.assertIn(group, recommended)

    def test_programs_are_stripped_hardened_and_carry_no_build_paths(self):
        for executable in [self.program, self.views]:
            with self.subTest(executable=executable.name):
                self.assert_stripped_and_hardened(executable)

    def assert_stripped_and_hardened(self, executable):
        sections = run("readelf", "-S", "-W", str(executable)).stdout
        for section in [".symtab", ".debug_info", ".comment"]:
            with self.subTest(section=section):
                self.assertNotIn(f" {section} ", sections)
        dynamic = run("readelf", "-d", str(executable)).stdout
        self.assertIn("BIND_NOW", dynamic)
        self.assertNotIn("RPATH", dynamic)
        self.assertNotIn("RUNPATH", dynamic)
        self.assertRegex(run("readelf", "-h", str(executable)).stdout, r"Type:\s+DYN")
        self.assertIn("GNU_RELRO", run("readelf", "-l", "-W", str(executable)).stdout)
        symbols = run("readelf", "--dyn-syms", "-W", str(executable)).stdout
        self.assertIn("__stack_chk_fail", symbols)
        self.assertRegex(symbols, r"__\w+_chk\b")

    def test_packaged_program_loads_and_answers(self):
        # Its libraries resolve and it runs as packed: "--quit" with no copy running ends at
        # once, before any window. A home of the test's own (the data folder is in it) keeps it
        # away from copies that other tests run; the runtime folder and display are its own too.
        runtime = Path(self.folder.name) / "runtime"
        runtime.mkdir(mode=0o700)
        environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                       "HOME": self.folder.name, "XDG_RUNTIME_DIR": str(runtime),
                       "DISPLAY": ":deb-test"}
        answered = subprocess.run([str(self.program), "--quit"], env=environment,
                                  capture_output=True, text=True, timeout=60, check=False)
        self.assertEqual(answered.returncode, 0, answered.stdout + answered.stderr)
        self.assertIn("[Instance] No running copy to quit", answered.stdout)

    def test_packaged_views_process_runs_only_for_the_program(self):
        # Its libraries resolve, and started by hand (no socket of the program's) it says so.
        answered = subprocess.run([str(self.views)], capture_output=True, text=True, timeout=60,
                                  check=False)
        self.assertEqual((answered.returncode, answered.stderr),
                         (2, "tarnwick-views: the program starts this process itself\n"))

    def test_desktop_entry(self):
        entry_path = self.root / f"usr/share/applications/{IDENTIFIER}.desktop"
        validated = run("desktop-file-validate", str(entry_path), check=False)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
        parser = configparser.RawConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry_path, encoding="utf-8")
        entry = parser["Desktop Entry"]
        cases = [("Type", "Application"), ("Terminal", "false"), ("StartupNotify", "false"),
                 ("StartupWMClass", "Tarnwick"), ("Icon", IDENTIFIER)]
        for key, value in cases:
            with self.subTest(key=key):
                self.assertEqual(entry.get(key), value)
        for key in ["Name", "Comment", "Categories"]:
            with self.subTest(key=key):
                self.assertTrue(entry.get(key))
        # The program the entry starts is the one in the package, found on the search path.
        program = entry["Exec"].split()[0]
        self.assertEqual(program, "tarnwick")
        self.assertTrue((self.root / "usr/bin" / program).is_file())

    def test_icons_are_the_repositorys_at_their_folders_sizes(self):
        # (file in the repository, hicolor folder, pixels on a side)
        cases = [("32x32.png", "32x32", 32), ("128x128.png", "128x128", 128),
                 ("128x128@2x.png", "128x128@2", 256)]
        for source, folder, pixels in cases:
            with self.subTest(icon=source):
                packaged = self.root / f"usr/share/icons/hicolor/{folder}/apps/{IDENTIFIER}.png"
                self.assertEqual(packaged.read_bytes(), Path(ICONS, source).read_bytes())
                self.assertEqual(png_size(packaged), (pixels, pixels))

    def test_lintian_finds_no_error_or_warning(self):
        checked = run("lintian", "--fail-on", "error,warning", "--display-info", DEB,
                      check=False)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertNotRegex(checked.stdout, r"(?m)^[EW]: ")


if __name__ == "__main__":
    DEB, ICONS, IDENTIFIER = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1], verbosity=2)
