"""Where and with what a measurement was made, one "key: value" line each.

    /usr/bin/python3 bench/machine.py <build dir> [tool...]

Names the commit of the sources, the machine, the system, the compiler and
its Release flags, Eigen, and the version of each tool given (hyperfine,
valgrind, python3, octave-cli, gnuplot). bench/run.sh and bench/scripts.sh
record these lines with their measurements; bench/accuracy.py prints them
above its table.
"""

import os
import re
import subprocess
import sys


def output(command):
    """What a command prints, or "" when it cannot run."""
    try:
        return subprocess.run(command, capture_output=True, text=True,
                              check=False).stdout
    except OSError:
        return ""


def commit():
    here = os.path.dirname(os.path.abspath(__file__))
    sha = output(["git", "-C", here, "rev-parse", "--short=12", "HEAD"]).strip()
    if not sha:
        return "unknown (not a git clone)"
    # The documents do not change a figure; the sources and scripts may.
    changed = output(["git", "-C", here, "status", "--porcelain",
                      "--untracked-files=no", "--", ":/", ":!/docs", ":!/*.md"]).strip()
    return sha + (" with uncommitted changes" if changed else "")


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def machine():
    cpu = re.search(r"^model name\s*:\s*(.*)$", read("/proc/cpuinfo"), re.M)
    memory = re.search(r"^MemTotal:\s*(\d+) kB", read("/proc/meminfo"), re.M)
    return "%s, %d cores, %s GiB" % (
        cpu.group(1) if cpu else "unknown processor", os.cpu_count() or 0,
        "%.0f" % (int(memory.group(1)) / 2**20) if memory else "?")


def system():
    name = re.search(r'^PRETTY_NAME="?([^"\n]*)', read("/etc/os-release"), re.M)
    return name.group(1) if name else sys.platform


def cache(build):
    """The CMake cache of the build, as a dict."""
    entries = {}
    for line in read(os.path.join(build, "CMakeCache.txt")).splitlines():
        m = re.match(r"^([A-Za-z0-9_+-]+):[A-Z]+=(.*)$", line)
        if m:
            entries[m.group(1)] = m.group(2)
    return entries


def eigen(entries):
    version = re.search(r'set\(PACKAGE_VERSION "([^"]*)"\)', read(os.path.join(
        entries.get("Eigen3_DIR", ""), "Eigen3ConfigVersion.cmake")))
    return version.group(1) if version else "unknown"


def first_line(command):
    lines = output(command).splitlines()
    return lines[0].strip() if lines else "not found"


LABELS = {"python3": "Python", "octave-cli": "Octave"}
TOOLS = {
    "hyperfine": ["hyperfine", "--version"],
    "valgrind": ["valgrind", "--version"],
    "octave-cli": ["octave-cli", "--version"],
    "gnuplot": ["gnuplot", "--version"],
}


def tool(name):
    if name == "python3":
        return first_line(["/usr/bin/python3", "-c",
                           "import sys, numpy, scipy; print('Python %s, NumPy %s, SciPy %s' "
                           "% (sys.version.split()[0], numpy.__version__, scipy.__version__))"])
    return first_line(TOOLS[name])


def describe(build, tools):
    entries = cache(build)
    lines = [("Commit", commit()), ("Machine", machine()), ("System", system()),
             ("Compiler", first_line([entries.get("CMAKE_CXX_COMPILER", "c++"), "--version"])),
             ("Build type and flags", "%s (%s)" % (
                 entries.get("CMAKE_BUILD_TYPE", ""),
                 entries.get("CMAKE_CXX_FLAGS_RELEASE", "").strip())),
             ("Eigen", eigen(entries))]
    lines += [(LABELS.get(name, name), tool(name)) for name in tools]
    return lines


if __name__ == "__main__":
    for key, value in describe(sys.argv[1], sys.argv[2:]):
        print("%s: %s" % (key, value))
