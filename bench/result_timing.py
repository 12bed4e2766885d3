"""Press to result with the adaptive and the fixed timing in the same run, shared by the desktop
benchmark (bench/press_to_result.py) and the one under Wine (bench/windows/press_to_result.py).

Each run starts the program once with each timing (the settings file says which; the order
alternates from run to run) and times two flows in a fresh editor holding "Hello world", selected:
- replace (Ctrl+Alt+T): from the XTEST press to "Hallo Welt" in the editor's text;
- popup (Ctrl+Alt+P): from the press to the result's first delivery to the popup, which comes
  200 ms before the flow's "POPUP SUCCESS" line at the fixed pace (the wait before the second
  delivery) and right before it with the adaptive timing;
each less the provider's own time (its log: "received" to "answered"), so what is left is the
program's: its waits and its own work. The replace's own time, the rest once its waits are taken
out too, is shown for both timings: it must stay under 20 ms. At the fixed pace every wait sleeps
its length, the work before it paced inside it, so the waits are the spans between the program's
lines around each (the copy's key release, focus, modifiers, chord and clipboard; the wait before
the paste; the paste's focus, modifiers and the key gap up to the V key). With the adaptive timing
the spans around an event that has already happened hold the program's own work (the releases of
the modifiers it sends, its clipboard write before the paste, a look at the key state or the
clipboard), so only what it waits for whatever happens is taken out by its lines (the settle after
each focus, the copy's chord with its key gaps, the key gap up to the V key), and each event wait
by what the program says it took ("... after N ms", whole milliseconds).
"""
import json
import re
import statistics
import time

from paste_timing import GUARD, PASTED, StampedOutput, Xtest, open_editor, provider_times, \
    request_count

TIMINGS = ("adaptive", "fixed")
# The wait before the popup's second delivery, by timing.
SECOND_DELIVERY = {"adaptive": 0.0, "fixed": 0.200}
V_KEY_GAPS = 0.030  # Ctrl down, 30 ms, V down: the editor pastes on the V key's press
# The replace's waits at the fixed pace, each between two of the program's lines, in the order
# they come.
FIXED_WAITS = (
    ("Waiting 250ms for shortcut key release...", "[simulate_copy] Restoring foreground window..."),
    ("[simulate_copy] Foreground window restored",
     "[simulate_copy] Releasing all modifier keys first..."),
    ("[simulate_copy] Releasing all modifier keys first...", "[simulate_copy] Normal app"),
    ("[simulate_copy] Normal app", "[simulate_copy] Done"),
    ("Waiting 400ms for clipboard...", "Step 2: Read clipboard..."),
    ("Step 5: Simulate paste (Ctrl+V)...", "[simulate_paste] Windows: Starting"),
    ("[simulate_paste] Foreground window restored",
     "[simulate_paste] Releasing all modifier keys first..."),
    ("[simulate_paste] Releasing all modifier keys first...", "[simulate_paste] Using"),
)
# The waits the adaptive timing keeps whatever happens, by the lines around them ("Window" begins
# the focus wait's line, focused or not).
ADAPTIVE_WAITS = (
    ("[simulate_copy] Window ", "[simulate_copy] Releasing all modifier keys first..."),
    ("[simulate_copy] Normal app", "[simulate_copy] Done"),
    ("[simulate_paste] Window ", "[simulate_paste] Releasing all modifier keys first..."),
)
# An event wait's line with the time it took, event or bound.
EVENT_WAITED = re.compile(r"(Shortcut keys|Window|Clipboard) .*after (\d+) ms")
OWN = "replace, program's own (target under 20 ms)"


def spans(program: StampedOutput, pressed: float, waits) -> float:
    """The time between the lines of each of `waits` after the press, in turn."""
    after = pressed
    total = 0.0
    for begin, end in waits:
        began = program.when(lambda line, text=begin: text in line, after, 5)
        ended = program.when(lambda line, text=end: text in line, began, 5)
        total += ended - began
        after = ended
    return total


