"""The WebSocket edge tests as one CTest test.

Without python3-websockets the tests cannot run: on CI (CI=true), where the
project installs it, that is a failure; elsewhere the test counts as skipped
(exit code 77), with the reason on standard output.
"""

import importlib.util
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))

if importlib.util.find_spec("websockets") is None:
    print(
        f"python3-websockets is not installed for {sys.executable} "
        "(apt-get install python3-websockets; ./dev test installs it)"
    )
    sys.exit(1 if os.environ.get("CI") == "true" else 77)

sys.path.insert(0, HERE)
tests = unittest.defaultTestLoader.discover(HERE, top_level_dir=HERE)
result = unittest.TextTestRunner(verbosity=2).run(tests)
sys.exit(0 if result.wasSuccessful() else 1)
