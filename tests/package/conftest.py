import glob
import io
import re
import subprocess
import sys
import tarfile
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
import programs  # noqa: E402


def pytest_configure(config):
    programs.use_in(config)


@pytest.fixture(scope="session")
def build_dir():
    from desktop_support import build_folder
    return build_folder()


@pytest.fixture(scope="session")
def source_dir():
    return Path(__file__).resolve().parent.parent.parent


@pytest.fixture(scope="session")
def version(source_dir):
    """The project's version, the one place it is written."""
    text = (source_dir / "CMakeLists.txt").read_text()
    return re.search(r"project\(morvex\b[^)]*\bVERSION\s+([0-9.]+)", text).group(1)


@pytest.fixture(scope="session")
def packages(build_dir, version):
    """{package name: path of its .deb} from `cmake --workflow --preset package`."""
    found = {}
    for name in ("morvex", "morvex-standins"):
        paths = glob.glob(str(build_dir / "packages" / ("%s_%s-*_*.deb" % (name, version))))
        assert len(paths) == 1, "expected one %s package of version %s in %s/packages, found %r" % (
            name, version, build_dir, paths)
        found[name] = Path(paths[0])
    return found


def deb_paths(deb):
    """The paths a .deb installs (files and links, not folders), absolute."""
    out = subprocess.run(["dpkg-deb", "--fsys-tarfile", str(deb)], stdout=subprocess.PIPE,
                         check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(out)) as tar:
        return [m.name.lstrip(".") for m in tar.getmembers() if not m.isdir()]
