#!/usr/bin/env python3
"""Measures the real program under its own Xvfb (run through scripts/measure-ui.sh).

(a) Start-up: the time from process start to the first presented frame, the median of
    several starts. A frame counts as presented when the preview's top-left pixel shows
    the gradient's top colour (240, 240, 240); the pixel is polled through XGetImage.
(b) Live preview: while slider 47 ("Helligkeit nach oben") is dragged back and forth
    continuously at 800 × 200, how many frames per second the preview presents. The
    preview is sampled as fast as possible and every change between two samples counts
    as one new frame, so the figure is a lower bound: two presentations between two
    samples count once, and a frame presented again unchanged does not count.
(c) to (e) The same for effect sliders (page "Effekte"), the program started with a
    settings file that turns on the benchmark's effects (outline 4, shadow blur 12 at
    60 %, reflection softening 8): (c) slider 77 ("Deckkraft" of the shadow), (d) slider
    84 ("Versatz X"), (e) slider 67 ("Breite" of the outline), whose every step makes the
    outline, the shadow and the softened reflection anew. A slider has as many positions
    as its range (21 for the outline's width), and the sweep below crosses each at most
    twice a second, which bounds what a coarse slider can show; the report gives that
    bound beside the figure.
"""

import argparse
import math
import os
import statistics
import struct
import sys
import threading
import time

sys.dont_write_bytecode = True  # leave no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from lumivex_e2e import Failure, Run, check  # noqa: E402
from xsession import Timeout, wait_until  # noqa: E402

TOP_GREY = (240, 240, 240)


class Quiet(Run):
    settings = None  # a settings file to start with, or None for the defaults

    def step(self, message):
        if self.args.verbose:
            super().step(message)

    def spawn(self, *arguments):
        if self.settings is not None and not arguments:
            path = os.path.join(self.workdir, "effekte.lvx")
            with open(path, "wb") as out:
                out.write(self.settings)
            arguments = (path,)
        super().spawn(*arguments)


def effects_settings():
    """The default scene at 800 x 200 with the benchmark's effects: outline 4, shadow
    blur 12 at 60 % (offset 6, 6), reflection softening 8, as a version 0.3 file."""
    def number(v):
        return struct.pack("<i", v)

    def real(v):
        return struct.pack("<f", v)

    def line(text):
        return text.encode("cp1252") + b"\r\n"

    return (line("Bilddaten für Lumivex, Version 0.3") + number(800) + number(200)
            + number(0xF0F0F0) + number(0x707070) + line("") + line("Lumivex") + line("Arial Black")
            + number(30) + number(0) + number(0x202090) + real(0.8) + real(0.007) + real(0.6) + real(0.8)
            + number(4) + number(0xFFFFFF) + number(6) + number(6) + number(12) + number(0) + number(60)
            + number(8))


def measure_start(args):
    """Seconds from process start to the first presented frame, and the polling steps."""
    run = Quiet(args)
    passed = False
    try:
        run.start()
        x, y = run.server.width // 2 - 400, run.server.height // 2 + 30  # the preview's place
        steps = []
        last = time.monotonic()
        deadline = run.spawned_at + 30.0
        while True:
            image = run.display.grab(x, y, 1, 1)
            now = time.monotonic()
            steps.append(now - last)
            last = now
            if image is not None and image.pixel(0, 0) == TOP_GREY:
                elapsed = now - run.spawned_at
                break
            run.program_alive()
            check(now < deadline, "no frame within 30 s of the start")
            time.sleep(0.0005)
        passed = True
        return elapsed, steps
    finally:
        run.cleanup(passed)


class Slider:
    """A slider to drag: its number, its place on its page and how its page is selected."""

    def __init__(self, number, page_x, page_y, width, positions, select, changes_preview, settings=None):
        self.number, self.page_x, self.page_y, self.width = number, page_x, page_y, width
        self.positions = positions  # the slider's range: maximum - minimum + 1
        self.select = select
        self.changes_preview = changes_preview  # False: a renderer may draw nothing for it
        self.settings = settings  # the settings file the program starts with, or None