def waits_taken(program: StampedOutput, pressed: float, timing: str) -> float:
    """The replace's waits after the press, with `timing`."""
    if timing == "fixed":
        return V_KEY_GAPS + spans(program, pressed, FIXED_WAITS)
    pasting = program.when(lambda line: "[simulate_paste] Using" in line, pressed, 5)
    reported = sum(int(found.group(2)) for at, line in program.lines
                   if pressed <= at <= pasting and (found := EVENT_WAITED.search(line)))
    return V_KEY_GAPS + spans(program, pressed, ADAPTIVE_WAITS) + reported / 1000


def replace(keys: Xtest, program: StampedOutput, editor: StampedOutput, log: str,
            timing: str) -> dict:
    before = request_count(log)
    started = time.time()
    pressed = keys.chord("Control_L", "Alt_L", "t")
    pasted = editor.when(lambda line: line == PASTED, started, 15)
    received, answered = provider_times(log, before)
    result = pasted - pressed - (answered - received)
    return {"replace": result, OWN: result - waits_taken(program, pressed, timing)}


def popup(keys: Xtest, program: StampedOutput, log: str, timing: str) -> float:
    before = request_count(log)
    started = time.time()
    pressed = keys.chord("Control_L", "Alt_L", "p")
    shown = program.when(lambda line: "POPUP SUCCESS" in line, started, 15)
    received, answered = provider_times(log, before)
    return shown - SECOND_DELIVERY[timing] - pressed - (answered - received)


def one_run(run: int, timing: str, start, stop, editor_argv, log: str, before_press) -> dict:
    """Starts the program with `timing` and times a replace and a popup, in seconds."""
    program = start(timing)
    keys = Xtest()
    editor = open_editor(editor_argv, f"Bench {timing} {run}")
    before_press(program)
    row = replace(keys, program, editor, log, timing)
    editor.close()
    time.sleep(GUARD)
    editor = open_editor(editor_argv, f"Popup {timing} {run}")
    before_press(program)
    row["popup"] = popup(keys, program, log, timing)
    editor.close()
    stop(program)
    return row


def figure(values: list) -> str:
    return f"median {statistics.median(values):.1f} ms, worst {max(values):.1f} ms"


def compare(start, editor_argv, log: str, runs: int, before_press=lambda program: None,
            stop=StampedOutput.close) -> None:
    """`start(timing)` starts the program with that timing and answers it once it is ready,
    `stop(program)` ends it; `editor_argv(title)` starts an editor titled `title` holding
    "Hello world"; `before_press(program)` comes right before each press."""
    rows = {timing: [] for timing in TIMINGS}
    for run in range(runs):
        order = TIMINGS if run % 2 == 0 else tuple(reversed(TIMINGS))
        for timing in order:
            rows[timing].append(one_run(run, timing, start, stop, editor_argv, log, before_press))
        line = f"run {run + 1}: " + "; ".join(
            f"{timing} " + ", ".join(f"{k} {v * 1000:.1f} ms" for k, v in rows[timing][-1].items())
            for timing in TIMINGS)
        print(line, flush=True)
    for name in rows["adaptive"][0]:
        adaptive = [row[name] * 1000 for row in rows["adaptive"]]
        fixed = [row[name] * 1000 for row in rows["fixed"]]
        print(f"{name}: adaptive {figure(adaptive)}; fixed {figure(fixed)}")
        if name != OWN:
            ratios = [a / f for a, f in zip(adaptive, fixed)]
            print(f"  adaptive to fixed (target at most 0.33): of the medians "
                  f"{statistics.median(adaptive) / statistics.median(fixed):.2f}, of the worst runs "
                  f"{max(adaptive) / max(fixed):.2f}; run by run median "
                  f"{statistics.median(ratios):.2f}, worst {max(ratios):.2f}")
    print(f"{runs} runs of each timing, the provider's own time taken out")


def settings_record(timing: str, extra: dict) -> str:
    """The settings file the program finds at start: Gemini on loopback with a key, German."""
    record = {"provider": "gemini", "model": "gemini-2.5-flash",
              "apiKeys": {"gemini": "bench-key"}, "sourceLang": "auto", "targetLang": "de",
              "timing": timing, **extra}
    return json.dumps({"settings": record})
