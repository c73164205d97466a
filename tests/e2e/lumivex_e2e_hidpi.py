#!/usr/bin/env python3
"""The preview on a screen of device pixel ratio 2, under its own Xvfb.

The program runs with QT_SCALE_FACTOR=2 on a 3840 × 2160 screen (1920 × 1080 logical). The
preview window must then cover twice its logical size in screen pixels (1600 × 400 for
800 × 200) and show the scene rendered at scale 2: exactly the picture that
`lumivex-render --scale 2` writes for the default scene, with the gradient worked out per
screen row at the edges and detail finer than doubled pixels (a sharp text edge). The
program ends with exit code 0 when its preview window is asked to close.

On failure the screenshots and the program's output are kept and their paths printed.
"""

import argparse
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xsession  # noqa: E402
from xsession import Timeout, wait_until  # noqa: E402
from lumivex_e2e import Failure, check, gradient_row, TOP_GREY  # noqa: E402

RATIO = 2
LOGICAL_W, LOGICAL_H = 1920, 1080
SCREEN_W, SCREEN_H = RATIO * LOGICAL_W, RATIO * LOGICAL_H
PREVIEW_W, PREVIEW_H = 800, 200  # logical
DEVICE_W, DEVICE_H = RATIO * PREVIEW_W, RATIO * PREVIEW_H


def edge_grey(j):
    """Screen row j at the side edges: the gradient of the 4w × 4h frame, rows 2j−1 and 2j
    (row −1 reads as row 0) averaged as (a + a + b + b + 2) / 4."""
    a = gradient_row(max(2 * j - 1, 0), height=DEVICE_H)
    b = gradient_row(2 * j, height=DEVICE_H)
    return (a + a + b + b + 2) // 4