def select_effects_page(run):
    """Clicks the "Effekte" tab and waits until the control window shows another page."""
    run.locate_controls()
    before = run.control()
    cx, cy = run.control_geometry[:2]
    run.xdo.click(cx + run.effects_tab[0], cy + run.effects_tab[1])
    wait_until(lambda: run.control() != before, 5.0, what='the page "Effekte"')
    run.wait_stable(run.control, 'a steady page "Effekte"')


BRIGHTNESS_UP = Slider(47, 235, 80, 190, 101, lambda run: run.select_text_page(), True)
SHADOW_OPACITY = Slider(77, 235, 105, 190, 101, select_effects_page, True, effects_settings())
SHADOW_OFFSET_X = Slider(84, 455, 46, 80, 101, select_effects_page, True, effects_settings())
OUTLINE_WIDTH = Slider(67, 15, 105, 190, 21, select_effects_page, True, effects_settings())


def find_slider_handle(run, row_y, slider):
    """The x extent of the handle of the slider whose groove runs through row_y of the
    control window: the handle is taller than the groove, so 6 rows above the groove only
    the handle differs from the page's background."""
    image = run.control()
    probe_y = row_y - 6
    left, right = 7 + slider.page_x, 7 + slider.page_x + slider.width
    background = image.pixel(left - 4, probe_y)
    xs = [x for x in range(left, right)
          if max(abs(a - b) for a, b in zip(image.pixel(x, probe_y), background)) >= 30]
    check(xs, f"no slider handle found in row {probe_y} of the control window")
    check(4 <= max(xs) - min(xs) <= 40,
          f"what looks like the slider handle in row {probe_y} spans x {min(xs)} to {max(xs)}")
    return min(xs), max(xs)


