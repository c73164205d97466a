#!/usr/bin/env bash
# Shows the program to the accessibility bus as a screen reader sees it: starts it on a
# display of its own (Xvfb) in a D-Bus session of its own, lists every object of its
# tree with role, name, description, labels and keys, then walks the control window with
# Tab page by page (Ctrl+Tab to the next) and prints what has the focus after each key.
# A check by hand, not part of the tests.
#
#   scripts/atspi-controls.sh [PROGRAM] [LANGUAGE]     (defaults: build/bin/lumivex de)
#
# Needs the packages xvfb, xdotool, dbus, at-spi2-core and python3-pyatspi, and
# Debian's /usr/bin/python3 (the one pyatspi is installed for).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prog=$(realpath "${1:-$here/../build/bin/lumivex}")
lang=${2:-de}
[[ -x $prog ]] || { echo "atspi-controls: $prog ist kein Programm" >&2; exit 1; }
for tool in Xvfb xdotool dbus-run-session; do
    command -v "$tool" >/dev/null || { echo "atspi-controls: $tool fehlt" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Xvfb picks a free display and writes its number to the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do [[ -s $work/display ]] && break; sleep 0.1; done
[[ -s $work/display ]] || { echo "atspi-controls: Xvfb startet nicht" >&2; kill "$xvfb"; exit 1; }

# The bridge belongs to the X11 platform; without ALWAYS_ON the program waits for a
# screen reader to announce itself on the bus and shows nothing.
export DISPLAY=:$(cat "$work/display") QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 LANGUAGE=$lang
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -m 700 -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME"
# The session bus starts org.a11y.Bus (at-spi-bus-launcher, then at-spi2-registryd) on
# the first request; nothing else has to be launched by hand.
dbus-run-session -- bash -c "
  '$prog' >'$work/program.log' 2>&1 & p=\$!
  /usr/bin/python3 '$here/atspi-controls.py'; rc=\$?
  kill \$p; wait \$p 2>/dev/null; exit \$rc" 2> >(grep -v 'dbus-daemon\|SpiRegistry\|X connection to' >&2)
rc=$?
kill "$xvfb"; wait "$xvfb" 2>/dev/null
exit $rc
