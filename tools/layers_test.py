#!/usr/bin/env python3
"""The layers check on planted trees: an include up the layers, into a feature folder from the data layer, from the
UI kit into data, from the native host past the platform's core, and circles are caught; a tree whose includes all
point down passes."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers  # noqa: E402


def run(files, *flags):
    """The check's exit code and its error output over a tree of `files` (path -> text)."""
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        err = io.StringIO()
        with contextlib.redirect_stdout(io.StringIO()), contextlib.redirect_stderr(err):
            code = layers.main(["--root", root, *flags])
        return code, err.getvalue()


def header(*includes):
    return "#pragma once\n" + "".join(f'#include "{i}"\n' for i in includes) + "namespace orvane {}\n"


# Every include points down or stays in its layer: what the tree looks like once the layers hold.
CLEAN = {
    "src/foundation/time/AppTimeZone.h": header(),
    "src/foundation/time/AppTimeZone.cpp": '#include "foundation/time/AppTimeZone.h"\n#include <QTimeZone>\n',
    "src/platform/core/Bundle.h": header("foundation/time/AppTimeZone.h"),
    "src/platform/Analytics.h": header("platform/core/Bundle.h"),
    "src/config/Configuration.h": header("platform/core/Bundle.h", "platform/Analytics.h"),
    "src/session/RequestPipeline.h": header("config/Configuration.h", "BuildPaths.h"),
    "src/engine/EngineClient.h": header("session/RequestPipeline.h", "commerce/CommerceCards.h", "mandate/Mandate.h"),
    "src/commerce/CommerceCards.h": header("graph/Relationship.h"),
    "src/graph/Relationship.h": header("foundation/time/AppTimeZone.h"),
    "src/uikit/OVLabel.h": header("platform/core/Bundle.h", "platform/Analytics.h"),
    "src/buyer/BuyerView.h": header("engine/EngineClient.h", "uikit/OVLabel.h", "sheets/SheetModel.h"),
    "src/buyer/BuyerView.cpp": '#include "buyer/BuyerView.h"\n#include "BuyerView.moc"\n',
    "src/sheets/SheetModel.h": header("commerce/CommerceCards.h"),
    "src/shell/AppDelegate.h": header("buyer/BuyerView.h"),
    "src/app/main.cpp": '#include "shell/AppDelegate.h"\n',
    "purchase-auth/mandate/Mandate.h": header("foundation/time/AppTimeZone.h"),
    "native-host/HostState.h": header("mandate/Mandate.h", "platform/core/Bundle.h"),
    "standins/engine/EngineStore.h": header("mandate/Mandate.h"),
    "standins/engine/routes/Routes.cpp": '#include "EngineStore.h"\n#include "routes/Routes.h"\n',
    "standins/engine/routes/Routes.h": header("EngineStore.h"),
}


