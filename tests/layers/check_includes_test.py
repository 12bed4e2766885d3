#!/usr/bin/env python3
"""The include check against small source trees: each forbidden edge is named, allowed ones pass."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-includes.py"

# (file, its include line, the check's line for it or None when the include is allowed)
CASES = [
    ("engine/controller.cpp", '#include "keyboard/desktop.h"', None),
    ("engine/client.cpp", '#include "host/store.h"', None),
    ("engine/flow.cpp", '#include "platform/linux/x11_desktop.h"',
     "engine/flow.cpp:1: engine may not include platform/linux/x11_desktop.h (platform/linux)"),
    ("host/bridge.cpp", '#include "engine/app_state.h"',
     "host/bridge.cpp:1: host may not include engine/app_state.h (engine)"),
    ("core/log.cpp", '#include "host/shell.h"',
     "core/log.cpp:1: core may not include host/shell.h (host)"),
    ("keyboard/paste.cpp", "#include <windows.h>",
     "keyboard/paste.cpp:1: portable keyboard may not include <windows.h>"),
    ("host/sound.h", "#include <gtk/gtk.h>", "host/sound.h:1: portable host may not include <gtk/gtk.h>"),
    ("core/text_win32.cpp", "#include <windows.h>", None),
    ("core/thread_linux.cpp", "#include <pthread.h>", None),
    ("core/json.h", "#include <nlohmann/json.hpp>", None),
    ("core/clock.h", "#include <chrono>", None),
    ("platform/linux/gtk/main.cpp", '#include "engine/program.h"', None),
    ("platform/linux/curl_use.cpp", '#include "platform/curl/curl_http_client.h"', None),
    ("platform/fake/fake_shell.cpp", '#include "platform/windows/win32_shell.h"',
     "platform/fake/fake_shell.cpp:1: platform/fake may not include "
     "platform/windows/win32_shell.h (platform/windows)"),
    ("platform/windows/win32_main.cpp", '#include "platform/linux/gtk/gtk_shell.h"',
     "platform/windows/win32_main.cpp:1: platform/windows may not include "
     "platform/linux/gtk/gtk_shell.h (platform/linux)"),
]


def run_check(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(CHECK), str(root)], capture_output=True, text=True)


class IncludeCheck(unittest.TestCase):
    def test_each_case_alone(self):
        for file, line, expected in CASES:
            with self.subTest(file=file), tempfile.TemporaryDirectory() as folder:
                path = pathlib.Path(folder, file)
                path.parent.mkdir(parents=True)
                path.write_text(line + "\n")
                result = run_check(pathlib.Path(folder))
                self.assertEqual(result.stdout.splitlines(), [expected] if expected else [])
                self.assertEqual(result.returncode, 1 if expected else 0)

    def test_the_programs_own_sources_keep_the_layering(self):
        result = run_check(CHECK.parents[1] / "src")
        self.assertEqual(result.stdout, "")
        self.assertEqual(result.returncode, 0)


if __name__ == "__main__":
    unittest.main()
