#!/usr/bin/env python3
"""The check of the program's English must fail on what it exists to catch: a new text
in a copy of app/ without a translation, a changed caption (its old entry vanishes, the
new one is unfinished), a translation that loses a placeholder or a frame caption's
blanks, and a German literal without a mark. The tree itself is never written."""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = None
LUPDATE = None
TS = pathlib.Path("app/translations/lumivex_en.ts")


class TranslationsPlantedTest(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp(prefix="lumivex-ts-planted-"))
        shutil.copytree(ROOT / "app", self.folder / "app")
        for helper in ["tests/translations", "tests/texts"]:
            shutil.copytree(ROOT / helper, self.folder / helper)

    def tearDown(self):
        shutil.rmtree(self.folder)

    def run_check(self):
        return subprocess.run([sys.executable, str(self.folder / "tests/translations/check_ts.py"), "--lupdate", LUPDATE,
                               "--root", str(self.folder), "--ts", str(TS), "--unmarked"], capture_output=True, text=True)

    def edit(self, relative, old, new):
        path = self.folder / relative
        text = path.read_text(encoding="utf-8")
        self.assertIn(old, text, f"{relative} no longer holds {old!r}; adjust the planted test")
        path.write_text(text.replace(old, new, 1), encoding="utf-8")

    def test_copy_passes_as_the_tree_does(self):
        result = self.run_check()
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_new_and_changed_texts_are_named(self):
        with open(self.folder / "app" / "ControlWindow.cpp", "a", encoding="utf-8") as source:
            source.write('\nnamespace lumivex { QString planted() { return ControlWindow::tr("Ein gepflanzter Text"); } }\n')
        self.edit("app/ControlLayout.h", '"Spiegelungstiefe"', '"Tiefe der Spiegelung"')
        result = self.run_check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('"Ein gepflanzter Text" (unfinished)', result.stdout)
        self.assertIn('"Tiefe der Spiegelung" (unfinished)', result.stdout)
        self.assertIn('"Spiegelungstiefe" (vanished)', result.stdout)

    def test_translations_that_lose_their_form_are_named(self):
        self.edit(TS, "<translation>The file “%1” could not be loaded.</translation>",
                  "<translation>The file could not be loaded.</translation>")
        self.edit(TS, "<translation> Outline </translation>", "<translation>Outline</translation>")
        self.edit(TS, "<translation>&amp;Quit</translation>", "<translation>Quit</translation>")
        self.edit(TS, "<translation>Save the changes to “%1”?</translation>",
                  "<translation>Save the changes to „%1“?</translation>")
        result = self.run_check()
        self.assertEqual(result.returncode, 1, result.stdout)
        for expected in ["placeholders differ", "leading blanks differ", "mnemonics differ", "German quotes"]:
            self.assertIn(expected, result.stdout)

    def test_unmarked_german_is_named(self):
        with open(self.folder / "app" / "UnsavedChanges.cpp", "a", encoding="utf-8") as source:
            source.write('\nnamespace { [[maybe_unused]] const char* planted = "Die Datei wird nicht gelesen."; }\n')
        result = self.run_check()
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn('German text without a mark: "Die Datei wird nicht gelesen."', result.stdout)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--lupdate", required=True)
    args, rest = parser.parse_known_args()
    ROOT = args.root.resolve()
    LUPDATE = args.lupdate
    unittest.main(argv=[sys.argv[0]] + rest)