class LayersTest(unittest.TestCase):
    def test_a_tree_whose_includes_point_down_passes(self):
        code, err = run(CLEAN)
        self.assertEqual(code, 0, err)
        self.assertEqual(err, "")

    def test_planted_includes_that_point_up_are_caught(self):
        cases = [
            ("session includes the engine client", "src/session/RequestPipeline.h", "engine/EngineClient.h",
             "session includes data"),
            ("data includes a feature's record", "src/engine/EngineClient.h", "buyer/BuyerView.h",
             "the data layer includes feature folder src/buyer"),
            ("session includes a feature", "src/session/RequestPipeline.h", "buyer/BuyerView.h",
             "the session layer includes feature folder src/buyer"),
            ("data includes the shell", "src/graph/Relationship.h", "shell/AppDelegate.h",
             "data includes shell"),
            ("a feature includes the shell", "src/buyer/BuyerView.h", "shell/AppDelegate.h",
             "features includes shell"),
            ("data includes the UI kit", "src/commerce/CommerceCards.h", "uikit/OVLabel.h",
             "data includes uikit"),
            ("the UI kit includes data", "src/uikit/OVLabel.h", "engine/EngineClient.h",
             "uikit includes only foundation, platform, platform-core"),
            ("configuration includes session", "src/config/Configuration.h", "session/RequestPipeline.h",
             "config includes session"),
            ("foundation includes platform", "src/foundation/time/AppTimeZone.cpp", "platform/core/Bundle.h",
             "foundation includes platform-core"),
            ("the platform's core includes the rest of it", "src/platform/core/Bundle.h", "platform/Analytics.h",
             "platform-core includes platform, a layer above it"),
            ("the native host includes a layer beyond the platform's core", "native-host/HostState.h",
             "platform/Analytics.h", "native-host includes only foundation, platform-core, purchase-auth"),
            ("purchase authorization includes a layer beyond the platform's core", "purchase-auth/mandate/Mandate.h",
             "platform/Analytics.h", "purchase-auth includes only foundation, platform-core"),
            ("the native host's types include the app", "native-host/HostState.h", "engine/EngineClient.h",
             "native-host includes data"),
        ]
        for name, path, include, why in cases:
            with self.subTest(name):
                files = dict(CLEAN)
                files[path] = files[path] + f'#include "{include}"\n'
                code, err = run(files)
                self.assertEqual(code, 1, err)
                self.assertIn(f"{path}:", err)
                self.assertIn(f"includes src/{include}: {why}", err)
                self.assertRegex(err, r"\n[12] layer problem\(s\)\n$")

    def test_a_folder_with_no_layer_is_named(self):
        files = dict(CLEAN)
        files["src/newthing/Thing.h"] = header()
        code, err = run(files)
        self.assertEqual(code, 1)
        self.assertIn("src/newthing: a folder with no layer", err)

    def test_headers_that_include_each_other_are_caught(self):
        files = dict(CLEAN)
        files["src/sheets/SheetModel.h"] = header("commerce/CommerceCards.h", "sheets/SheetBlocks.h")
        files["src/sheets/SheetBlocks.h"] = header("sheets/SheetModel.h")
        code, err = run(files)
        self.assertEqual(code, 1)
        self.assertIn("include circle: src/sheets/SheetBlocks.h -> src/sheets/SheetModel.h", err)

    def test_a_circle_between_feature_folders_is_caught_and_one_inside_a_folder_only_when_strict(self):
        across = dict(CLEAN)
        # The buyer view uses the sheet model, whose source file reaches back into the buyer view.
        across["src/sheets/SheetModel.cpp"] = '#include "sheets/SheetModel.h"\n#include "buyer/BuyerView.h"\n'
        code, err = run(across)
        self.assertEqual(code, 1)
        self.assertIn("circle between src/buyer/BuyerView, src/sheets/SheetModel:", err)
        self.assertIn("src/sheets/SheetModel.cpp:2: includes src/buyer/BuyerView.h", err)

        inside = dict(CLEAN)
        inside["src/buyer/BuyerView.cpp"] += '#include "buyer/BuyerSurface.h"\n'
        inside["src/buyer/BuyerSurface.h"] = header()
        inside["src/buyer/BuyerSurface.cpp"] = '#include "buyer/BuyerSurface.h"\n#include "buyer/BuyerView.h"\n'
        self.assertEqual(run(inside)[0], 0)
        code, err = run(inside, "--strict")
        self.assertEqual(code, 1)
        self.assertIn("circle between src/buyer/BuyerSurface, src/buyer/BuyerView:", err)

    def test_an_include_is_found_as_the_compiler_finds_it(self):
        files = dict(CLEAN)
        # Beside the file first: "Routes.h" next to the including file is the stand-in's own, not a folder of src/.
        files["standins/engine/routes/Extra.cpp"] = '#include "Routes.h"\n#include <QString>\n#include "Missing.h"\n'
        self.assertEqual(run(files)[0], 0)
        # A quoted include that names a file of src/ from the stand-in's folder still resolves there.
        files["src/engine/EngineClient.h"] += '#include "shell/AppDelegate.h"\n'
        code, err = run(files)
        self.assertEqual(code, 1)
        self.assertIn("src/engine/EngineClient.h:", err)


if __name__ == "__main__":
    unittest.main()
