"""Shared fixtures of the module's tests: the built runner, a small measurement that it
synthesises, and the laboratory's files beside the project when they are there.

The tests run with the built package on PYTHONPATH and the runner at KORVANE_INVERT (ctest sets
both); KORVANE_SHARED is the folder of the laboratory's files.
"""

import os
import subprocess
from pathlib import Path

import numpy as np
import pytest

ROOT = Path(__file__).resolve().parents[2]


def runner_path() -> str:
    return os.environ.get("KORVANE_INVERT", str(ROOT / "build/dev/invert/korvane-invert"))


def run_runner(*args, cwd=None) -> subprocess.CompletedProcess:
    """korvane-invert ARGS, which must succeed."""
    done = subprocess.run([runner_path(), *map(str, args)], cwd=cwd, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    return done


def read_map(path) -> np.ndarray:
    return np.loadtxt(path, delimiter=",", ndmin=2)


def write_map(path, cells: np.ndarray) -> None:
    np.savetxt(path, cells, fmt="%.17g", delimiter=",")


def small_map() -> np.ndarray:
    """An 8 x 8 map: a block of 1.8 above the middle and right of it, a single cell of 1.3."""
    eps = np.ones((8, 8))
    eps[2:5, 3:6] = 1.8
    eps[5, 1] = 1.3
    return eps


# The small synthesised case: the map on a 0.1 m domain, 8 plane waves and 24 receivers at
# three wavelengths of the lowest frequency.
SIDE = 0.1
FREQUENCIES = "3e9,4e9"


@pytest.fixture(scope="session")
def small_case(tmp_path_factory):
    """The folder holding map.txt and its measurement field.csv, synthesised by the runner."""
    folder = tmp_path_factory.mktemp("small")
    write_map(folder / "map.txt", small_map())
    run_runner("--model", "physical", "--method", "none", "--frequencies", FREQUENCIES,
               "--side", SIDE, "--receivers", 24, "--incidences", 8, "--field",
               folder / "field.csv", folder / "map.txt")
    return folder


def shared_file(relative: str) -> Path:
    """A laboratory file beside the project; the test is skipped without it."""
    path = Path(os.environ.get("KORVANE_SHARED", str(ROOT.parent / "shared"))) / "data" / relative
    if not path.exists():
        pytest.skip(f"{path} is not there: the laboratory's files are not beside the project")
    return path
