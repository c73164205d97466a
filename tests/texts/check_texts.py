#!/usr/bin/env python3
"""The catalogue check of the libraries' texts.

Every German text that the libraries and lumivex-render give the user is marked: the
first argument of userText(...) when it is a literal, or LUMIVEX_TEXT(...) around a
constant shown later. Each must have an entry in the English tables (texts/English*.cpp)
with a non-empty English that keeps the German's placeholders and line breaks, and every
entry must still be used by some marked text.

With --unmarked it also looks for German texts that carry no mark: a string literal
outside the marks and assertions that holds an umlaut, "ß", "„" or one of a few frequent
German words, unless tests/texts/unmarked-texts.txt lists it (a text machines read, or one the Qt program
translates itself). A
heuristic: a German text without any of those escapes it.

Exit 0 when all is in order; 1 with one line per fault otherwise.
"""

import argparse
import pathlib
import re
import sys

SOURCE_FOLDERS = ["core", "files", "pictures", "vector", "looks", "jobs", "cli"]
# Single files outside those folders that word texts of the libraries.
SOURCE_FILES = ["app/ExportJob.cpp"]
MARKS = ("userText", "LUMIVEX_TEXT")
# Calls whose literals are for developers, never shown to a user.
UNSHOWN = ("static_assert", "assert", "png_error")
GERMAN = re.compile(
    r"[\u00e4\u00f6\u00fc\u00c4\u00d6\u00dc\u00df\u201e]|\b(?:nicht|nichts|kein|keine|keinen|ist|sind|wird|werden|"
    r"wurde|konnte|kann|und|oder|der|die|das|den|dem|des|ein|eine|einer|eines|Datei|Bild|Ordner|Zeile|fehlt|"
    r"erwartet|mit|ohne|von|bis|nach|aus|auf|zu|gilt|Fehler|Wert|Feld|Text)\b")

_TOKEN = re.compile(
    r"""
    (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>'(?:\\.|[^'\\\n])+')
  | (?P<name>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<space>\s+)
  | (?P<other>.)
    """,
    re.VERBOSE | re.DOTALL,
)


def decode(literal):
    """The bytes a narrow C++ string literal stands for (UTF-8 source)."""
    body = literal[literal.index('"') + 1 : -1]
    out = bytearray()
    at = 0
    simple = {"n": b"\n", "t": b"\t", "r": b"\r", "\\": b"\\", '"': b'"', "'": b"'", "?": b"?", "0": b"\0",
              "a": b"\a", "b": b"\b", "f": b"\f", "v": b"\v"}
    while at < len(body):
        c = body[at]
        if c != "\\":
            out += c.encode("utf-8")
            at += 1
            continue
        kind = body[at + 1]
        if kind == "u":
            out += chr(int(body[at + 2 : at + 6], 16)).encode("utf-8")
            at += 6
        elif kind == "U":
            out += chr(int(body[at + 2 : at + 10], 16)).encode("utf-8")
            at += 10
        elif kind == "x":
            m = re.match(r"[0-9A-Fa-f]+", body[at + 2 :])
            out.append(int(m.group(0), 16) & 0xFF)
            at += 2 + len(m.group(0))
        elif kind in simple:
            out += simple[kind]
            at += 2
        else:
            raise ValueError("unknown escape in " + literal)
    return bytes(out)


def tokens(text):
    """(kind, value, line) of the code, comments and blanks left out."""
    line = 1
    for m in _TOKEN.finditer(text):
        kind = m.lastgroup
        value = m.group(0)
        if kind not in ("comment", "space"):
            yield kind, value, line
        line += value.count("\n")


def literal_run(toks, at):
    """The joined bytes of adjacent string literals from toks[at], and the index after them."""
    joined = b""
    start = at
    while at < len(toks) and toks[at][0] == "string":
        joined += decode(toks[at][1])
        at += 1
    return (joined if at > start else None), at


def marked_texts(path):
    """[(text bytes, line)] of the marks in one source file."""
    toks = list(tokens(path.read_text(encoding="utf-8")))
    found = []
    for k, (kind, value, line) in enumerate(toks):
        if kind == "name" and value in MARKS and k + 1 < len(toks) and toks[k + 1][1] == "(":
            text, _ = literal_run(toks, k + 2)
            if text is not None:
                found.append((text, line))
    return found


