#!/usr/bin/env python3
"""The check of the program's English: lupdate reads app/ into a copy of
app/translations/lumivex_en.ts (the tree is never written), and every text the program
marks must have a finished English translation that keeps the German's form.

Reported, one line each:
- an entry lupdate leaves unfinished (a new or changed German text), vanished or
  obsolete (a text the code no longer has), or whose translation is empty;
- a translation with other placeholders (%1..%9), other leading or trailing blanks,
  another number of "&" (mnemonics) or "…", another number of line breaks, or German
  quotes („“) in English;
- with --unmarked, a German-looking literal of app/ outside tr(), translate() and
  QT_TRANSLATE_NOOP (the heuristic of the libraries' catalogue check), unless
  tests/translations/machine-texts.txt lists it.

Exit 0 when all is in order; 1 with one line per fault otherwise.
"""

import argparse
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "texts"))
import check_texts  # noqa: E402  (the tokenizer and the German heuristic)

MARKS = ("tr", "translate", "QT_TRANSLATE_NOOP", "QT_TR_NOOP", "QT_TRANSLATE_N_NOOP")
UNSHOWN = ("static_assert", "Q_ASSERT", "Q_ASSERT_X", "qWarning", "qDebug")


def run_lupdate(lupdate, root, ts_copy):
    result = subprocess.run(
        [lupdate, "-silent", "-locations", "none", "-source-language", "de", "-I", str(root), str(root / "app"),
         "-ts", str(ts_copy)],
        capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("lupdate failed: " + result.stderr.strip())
    return result.stderr


def counts(text):
    return {
        "placeholders": sorted(re.findall(r"%[1-9]", text)),
        "mnemonics": len(re.findall(r"&(?!&)", text.replace("&&", ""))),
        "ellipses": text.count("\u2026"),
        "line breaks": text.count("\n"),
        "leading blanks": len(text) - len(text.lstrip(" ")),
        "trailing blanks": len(text) - len(text.rstrip(" ")),
    }


def shown(text):
    return text.replace("\n", "\\n")


def entry_faults(ts_path):
    faults = []
    entries = 0
    for context in ET.parse(ts_path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            entries += 1
            source = message.findtext("source") or ""
            translation = message.find("translation")
            kind = translation.get("type") if translation is not None else "missing"
            where = f"{name}: \"{shown(source)}\""
            if kind in ("unfinished", "vanished", "obsolete", "missing"):
                faults.append(f"{where} ({kind})")
                continue
            forms = [f.text or "" for f in translation.iter("numerusform")] or [translation.text or ""]
            for english in forms:
                if not english:
                    faults.append(f"{where} (empty)")
                    continue
                german_counts, english_counts = counts(source), counts(english)
                for what, value in german_counts.items():
                    if english_counts[what] != value:
                        faults.append(f"{where}: {what} differ in \"{shown(english)}\"")
                if "\u201e" in english or ("\u201c" in english and "\u201d" not in english):
                    faults.append(f"{where}: German quotes in \"{shown(english)}\"")
    return faults, entries


def unmarked_faults(root):
    allowed = set()
    listed = root / "tests" / "translations" / "machine-texts.txt"
    if listed.is_file():
        for line in listed.read_text(encoding="utf-8").splitlines():
            if line.strip() and not line.startswith("#"):
                allowed.add(check_texts.decode('"' + line + '"'))
    saved = check_texts.MARKS, check_texts.UNSHOWN
    check_texts.MARKS, check_texts.UNSHOWN = MARKS, UNSHOWN
    try:
        faults = []
        for path in sorted((root / "app").glob("*.[ch]*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            for text, line in check_texts.unmarked_texts(path):
                if text not in allowed:
                    faults.append(f"{path.relative_to(root)}:{line}: German text without a mark: "
                                  f"\"{check_texts.shown(text)}\"")
        return faults
    finally:
        check_texts.MARKS, check_texts.UNSHOWN = saved


def check(lupdate, root, ts, unmarked):
    with tempfile.TemporaryDirectory(prefix="lumivex-ts-") as folder:
        copy = pathlib.Path(folder) / ts.name
        shutil.copy(ts, copy)
        run_lupdate(lupdate, root, copy)
        faults, entries = entry_faults(copy)
    if unmarked:
        faults += unmarked_faults(root)
    return faults, entries


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--ts", required=True, type=pathlib.Path, help="the translation file, relative to the root")
    parser.add_argument("--unmarked", action="store_true", help="also report German literals without a mark")
    args = parser.parse_args(argv)
    root = args.root.resolve()
    faults, entries = check(args.lupdate, root, root / args.ts, args.unmarked)
    for fault in faults:
        print(fault)
    print(f"{entries} entries, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
