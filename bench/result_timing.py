"""Press to result with the adaptive and the fixed timing in the same run, shared by the desktop
benchmark (bench/press_to_result.py) and the one under Wine (bench/windows/press_to_result.py).

Each run starts the program once with each timing (the settings file says which; the order
alternates from run to run) and times two flows in a fresh editor holding "Hello world", selected:
- replace (Ctrl+Alt+T): from the XTEST press to "Hallo Welt" in the editor's text;
- popup (Ctrl+Alt+P): from the press to the result's first delivery to the popup, which comes
  200 ms before the flow's "POPUP SUCCESS" line at the fixed pace (the wait before the second
  delivery) and right before it with the adaptive timing;
each less the provider's own time (its log: "received" to "answered"), so what is left is the
program's: its waits and its own work. The replace's waits are read off the program's log lines
around each of them (the copy's key release, focus, modifiers, chord and clipboard; the wait before
the paste; the paste's focus, modifiers and the key gap up to the V key), so its own time,
the rest, can be shown for both timings: it must stay under 20 ms.
"""
import json
import statistics
import time

from paste_timing import GUARD, PASTED, StampedOutput, Xtest, open_editor, provider_times, \
    request_count

TIMINGS = ("adaptive", "fixed")
# The wait before the popup's second delivery, by timing.
SECOND_DELIVERY = {"adaptive": 0.0, "fixed": 0.200}
V_KEY_GAPS = 0.030  # Ctrl down, 30 ms, V down: the editor pastes on the V key's press
# The replace's waits, each between two of the program's lines, in the order they come.
WAITS = (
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
OWN = "replace, program's own (target under 20 ms)"


def waits_taken(program: StampedOutput, pressed: float) -> float:
    """The replace's waits after the press, from the stamps of the lines around each."""
    after = pressed
    total = V_KEY_GAPS
    for begin, end in WAITS:
        began = program.when(lambda line, text=begin: text in line, after, 5)
        ended = program.when(lambda line, text=end: text in line, began, 5)
        total += ended - began
        after = ended
    return total


def replace(keys: Xtest, program: StampedOutput, editor: StampedOutput, log: str) -> dict:
    before = request_count(log)
    started = time.time()
    pressed = keys.chord("Control_L", "Alt_L", "t")
    pasted = editor.when(lambda line: line == PASTED, started, 15)
    received, answered = provider_times(log, before)
    result = pasted - pressed - (answered - received)
    return {"replace": result, OWN: result - waits_taken(program, pressed)}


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
    row = replace(keys, program, editor, log)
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
