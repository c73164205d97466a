#!/usr/bin/env python3
"""End-to-end test of recovery after a crash, with the real program under its own Xvfb.

Starts lumivex with a recovery folder of its own (XDG_STATE_HOME), types a new text and
waits until the program's recovery copy holds it, then kills the program with SIGKILL. The
copy and its lock file stay. The program started again asks whether to restore it (a
message box beside the two windows); Return takes the default answer, "Wiederherstellen".
The new program's own copy, written because the restored record differs from any file,
must then hold the killed program's record bit for bit (settings bytes, open file and
marker: the whole file is the same), the old copy and its lock must be gone, the windows
must show the modified marker, and the preview must show the same picture as before the
kill. Closing the window asks about the unsaved changes; after "Verwerfen" the program
ends and the recovery folder is empty.

Exit codes: 0 passed, 1 failed, 77 skipped (Xvfb or xdotool missing).
On failure the screenshots and the program's output are kept and their paths printed.
"""

import argparse
import os
import shutil
import signal
import struct
import sys
import time
import zlib

sys.dont_write_bytecode = True  # leave no cache files in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lumivex_e2e  # noqa: E402
from lumivex_e2e import Failure, check, SCREEN_W, SCREEN_H, NEW_TEXT  # noqa: E402
from xsession import Timeout, wait_until  # noqa: E402

