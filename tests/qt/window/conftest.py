"""The window tests' programs run through tests/programs.py: a failing test reports their
standard error, status and a screenshot, and nothing they start outlives the run."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2]))
import programs  # noqa: E402


def pytest_configure(config):
    programs.use_in(config)