def unmarked_texts(path):
    """[(text bytes, line)] of literals outside any mark or assertion that look German."""
    toks = list(tokens(path.read_text(encoding="utf-8")))
    found = []
    calls = []  # the name before each open "(", or None
    k = 0
    while k < len(toks):
        kind, value, line = toks[k]
        if value == "(":
            calls.append(toks[k - 1][1] if k > 0 and toks[k - 1][0] == "name" else None)
        elif value == ")" and calls:
            calls.pop()
        elif kind == "string":
            text, after = literal_run(toks, k)
            covered = any(call in MARKS or call in UNSHOWN for call in calls)
            if not covered and GERMAN.search(text.decode("utf-8", "replace")):
                found.append((text, line))
            k = after
            continue
        k += 1
    return found


def machine_texts(root):
    """The literals allowed without a mark, one a line as the source writes them."""
    listed = set()
    path = root / "tests" / "texts" / "unmarked-texts.txt"
    if path.is_file():
        for line in path.read_text(encoding="utf-8").splitlines():
            if line.strip() and not line.startswith("#"):
                listed.add(decode('"' + line + '"'))
    return listed


def table_entries(path):
    """[(german, english, line)] of { "german", "english" } pairs in one table file."""
    toks = list(tokens(path.read_text(encoding="utf-8")))
    entries = []
    k = 0
    while k < len(toks):
        if toks[k][1] == "{":
            german, after = literal_run(toks, k + 1)
            if german is not None and after < len(toks) and toks[after][1] == ",":
                english, end = literal_run(toks, after + 1)
                if english is not None and end < len(toks) and toks[end][1] == "}":
                    entries.append((german, english, toks[k][2]))
                    k = end
        k += 1
    return entries


def placeholders(text):
    return sorted(re.findall(rb"%[1-9]", text))


def shown(text):
    return text.decode("utf-8", "backslashreplace").replace("\n", "\\n")


def source_paths(root):
    paths = []
    for folder in SOURCE_FOLDERS:
        base = root / folder
        if base.is_dir():
            paths += sorted(p for p in base.rglob("*") if p.suffix in (".cpp", ".h"))
    paths += [root / f for f in SOURCE_FILES if (root / f).is_file()]
    return paths


def check(root, unmarked=False):
    faults = []
    if unmarked:
        allowed = machine_texts(root)
        for path in source_paths(root):
            for text, line in unmarked_texts(path):
                if text not in allowed:
                    faults.append(f"{path.relative_to(root)}:{line}: German text without a mark: \"{shown(text)}\"")
    marked = {}
    for path in source_paths(root):
        for text, line in marked_texts(path):
            marked.setdefault(text, f"{path.relative_to(root)}:{line}")
    entries = {}
    for path in sorted((root / "texts").glob("English*.cpp")):
        for german, english, line in table_entries(path):
            where = f"{path.relative_to(root)}:{line}"
            if german in entries:
                faults.append(f"{where}: entry twice: \"{shown(german)}\"")
            entries[german] = (english, where)
            if not english:
                faults.append(f"{where}: no English for \"{shown(german)}\"")
            elif placeholders(english) != placeholders(german):
                faults.append(f"{where}: placeholders differ: \"{shown(german)}\" / \"{shown(english)}\"")
            elif english.count(b"\n") != german.count(b"\n"):
                faults.append(f"{where}: line breaks differ: \"{shown(german)}\" / \"{shown(english)}\"")
    for text, where in marked.items():
        if text not in entries:
            faults.append(f"{where}: no English entry for \"{shown(text)}\"")
    for german, (_, where) in entries.items():
        if german not in marked:
            faults.append(f"{where}: stale entry, no source uses \"{shown(german)}\"")
    return faults, len(marked), len(entries)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--unmarked", action="store_true", help="also report German literals without a mark")
    args = parser.parse_args(argv)
    faults, texts, entries = check(args.root.resolve(), args.unmarked)
    for fault in faults:
        print(fault)
    print(f"{texts} marked texts, {entries} English entries, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