def read_bmp(path):
    """A 24-bit bottom-up BMP without row padding as an xsession.Image."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"BM", f"{path} is not a BMP")
    offset, = struct.unpack_from("<I", data, 10)
    width, height, _planes, bits = struct.unpack_from("<iiHH", data, 18)
    check(bits == 24 and width * 3 % 4 == 0, f"{path}: {bits} bits, width {width}")
    row_size = width * 3
    rgb = bytearray(width * height * 3)
    for j in range(height):
        row = data[offset + (height - 1 - j) * row_size:offset + (height - j) * row_size]
        out = j * row_size
        rgb[out + 0:out + row_size:3] = row[2::3]
        rgb[out + 1:out + row_size:3] = row[1::3]
        rgb[out + 2:out + row_size:3] = row[0::3]
    return xsession.Image(width, height, bytes(rgb))


class Run:
    def __init__(self, args):
        self.args = args
        self.workdir = tempfile.mkdtemp(prefix="lumivex-e2e-hidpi-")
        self.server = None
        self.display = None
        self.program = None
        self.program_log = os.path.join(self.workdir, "program.log")
        self.shots = []
        self.started = time.monotonic()

    def step(self, message):
        print(f"[{time.monotonic() - self.started:6.2f} s] {message}", flush=True)

    def shot(self, name, image):
        if image is not None:
            self.shots.append(image.save_png(os.path.join(self.workdir, name + ".png")))

    def program_alive(self):
        code = self.program.poll()
        check(code is None, f"the program ended unexpectedly with exit code {code}")

    def preview(self):
        x, y, w, h = self.preview_geometry
        image = self.display.grab(x, y, w, h)
        check(image is not None, "screenshot of the preview failed")
        return image

    def start(self):
        self.server = xsession.Xvfb(SCREEN_W, SCREEN_H)
        self.step(f"Xvfb runs on display {self.server.display} at {SCREEN_W} x {SCREEN_H}")
        self.display = xsession.XDisplay(self.server.display)
        env = self.server.env()
        env["QT_QPA_PLATFORM"] = "xcb"
        env["QT_SCALE_FACTOR"] = str(RATIO)
        runtime = os.path.join(self.workdir, "runtime")
        os.mkdir(runtime, 0o700)
        env["XDG_RUNTIME_DIR"] = runtime
        # Its recovery copies and data stay in the scratch folder.
        env["XDG_STATE_HOME"] = os.path.join(self.workdir, "state")
        env["XDG_DATA_HOME"] = os.path.join(self.workdir, "data")
        self.xdo = xsession.Xdo(env)
        with open(self.program_log, "wb") as log:
            self.program = xsession.spawn([self.args.program], cwd=self.workdir, env=env,
                                          stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        self.step(f"started {self.args.program} with QT_SCALE_FACTOR={RATIO}")

    def find_preview(self):
        # The preview stands below the middle of the logical screen; X reports device pixels.
        preview_at = (RATIO * (LOGICAL_W // 2 - 400), RATIO * (LOGICAL_H // 2 + 30))
        found = {}

        def probe():
            self.program_alive()
            found.clear()
            for window in self.xdo.search("^Lumivex$"):
                geometry = self.xdo.geometry(window)
                if geometry:
                    found[window] = geometry
            return any(g[:2] == preview_at for g in found.values())

        try:
            wait_until(probe, 20.0, interval=0.05, what=f"the preview window at {preview_at}")
        except Timeout as error:
            raise Failure(f"{error}; found {found}") from None
        self.preview_window, self.preview_geometry = next(
            (w, g) for w, g in found.items() if g[:2] == preview_at)
        check(self.preview_geometry[2:] == (DEVICE_W, DEVICE_H),
              f"the preview covers {self.preview_geometry[2:]} screen pixels, expected twice its logical "
              f"size {(DEVICE_W, DEVICE_H)}")
        self.step(f"preview window {self.preview_window:#x} at {self.preview_geometry}: twice 800 x 200")

    def check_scene(self):
        try:
            wait_until(lambda: self.program_alive() or self.preview().pixel(0, 0) == (TOP_GREY,) * 3,
                       20.0, what="the first frame")
        except Timeout as error:
            self.shot("preview-no-first-frame", self.preview())
            raise Failure(str(error)) from None
        last = [self.preview()]

        def steady():
            time.sleep(0.06)
            self.program_alive()
            now = self.preview()
            same = now == last[0]
            last[0] = now
            return same

        wait_until(steady, 10.0, interval=0, what="a steady preview")
        image = last[0]
        self.shot("preview-2x", image)
        if self.args.screenshot:
            image.save_png(self.args.screenshot)

        bad = [(x, j) for j in range(DEVICE_H) for x in list(range(16)) + list(range(DEVICE_W - 16, DEVICE_W))
               if image.pixel(x, j) != (edge_grey(j),) * 3]
        check(not bad, f"{len(bad)} edge pixels differ from the gradient at screen resolution, e.g. "
              + "; ".join(f"{p}: {image.pixel(*p)}" for p in bad[:4]))

        # Detail finer than doubled pixels: 2 × 2 blocks that are not one colour.
        finer = sum(1 for y in range(0, DEVICE_H, 2) for x in range(0, DEVICE_W, 2)
                    if len({image.pixel(x, y), image.pixel(x + 1, y), image.pixel(x, y + 1),
                            image.pixel(x + 1, y + 1)}) > 1)
        check(finer >= 500, f"only {finer} 2 x 2 blocks have detail of their own: the preview looks enlarged")

        # The same picture as the command-line renderer's at scale 2.
        reference = os.path.join(self.workdir, "scale2.bmp")
        result = subprocess.run([self.args.render, "--size", f"{PREVIEW_W}x{PREVIEW_H}", "--scale", str(RATIO),
                                 "--output", reference], capture_output=True, text=True, timeout=60)
        check(result.returncode == 0, f"lumivex-render failed: {result.stderr.strip()}")
        expected = read_bmp(reference)
        differ = [] if expected == image else [(x, y) for y in range(DEVICE_H) for x in range(DEVICE_W)
                                               if expected.pixel(x, y) != image.pixel(x, y)]
        check(not differ, f"{len(differ)} screen pixels differ from lumivex-render --scale 2, e.g. "
              + "; ".join(f"{p}: screen {image.pixel(*p)}, file {expected.pixel(*p)}" for p in differ[:4]))
        self.step(f"the preview shows the scene at scale 2: {finer} blocks with detail of their own, "
                  f"every screen pixel as lumivex-render --scale 2")

    def close(self):
        check(self.display.request_close(self.preview_window), "sending the close request failed")
        try:
            code = self.program.wait(10.0)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 10 s after the close request") from None
        check(code == 0, f"the program ended with exit code {code}")
        self.step("closed the preview window: exit code 0")

    def cleanup(self, passed):
        if self.program is not None and self.program.poll() is None:
            xsession.stop_process(self.program)
        if self.display is not None:
            self.display.close()
        if self.server is not None:
            self.server.close()
        if passed and not self.args.keep:
            shutil.rmtree(self.workdir, ignore_errors=True)
        else:
            print(f"kept for inspection: {self.workdir}")
            for path in self.shots:
                print(f"  screenshot {path}")
            if os.path.exists(self.program_log):
                with open(self.program_log, errors="replace") as log:
                    for line in log.read().splitlines()[-20:]:
                        print(f"    {line}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="path of the lumivex binary")
    parser.add_argument("--render", required=True, help="path of the lumivex-render binary")
    parser.add_argument("--screenshot", help="also save the preview's screenshot here (PNG)")
    parser.add_argument("--keep", action="store_true", help="keep the screenshots and files")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.render = os.path.abspath(args.render)
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("SKIP: missing " + ", ".join(missing) + " (Debian packages xvfb, xdotool)")
        return 77

    def interrupted(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    signal.signal(signal.SIGTERM, interrupted)
    run = Run(args)
    passed = False
    try:
        run.start()
        run.find_preview()
        run.check_scene()
        run.close()
        passed = True
        print(f"PASS ({time.monotonic() - run.started:.1f} s)")
    except (Failure, Timeout) as error:
        print(f"FAIL: {error}")
    except KeyboardInterrupt as error:
        print(f"FAIL: interrupted ({error})")
    except Exception as error:
        print(f"FAIL: {type(error).__name__}: {error}")
    finally:
        run.cleanup(passed)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
