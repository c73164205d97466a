#!/usr/bin/env python3
"""Runs a test program on the X11 platform plugin under its own Xvfb.

The offscreen platform that the GUI tests use has the toolkit's Windows key bindings;
under X11 a line edit also claims Emacs keys such as Ctrl+E for itself, which is what a
user of the desktop meets. Tests that are about such keys run here once more.

    under_xvfb.py PROGRAM [ARGUMENTS...]

Exit code: the program's, or 77 (skipped) when Xvfb is missing.
"""

import subprocess
import sys

import xsession


def main():
    if len(sys.argv) < 2:
        print("usage: under_xvfb.py PROGRAM [ARGUMENTS...]", file=sys.stderr)
        return 2
    try:
        server = xsession.Xvfb()
    except RuntimeError as error:
        print(f"SKIP: {error}")
        return 77
    try:
        env = server.env()
        env["QT_QPA_PLATFORM"] = "xcb"
        return subprocess.run(sys.argv[1:], env=env, check=False).returncode
    finally:
        server.close()


if __name__ == "__main__":
    sys.exit(main())
