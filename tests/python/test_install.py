"""The build installs the package into a virtual environment (the
PythonVenv component, with the library's Runtime and StandinRuntime), where
it imports without the build tree and knows its version and metadata."""

import os
import subprocess
import sys

import pytest

import orvane

BUILD = os.environ.get("ORVANE_BUILD_DIR", "")


@pytest.mark.skipif(not BUILD, reason="ORVANE_BUILD_DIR names the build tree (CTest sets it)")
def test_installed_into_a_venv(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", str(venv)], check=True, timeout=120)
    for component in ("PythonVenv", "Runtime", "StandinRuntime"):
        subprocess.run(["cmake", "--install", BUILD, "--component", component, "--prefix", str(venv)], check=True,
                       capture_output=True, timeout=120)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "LD_LIBRARY"))}
    done = subprocess.run([str(venv / "bin" / "python"), "-I", "-c",
                           "import importlib.metadata as m, orvane; "
                           "print(orvane.__file__, orvane.__version__, m.version('orvane'))"],
                          capture_output=True, text=True, timeout=60, env=env, cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    where, version, metadata = done.stdout.split()
    assert where.startswith(str(venv)) and version == metadata == orvane.__version__


def test_the_build_tree_carries_the_metadata_too():
    import importlib.metadata
    assert importlib.metadata.version("orvane") == orvane.__version__
    assert orvane.__version__.count(".") == 2 and "@" not in orvane.__version__
