#!/usr/bin/env python3
"""scripts/check_includes.py on small trees made here: an include down the
graph passes; one up it fails naming the file and line, in a header as in
a source file, directly or through a header-only row; a folder the graph
does not know fails too."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check_includes.py")

GRAPH = """\
# top builds on mid; mid on low and, for its constants, on consts.
top     links    mid
mid     links    low
mid     headers  consts
low     links    -
consts  links    -
"""


class CheckIncludes(unittest.TestCase):
    def tree(self, files, graph=GRAPH, cmake=None):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        with open(os.path.join(d.name, "layers.graph"), "w") as f:
            f.write(graph)
        for name, text in files.items():
            path = os.path.join(d.name, "src", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        os.makedirs(os.path.join(d.name, "src"), exist_ok=True)
        args = [sys.executable, SCRIPT, "--graph", os.path.join(d.name, "layers.graph"),
                "--src", os.path.join(d.name, "src")]
        if cmake is not None:
            with open(os.path.join(d.name, "CMakeLists.txt"), "w") as f:
                f.write(cmake)
            args += ["--cmake", os.path.join(d.name, "CMakeLists.txt")]
        r = subprocess.run(args, capture_output=True, text=True)
        return r.returncode, r.stderr

    # Every include down the graph, transitively and through a header-only
    # row, and a header beside the file.
    DOWN = {
        "top/a.cpp": '#include "top/a.h"\n#include "mid/m.h"\n#include "low/l.h"\n'
                     '#include "consts/c.h"\n#include <vector>\n',
        "top/a.h": '#pragma once\n#include "mid/m.h"\n',
        "mid/m.h": '#pragma once\n#include "consts/c.h"\n#include "beside.h"\n',
        "low/l.h": "#pragma once\n",
        "consts/c.h": "#pragma once\n",
    }

    def test_includes_down_the_graph_pass(self):
        rc, err = self.tree(self.DOWN)
        self.assertEqual(rc, 0, err)
        self.assertEqual(err, "")

    def test_wrong_way_includes_fail_with_file_and_line(self):
        cases = [
            # (what, file, its text, the fault's start)
            ("a source file up one layer", "mid/m.cpp", '#include "low/l.h"\n#include "top/a.h"\n',
             "src/mid/m.cpp:2: mid includes top/a.h"),
            ("a header only, up two layers", "low/l.h", '#pragma once\n  #  include "top/a.h"\n',
             "src/low/l.h:2: low includes top/a.h"),
            ("a sibling, which low does not build on", "low/k.cpp",
             '#include "consts/c.h"\n', "src/low/k.cpp:1: low includes consts/c.h"),
            ("a folder the graph does not know", "top/b.cpp", '#include "other/o.h"\n',
             "src/top/b.cpp:1: includes other/o.h, but other has no row"),
            ("a file in a folder without a row", "stray/s.cpp", '#include "low/l.h"\n',
             "src/stray/s.cpp: folder stray has no row"),
        ]
        for what, name, text, fault in cases:
            with self.subTest(what):
                files = dict(self.DOWN)
                files[name] = text
                rc, err = self.tree(files)
                self.assertEqual(rc, 1, what)
                self.assertIn(fault, err)
                self.assertIn("1 place(s) against the layer graph", err)

    # The links rows are what the build links: a DEPS list that says more or
    # less than its row fails, whatever the includes do.
    CMAKE = """\
zel_library(zel_low    src/low)
zel_library(zel_consts src/consts)
# a comment naming zel_top does not count
zel_library(zel_mid    src/mid    DEPS zel_low
                                  PKGS Threads::Threads)
zel_library(zel_top    src/top    DEPS zel_mid)
"""

    def test_links_rows_match_the_build(self):
        rc, err = self.tree(self.DOWN, cmake=self.CMAKE)
        self.assertEqual(rc, 0, err)
        cases = [
            ("a link the row lacks", self.CMAKE.replace("DEPS zel_mid", "DEPS zel_mid zel_low"),
             "zel_top links against low mid, but the links row of top in layers.graph says mid"),
            ("a row naming what is not linked", self.CMAKE.replace("DEPS zel_low\n", "\n"),
             "zel_mid links against nothing, but the links row of mid in layers.graph says low"),
        ]
        for what, cmake, fault in cases:
            with self.subTest(what):
                rc, err = self.tree(self.DOWN, cmake=cmake)
                self.assertEqual(rc, 1, what)
                self.assertIn(fault, err)

    def test_graph_naming_a_folder_without_a_row_is_refused(self):
        rc, err = self.tree(self.DOWN, graph=GRAPH + "top headers nowhere\n")
        self.assertEqual(rc, 2)
        self.assertIn("top names nowhere, which has no row", err)


if __name__ == "__main__":
    unittest.main()
