import os
import shutil
import subprocess

import pytest


@pytest.fixture(scope="session")
def cli():
    """Runs trelvan-cli with the given arguments; returns its standard output as bytes."""
    program = os.environ.get("TRELVAN_CLI") or shutil.which("trelvan-cli")
    if not program:
        pytest.skip("trelvan-cli not found (set TRELVAN_CLI)")

    def run(*args):
        return subprocess.run([program, *map(str, args)], check=True,
                              stdout=subprocess.PIPE).stdout

    run.program = program
    return run
