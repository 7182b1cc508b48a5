"""Runs one test file of the Python package with pytest:

    run_pytest.py TEST_FILE [MODULE...]

or says that it is skipped, and exits with 77, when pytest or one of the modules that the file
needs is not installed for this interpreter."""

import importlib.util
import sys

SKIPPED = 77


def main(test_file, *needed):
    for module in ("pytest",) + needed:
        if importlib.util.find_spec(module) is None:
            print(f"skipped: {module} is not installed for {sys.executable}", flush=True)
            return SKIPPED
    import pytest
    # No cache written into the source tree; the reasons of skipped tests shown.
    return pytest.main(["-p", "no:cacheprovider", "-q", "-rs", test_file])


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
