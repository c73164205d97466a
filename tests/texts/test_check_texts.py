#!/usr/bin/env python3
"""The catalogue check must fail on what it exists to catch: a text planted in a copy of
the sources without an English entry, an entry with no English, and an entry whose text
is gone, a changed placeholder, and German literals without a mark. The tree itself is
never written."""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = None

PLANTED_TEXT = "Ein gepflanzter Satz."
PLANTED_EMPTY = "Ein Satz ohne Englisch."
PLANTED_STALE = "Ein Satz, den niemand mehr sagt."


class CataloguePlantedTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="lumivex-texts-"))
        for folder in ["core", "files", "pictures", "vector", "looks", "jobs", "cli", "texts"]:
            if (ROOT / folder).is_dir():
                shutil.copytree(ROOT / folder, self.folder / folder)
        if (ROOT / "app" / "ExportJob.cpp").is_file():
            (self.folder / "app").mkdir()
            shutil.copy(ROOT / "app" / "ExportJob.cpp", self.folder / "app")
        (self.folder / "tests" / "texts").mkdir(parents=True)
        shutil.copy(HERE / "unmarked-texts.txt", self.folder / "tests" / "texts")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def plant_table(self, entries):
        """A table file of its own beside the folders' tables, as a new folder's would be."""
        (self.folder / "texts" / "EnglishPlanted.cpp").write_text(
            '#include "texts/EnglishTexts.h"\nnamespace lumivex {\nconstexpr TextPair kPlanted[] = {\n'
            + entries + '};\n}\n', encoding="utf-8")

    def run_check(self, *options):
        return subprocess.run([sys.executable, str(HERE / "check_texts.py"), "--root", str(self.folder), *options],
                              capture_output=True, text=True)

    def test_copy_passes_as_the_tree_does(self):
        for options in [(), ("--unmarked",)]:
            result = self.run_check(*options)
            self.assertEqual(result.returncode, 0, result.stdout)

    def test_unmarked_german_is_named(self):
        with open(self.folder / "jobs" / "FieldText.cpp", "a", encoding="utf-8") as source:
            source.write('\nnamespace { [[maybe_unused]] const char* planted = "Die Zeile wird nicht gelesen."; '
                         '[[maybe_unused]] const char* word = "gr\\u00F6\\u00DFer"; '
                         '[[maybe_unused]] const bool checked = lumivex::userText("Keine Marke %1", {"x"}).empty(); }\n')
        result = self.run_check("--unmarked")
        self.assertEqual(result.returncode, 1, result.stdout)
        unmarked = [l for l in result.stdout.splitlines() if "without a mark" in l]
        self.assertEqual(len(unmarked), 2, result.stdout)
        self.assertTrue(any("Die Zeile wird nicht gelesen." in l for l in unmarked), result.stdout)
        self.assertTrue(any("gr\u00f6\u00dfer" in l for l in unmarked), result.stdout)
        # Without the option only the mark without an entry counts.
        result = self.run_check()
        self.assertNotIn("without a mark", result.stdout)
        self.assertIn("Keine Marke %1", result.stdout)

    def test_planted_texts_are_named(self):
        with open(self.folder / "files" / "FileCommands.cpp", "a", encoding="utf-8") as source:
            source.write('\nnamespace { [[maybe_unused]] const auto planted = lumivex::userText('
                         '"Ein gepflanzter "\n    "Satz.");\n'
                         '[[maybe_unused]] const char* plantedEmpty = LUMIVEX_TEXT("Ein Satz ohne Englisch."); }\n')
        self.plant_table('    { "Ein Satz ohne Englisch.", "" },\n'
                         '    { "Ein Satz, den niemand mehr sagt.", "A sentence nobody says." },\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1, result.stdout)
        lines = result.stdout.splitlines()
        self.assertTrue(any("no English entry" in l and PLANTED_TEXT in l for l in lines), result.stdout)
        self.assertTrue(any("no English for" in l and PLANTED_EMPTY in l for l in lines), result.stdout)
        self.assertTrue(any("stale entry" in l and PLANTED_STALE in l for l in lines), result.stdout)
        self.assertTrue(any(l.startswith("files/FileCommands.cpp:") and PLANTED_TEXT in l for l in lines),
                        result.stdout)

    def test_changed_placeholder_is_named(self):
        with open(self.folder / "files" / "FileCommands.cpp", "a", encoding="utf-8") as source:
            source.write('\nnamespace { [[maybe_unused]] const auto planted = '
                         'lumivex::userText("Zwei %1 und %2.", {"a", "b"}); }\n')
        self.plant_table('    { "Zwei %1 und %2.", "Two %1 and %1." },\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn("placeholders differ", result.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, type=pathlib.Path)
    args, rest = parser.parse_known_args()
    ROOT = args.root.resolve()
    unittest.main(argv=[sys.argv[0]] + rest)
