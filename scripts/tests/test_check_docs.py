#!/usr/bin/env python3
"""scripts/check-docs.py on small trees written here: a tree whose links all
resolve passes, and each planted fault is reported as "<file>:<line>: ..."
with exit status 1."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-docs.py")

TUTORIAL = """# First problem

    mkdir -p build/first-problem && cd build/first-problem
    ../bin/runnex --quiet 2d output/Kor es
"""

GUIDE = """# Guide

## Set-up

## Set-up

## The requests: `postprocessing.json`

<a id="kept-anchor"></a>
Back to the [README](../README.md#a-first-problem), to [itself](#set-up-1), to the
[kept anchor](#kept-anchor), to [the requests](#the-requests-postprocessingjson) and to
[the tutorials' folder](tutorials/).
"""
# The line number of the first line appended to GUIDE.
APPENDED = GUIDE.count("\n") + 1


def readme(extra_lines=0, bullets=2, body=""):
    lines = [
        "# Project",
        "",
        "![picture](docs/images/a.png) and [the guide](docs/guide.md#set-up), [a site](https://example.org/x.md),",
        "a [reference][guide], `[code](nowhere.md)` and a [page](docs/guide.md#kept-anchor).",
        "",
        "[guide]: docs/guide.md",
        "",
        "    [indented code](nowhere.md)",
        "",
    ]
    lines += ["Filler."] * extra_lines
    lines += [
        "## Set-up",
        "",
        "    scripts/run.sh",
        "",
        "## A first problem",
        "",
        "    ../bin/runnex --quiet 2d output/Kor es",
        "",
        "## What Ombrelix does not do",
        "",
    ]
    lines += ["- No item %d ([guide](docs/guide.md))." % k for k in range(bullets)]
    lines += body.split("\n") if body else []
    return "\n".join(lines) + "\n"


def write(root, path, text, mode=0o644):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(full, mode)


def run_check(files):
    """Writes the tree (the fixed pages, then `files` over them) and runs the check on it."""
    with tempfile.TemporaryDirectory() as root:
        tree = {"docs/tutorials/first-2d-problem.md": TUTORIAL, "docs/guide.md": GUIDE, "docs/images/a.png": "",
                "README.md": readme()}
        tree.update(files)
        for path, text in tree.items():
            write(root, path, text)
        write(root, "scripts/run.sh", "#!/bin/sh\n", 0o755)
        done = subprocess.run([sys.executable, CHECK, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


class CheckDocs(unittest.TestCase):
    def test_a_tree_whose_links_resolve_passes(self):
        status, lines = run_check({})
        self.assertEqual((status, lines), (0, ["ok: the pages' links, the README's length and list, its commands"]))

    def test_each_planted_fault_is_reported_at_its_line(self):
        fifteen = readme(bullets=15)
        cases = [
            ("a missing file", {"docs/guide.md": GUIDE + "A [lost page](lost.md).\n"},
             ["docs/guide.md:%d: broken link lost.md: no file docs/lost.md" % APPENDED]),
            ("a missing heading of another page", {"docs/guide.md": GUIDE + "[Gone](../README.md#gone).\n"},
             ["docs/guide.md:%d: broken link ../README.md#gone: no heading #gone in README.md" % APPENDED]),
            ("a missing heading of the same page", {"docs/guide.md": GUIDE + "[Here](#nowhere).\n"},
             ["docs/guide.md:%d: broken link #nowhere: no heading #nowhere in docs/guide.md" % APPENDED]),
            ("a broken reference definition", {"docs/guide.md": GUIDE + "\n[ref]: ../missing/page.md\n"},
             ["docs/guide.md:%d: broken link ../missing/page.md: no file missing/page.md" % (APPENDED + 1)]),
            ("a broken image", {"README.md": readme().replace("docs/images/a.png", "docs/images/b.png")},
             ["README.md:3: broken link docs/images/b.png: no file docs/images/b.png"]),
            ("151 lines", {"README.md": readme(extra_lines=151 - readme().count("\n"))},
             ["README.md:151: 151 lines, more than 150"]),
            ("16 bullets", {"README.md": readme(bullets=16)},
             ['README.md:18: "What Ombrelix does not do" has 16 bullets, more than 15']),
            ("a bullet over two lines", {"README.md": readme(body="  and its second line")},
             ['README.md:22: a bullet of "What Ombrelix does not do" runs over one line']),
            ("a first-problem command the tutorial lacks",
             {"README.md": readme().replace("output/Kor es\n", "output/Kor ms\n", 1)},
             ["README.md:16: command not in docs/tutorials/first-2d-problem.md: ../bin/runnex --quiet 2d output/Kor ms"]),
            ("a missing script", {"README.md": readme().replace("scripts/run.sh", "scripts/gone.sh")},
             ["README.md:12: scripts/gone.sh is not an executable script"]),
        ]
        self.assertEqual(run_check({"README.md": fifteen})[0], 0, "15 one-line bullets pass")
        self.assertEqual(run_check({"README.md": readme(extra_lines=150 - readme().count("\n"))})[0], 0, "150 lines pass")
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual(run_check(files), (1, expected))

    def test_set_up_commands_that_do_not_parse_are_reported(self):
        status, lines = run_check({"README.md": readme().replace("    scripts/run.sh", "    scripts/run.sh && (")})
        self.assertEqual(status, 1)
        self.assertEqual(len(lines), 1)
        self.assertRegex(lines[0], r'^README\.md:10: the commands of "Set-up" do not parse: ')


if __name__ == "__main__":
    unittest.main()
