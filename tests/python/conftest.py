"""Shared fixtures: a small WRF-like file written at test time, and a fresh interpreter."""

import os
import subprocess
import sys
import textwrap

import pytest

import tavrel
from tavrel.samplefile import write_wrf_file

NX, NY, NZ, NT = 6, 5, 4, 2


@pytest.fixture(scope="session")
def wrf_path(tmp_path_factory):
    path = tmp_path_factory.mktemp("wrf") / "wrfout.nc"
    return str(write_wrf_file(path, nx=NX, ny=NY, nz=NZ, nt=NT))


@pytest.fixture
def wrf(wrf_path):
    return tavrel.TavrelFile(wrf_path)


@pytest.fixture
def run_python():
    """Runs code in a new interpreter (same path, warnings as errors); returns the process."""

    def run(code: str, timeout: float = 120) -> subprocess.CompletedProcess:
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
        return subprocess.run(
            [sys.executable, "-W", "error", "-c", textwrap.dedent(code)],
            capture_output=True,
            text=True,
            timeout=timeout,
            env=env,
        )

    return run