ID_LINE = b"Lumivex recovery 1\n"
PREVIEW_AT = (SCREEN_W // 2 - 400, SCREEN_H // 2 + 30)
CONTROL_AT = (SCREEN_W // 2 - 400, SCREEN_H // 2 - 200)


def parse_copy(data):
    """(open file, modified marker, settings bytes) of a recovery copy; Failure when it is
    not one. Layout: the identification line, a length and the path, one marker byte, a
    length and the settings bytes, the CRC-32 of everything before it (numbers 32-bit
    little-endian)."""
    check(data.startswith(ID_LINE), f"the copy begins with {data[:24]!r}")
    at = len(ID_LINE)
    (path_size,) = struct.unpack_from("<I", data, at)
    at += 4
    path = data[at:at + path_size]
    at += path_size
    marker = data[at]
    at += 1
    (settings_size,) = struct.unpack_from("<I", data, at)
    at += 4
    settings = data[at:at + settings_size]
    at += settings_size
    check(len(data) == at + 4, f"the copy has {len(data)} bytes, its lengths say {at + 4}")
    (crc,) = struct.unpack_from("<I", data, at)
    check(crc == zlib.crc32(data[:at]), "the copy's checksum is wrong")
    return path, marker, settings


class RecoveryRun(lumivex_e2e.Run):
    def state_folder(self):
        return os.path.join(self.workdir, "state", "lumivex")

    def folder_entries(self):
        folder = self.state_folder()
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else []

    def copies(self):
        return [name for name in self.folder_entries() if name.endswith(".recovery")]

    def wait_for_copy(self, what, holds):
        """Waits until the folder holds one copy for which holds(bytes) is true; returns
        its name and bytes."""
        found = {}

        def probe():
            self.program_alive()
            for name in self.copies():
                try:
                    with open(os.path.join(self.state_folder(), name), "rb") as copy:
                        data = copy.read()
                except FileNotFoundError:
                    continue
                if holds(data):
                    found["copy"] = (name, data)
                    return True
            return False

        try:
            wait_until(probe, 20.0, interval=0.1, what=what)
        except Timeout as error:
            raise Failure(f"{error}; the folder holds {self.folder_entries()}") from None
        return found["copy"]

    def kill_after_change(self):
        text_line = b"\r\n" + NEW_TEXT.encode("cp1252") + b"\r\n"
        name, data = self.wait_for_copy(f'a recovery copy with the text "{NEW_TEXT}"',
                                        lambda data: text_line in data)
        path, marker, settings = parse_copy(data)
        check(path == b"", f"the copy names the open file {path!r}, but none was opened")
        check(marker == 1, f"the copy's modified marker is {marker}")
        self.step(f"the recovery copy {name} holds the change ({len(data)} bytes)")
        self.program.send_signal(signal.SIGKILL)
        self.program.wait(10.0)
        program_id = name[:-len(".recovery")]
        check(self.folder_entries() == [program_id + ".lock", name],
              f"after the kill the folder holds {self.folder_entries()}")
        self.step(f"killed the program with SIGKILL; {name} and its lock stay")
        self.killed_name, self.killed_copy, self.killed_settings = name, data, settings

    def answer_question(self):
        self.spawn()
        boxes = []

        def probe():
            self.program_alive()
            boxes[:] = []
            for window in self.xdo.search("^Lumivex$"):
                geometry = self.xdo.geometry(window)
                if geometry and geometry[:2] not in (PREVIEW_AT, CONTROL_AT):
                    boxes.append((window, geometry))
            return bool(boxes)

        try:
            wait_until(probe, 20.0, interval=0.05, what="the question about the recovery copy")
        except Timeout as error:
            self.shot("screen-no-question", self.display.grab(0, 0, SCREEN_W, SCREEN_H))
            raise Failure(str(error)) from None
        box, geometry = boxes[0]
        # Asked, nothing is restored yet: the old copy stands as it was.
        with open(os.path.join(self.state_folder(), self.killed_name), "rb") as copy:
            check(copy.read() == self.killed_copy, "the old copy changed before the question was answered")
        check(not self.xdo.search(r"^Lumivex\*$"), "the windows show a change before the question was answered")
        try:
            wait_until(lambda: self.xdo.run("getwindowfocus", check=False).stdout.strip() == str(box),
                       5.0, what="the question to take the keyboard focus")
        except Timeout as error:
            self.shot("screen-question-unfocused", self.display.grab(0, 0, SCREEN_W, SCREEN_H))
            raise Failure(str(error)) from None
        self.shot("recovery-question", self.wait_stable(lambda: self.display.grab(*geometry), "a steady question"))
        self.xdo.key("Return")  # the default button, "Wiederherstellen"
        try:
            wait_until(lambda: self.program_alive() or not self.xdo.geometry(box), 10.0,
                       what="the question to close")
        except Timeout as error:
            raise Failure(str(error)) from None
        self.step(f"the question came at {geometry}; answered with Return (\"Wiederherstellen\")")

    def check_restored(self):
        name, data = self.wait_for_copy("the new program's recovery copy",
                                        lambda data: True)
        check(name != self.killed_name, f"the new program writes into the killed one's copy {name}")
        path, marker, settings = parse_copy(data)
        check(settings == self.killed_settings,
              f"the restored record's settings ({len(settings)} bytes) differ from the killed program's "
              f"({len(self.killed_settings)} bytes)")
        check((path, marker) == (b"", 1), f"the restored document: open file {path!r}, marker {marker}")
        check(data == self.killed_copy, "the new copy differs from the killed program's")
        program_id = name[:-len(".recovery")]
        try:
            # The old copy goes right after the new one is written.
            wait_until(lambda: self.folder_entries() == [program_id + ".lock", name], 5.0,
                       what="the killed program's copy and lock to go")
        except Timeout as error:
            raise Failure(f"{error}; the folder holds {self.folder_entries()}") from None
        self.step(f"the new copy {name} holds the killed program's record bit for bit")

        # The windows with the modified marker, the preview with the picture of before.
        marked = []

        def probe():
            self.program_alive()
            marked[:] = [w for w in self.xdo.search(r"^Lumivex\*$") if self.xdo.geometry(w)]
            return len(marked) == 2

        try:
            wait_until(probe, 10.0, what='two windows titled "Lumivex*"')
        except Timeout as error:
            raise Failure(f"{error}; found {marked}") from None
        by_place = {self.xdo.geometry(w)[:2]: w for w in marked}
        check(set(by_place) == {PREVIEW_AT, CONTROL_AT}, f"the marked windows stand at {sorted(by_place)}")
        self.preview_window, self.control_window = by_place[PREVIEW_AT], by_place[CONTROL_AT]
        self.preview_geometry = self.xdo.geometry(self.preview_window)
        self.control_geometry = self.xdo.geometry(self.control_window)
        try:
            wait_until(lambda: self.program_alive() or self.preview() == self.new_image, 20.0,
                       what="the preview to show the picture of before the kill")
        except Timeout as error:
            self.shot("preview-restored", self.preview())
            raise Failure(str(error)) from None
        self.step('both windows show "Lumivex*"; the preview shows the same picture as before the kill')

    def check_clean_end(self):
        self.close_with_question()
        check(self.folder_entries() == [], f"after a clean end the folder holds {self.folder_entries()}")
        self.step("after a clean end the recovery folder is empty")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="path of the lumivex binary")
    parser.add_argument("--keep", action="store_true", help="keep the screenshots and files")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    args.close = "preview"

    if not os.access(args.program, os.X_OK):
        print(f"FAIL: {args.program} is not an executable program")
        return 1
    missing = [tool for tool in ("Xvfb", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("SKIP: missing " + ", ".join(missing) + " (Debian packages xvfb, xdotool)")
        return 77

    def interrupted(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")

    signal.signal(signal.SIGTERM, interrupted)

    run = RecoveryRun(args)
    passed = False
    try:
        run.start()
        run.find_windows()
        run.check_default_scene()
        run.type_new_text()
        run.kill_after_change()
        run.answer_question()
        run.check_restored()
        run.check_clean_end()
        passed = True
        print(f"PASS ({time.monotonic() - run.started:.1f} s)")
    except (Failure, Timeout) as error:
        print(f"FAIL: {error}")
    except KeyboardInterrupt as error:
        print(f"FAIL: interrupted ({error})")
    except Exception as error:  # a broken tool or environment: still clean up and say what
        print(f"FAIL: {type(error).__name__}: {error}")
    finally:
        run.cleanup(passed)
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