def measure_drag(args, slider):
    """Distinct preview frames per second while the slider is dragged."""
    run = Quiet(args)
    run.settings = slider.settings
    passed = False
    pointer = None
    try:
        run.start()
        run.find_windows()
        if slider.settings is None:
            run.check_default_scene()
        else:
            wait_until(lambda: run.program_alive() or run.preview().pixel(0, 0) == TOP_GREY, 20.0,
                       what="the first frame of the scene with effects")
            run.wait_stable(run.preview, "a steady preview with effects")
        slider.select(run)
        # The slider's groove runs through its middle.
        groove_y = run.pane_top + 2 + slider.page_y + 10
        handle_left, handle_right = find_slider_handle(run, groove_y, slider)
        cx, cy = run.control_geometry[:2]
        grab_x, grab_y = cx + (handle_left + handle_right) // 2, cy + groove_y
        sweep_left, sweep_right = cx + 7 + slider.page_x + 10, cx + 7 + slider.page_x + slider.width - 10
        pointer = xsession.XPointer(run.server.display)
        pointer.move(grab_x, grab_y)
        time.sleep(0.05)
        pointer.button(True)

        stop = threading.Event()
        moves = [0]
        # The positions the pointer crosses, at the slider's own spacing (its handle's
        # travel is about its width): the most value changes the drag can make.
        spacing = max(slider.width - 20, 1) / max(slider.positions - 1, 1)
        crossed = [0, None]

        def drag():
            # Back and forth along the groove, one sweep a second, a motion event every
            # 4 ms (a 250 Hz mouse).
            begin = time.monotonic()
            start_x = grab_x
            while not stop.is_set():
                t = time.monotonic() - begin
                # Start where the handle was grabbed, then sweep between the ends.
                if t < 0.25:
                    x = start_x + (sweep_left - start_x) * (t / 0.25)
                else:
                    phase = (t - 0.25) * 2 * math.pi / 1.0
                    x = sweep_left + (sweep_right - sweep_left) * (0.5 - 0.5 * math.cos(phase))
                pointer.move(round(x), grab_y)
                moves[0] += 1
                position = round(x / spacing)
                if crossed[1] is not None and position != crossed[1]:
                    crossed[0] += abs(position - crossed[1])
                crossed[1] = position
                time.sleep(0.004)

        mover = threading.Thread(target=drag)
        px, py, pw, ph = run.preview_geometry
        last = run.display.grab_raw(px, py, pw, ph)
        mover.start()
        begin = time.monotonic()
        samples = changes = 0
        change_times = []
        try:
            while time.monotonic() - begin < args.drag_seconds:
                raw = run.display.grab_raw(px, py, pw, ph)
                samples += 1
                if raw is not None and raw != last:
                    changes += 1
                    change_times.append(time.monotonic())
                    last = raw
        finally:
            duration = time.monotonic() - begin
            stop.set()
            mover.join()
            pointer.button(False)
        run.program_alive()
        # The handle left where it was grabbed: the drag reached the slider.
        moved_left, _ = find_slider_handle(run, groove_y, slider)
        check(moved_left != handle_left, f"slider {slider.number}'s handle did not move while it was dragged")
        check(changes > 0 or not slider.changes_preview, "the preview did not change while the slider was "
              "dragged (the drag may have missed the handle)")
        gaps = [b - a for a, b in zip(change_times, change_times[1:])]
        passed = True
        return {
            "duration": duration, "samples": samples, "changes": changes, "moves": moves[0],
            "values": crossed[0],
            "gaps": gaps,
        }
    finally:
        if pointer is not None:
            pointer.close()
        run.cleanup(passed)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--starts", type=int, default=5)
    parser.add_argument("--drag-seconds", type=float, default=3.0)
    parser.add_argument("--verbose", action="store_true")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.keep = False
    args.close = "preview"

    try:
        print(f"(a) start to first presented frame, {args.starts} starts, each under a fresh Xvfb 1920x1080:")
        times = []
        for index in range(args.starts):
            elapsed, steps = measure_start(args)
            times.append(elapsed)
            print(f"    start {index + 1}: {elapsed * 1000:7.1f} ms   (pixel polled every "
                  f"{statistics.mean(steps) * 1000:.2f} ms on average, at most {max(steps) * 1000:.2f} ms apart)")
        print(f"    median: {statistics.median(times) * 1000:.1f} ms  "
              f"(min {min(times) * 1000:.1f}, max {max(times) * 1000:.1f})")

        report_drag(args, "(b) slider 47", BRIGHTNESS_UP)
        report_drag(args, '(c) effect slider 77 ("Deckkraft" of the shadow), all effects on,', SHADOW_OPACITY)
        report_drag(args, '(d) effect slider 84 ("Versatz X" of the shadow), all effects on,', SHADOW_OFFSET_X)
        report_drag(args, '(e) effect slider 67 ("Breite" of the outline), all effects on,', OUTLINE_WIDTH)
    except (Failure, Timeout) as error:
        print(f"FAIL: {error}")
        return 1
    return 0


def report_drag(args, name, slider):
    print(f"{name} dragged back and forth for {args.drag_seconds:.1f} s at 800x200:")
    result = measure_drag(args, slider)
    duration = result["duration"]
    fps = result["changes"] / duration
    print(f"    {result['moves']} pointer motions ({result['moves'] / duration:.0f}/s), "
          f"{result['samples']} preview samples ({result['samples'] / duration:.0f}/s, "
          f"one every {duration / result['samples'] * 1000:.2f} ms)")
    print(f"    {result['changes']} distinct preview frames in {duration:.2f} s: "
          f"{fps:.1f} frames per second (a lower bound; the sweep changes the value at most "
          f"{result['values'] / duration:.0f} times a second)")
    if result["gaps"]:
        gaps = sorted(result["gaps"])
        print(f"    time between frames: median {statistics.median(gaps) * 1000:.1f} ms, "
              f"90th percentile {gaps[int(0.9 * (len(gaps) - 1))] * 1000:.1f} ms, "
              f"longest {gaps[-1] * 1000:.1f} ms")
    check(result["changes"] > 0, f"the preview did not change while slider {slider.number} was dragged")


if __name__ == "__main__":
    sys.exit(main())
