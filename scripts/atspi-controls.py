#!/usr/bin/python3
"""The program's accessibility tree through AT-SPI, then the focus after each Tab in the
control window, page by page. Run by atspi-controls.sh (Xvfb, a D-Bus session,
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1); needs python3-pyatspi and xdotool.

Focus events (object:state-changed:focused) did not arrive here, so the focus is polled
after each key; the current page tab reports itself focused all the time and is left out."""
import re
import subprocess
import sys
import time

import pyatspi

PAGES = 4
MAX_TABS = 20


def app_named(name, timeout=30):
    end = time.time() + timeout
    while time.time() < end:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == name:
                return app
        time.sleep(0.5)
    return None


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            names += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return names


def line(node):
    states = node.getState()
    extra = []
    labels = labelled_by(node)
    if labels:
        extra.append("label=" + "|".join(repr(n) for n in labels))
    try:
        value = node.queryValue()
        extra.append(f"value={value.currentValue:g} [{value.minimumValue:g}..{value.maximumValue:g}]")
    except NotImplementedError:
        pass
    try:
        action = node.queryAction()
        keys = [action.getKeyBinding(i) for i in range(action.nActions) if action.getKeyBinding(i)]
        if keys:
            extra.append("keys=" + ",".join(keys))
    except NotImplementedError:
        pass
    flags = (" focusable" if states.contains(pyatspi.STATE_FOCUSABLE) else "") + \
            ("" if states.contains(pyatspi.STATE_SHOWING) else " hidden")
    return f"[{node.getRoleName()}] name={node.name!r} desc={node.description!r}{flags} {' '.join(extra)}".rstrip()


def walk(node, depth=0):
    print("  " * depth + line(node))
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1)


def focused(node, found):
    try:
        if node.getState().contains(pyatspi.STATE_FOCUSED) and node.getRoleName() != "page tab":
            found.append(node)
    except Exception:
        return
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            focused(child, found)


def current_page(node):
    """The page shown: the tab list is named by its current tab."""
    if node.getRoleName() == "page tab list":
        return node.name
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            name = current_page(child)
            if name:
                return name
    return None


def xdo(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True).stdout


def focus_now(app):
    found = []
    focused(app, found)
    return " | ".join(f"{n.getRoleName()} {n.name!r}" for n in found) or "(nothing)"


def main():
    app = app_named("lumivex")
    if app is None:
        sys.exit("atspi-controls: kein Programm namens lumivex am Bus "
                 "(QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 gesetzt?)")
    time.sleep(2)  # the windows fill in their texts after the first render
    walk(app)
    windows = xdo("search", "--onlyvisible", "--name", "Lumivex").split()
    top = lambda w: int(re.search(r"Position: (-?\d+),(-?\d+)", xdo("getwindowgeometry", w)).group(2))
    control = min(windows, key=top)  # the control window stands above the preview
    xdo("windowfocus", "--sync", control)
    time.sleep(0.8)
    for _ in range(PAGES):
        print(f"--- Tab on the page {current_page(app)!r}")
        start = focus_now(app)
        print(0, start)
        for k in range(1, MAX_TABS + 1):
            xdo("key", "Tab")
            time.sleep(0.3)
            now = focus_now(app)
            print(k, now)
            if now == start:
                break
        xdo("key", "ctrl+Tab")
        time.sleep(0.4)


main()
