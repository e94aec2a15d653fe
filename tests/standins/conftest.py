"""Fixtures for the stand-ins' tests: the built morvex-web and morvex-agent, started as real
processes on loopback, each test with its own data folder and HOME.

The build folder comes from MORVEX_BUILD_DIR (CTest sets it) or defaults to ../../build."""
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[1]))

import programs  # noqa: E402
from desktop_support import build_folder  # noqa: E402
from support import Agent, WebService  # noqa: E402


def pytest_configure(config):
    programs.use_in(config)


@pytest.fixture(scope="session")
def bin_dir():
    path = build_folder() / "bin"
    for name in ("morvex-web", "morvex-agent"):
        if not (path / name).exists():
            pytest.fail("no %s in %s: build first" % (name, path))
    return path


@pytest.fixture
def home(tmp_path):
    path = tmp_path / "home"
    path.mkdir()
    return path


@pytest.fixture
def web(bin_dir, tmp_path):
    service = WebService(bin_dir, tmp_path / "web-data")
    yield service
    service.stop()


@pytest.fixture
def agent(bin_dir, web, home):
    local = Agent(bin_dir, web.url, home)
    local.wait_for_login()
    yield local
    local.stop()
