# Set-up shared by run.sh, test.sh, bench/run.sh, bench/accuracy.sh and
# tests/platforms.sh, which source this file: finds out what the build needs
# and the machine lacks, installs it with the machine's package manager, and
# configures, builds and tests with the presets of CMakePresets.json.
#
#   provide <piece>...   makes sure the pieces are there; a piece is one of
#                        cmake, compiler (a C++17 compiler), eigen (3.3 or
#                        newer), gtest, time (/usr/bin/time), scipy (for the
#                        system's python3), or a tool named by its command
#   configure <preset> [cmake arguments...]
#   compile <preset> [targets...]
#   suite <preset>       runs the preset's tests, lists the skipped ones with
#                        their reasons and adds the counts to tests_passed,
#                        tests_failed and tests_skipped
#
# Messages go to standard error, so that standard output carries only what
# the scripts print themselves.

jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

# The pieces of the build, among the given ones, that are missing here.
# Judged by CMake itself: whether it runs (with a build tool), finds a C++17
# compiler, Eigen 3.3 or newer and GoogleTest. Where it does not run at all,
# every piece of the build counts as missing.
missing_pieces() {
  local probe result="cmake compiler eigen gtest" piece
  if command -v cmake >/dev/null; then
    probe=$(mktemp -d)
    write_probe "$probe"
    result=$(cmake -S "$probe" -B "$probe/build" 2>/dev/null |
      sed -n 's/^-- missing: //p' | tr '\n' ' ') ||
      result="cmake compiler eigen gtest"
    rm -rf "$probe"
  fi
  for piece in "$@"; do
    case $piece in
    cmake | compiler | eigen | gtest)
      if [[ " $result " == *" $piece "* ]]; then echo "$piece"; fi
      ;;
    time) [[ -x /usr/bin/time ]] || echo time ;; # not the shell's keyword
    scipy) /usr/bin/python3 -c 'import scipy' 2>/dev/null || echo scipy ;;
    *) command -v "$piece" >/dev/null || echo "$piece" ;;
    esac
  done
}

# A CMake project that says which pieces of the build it cannot find.
write_probe() {
  cat >"$1/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(probe LANGUAGES NONE)
include(CheckLanguage)
check_language(CXX)
if(CMAKE_CXX_COMPILER)
  enable_language(CXX)
  include(CheckCXXSourceCompiles)
  set(CMAKE_CXX_STANDARD 17)
  check_cxx_source_compiles("#include <optional>
    int main() { return std::optional<int>(0).value(); }" cxx17)
endif()
if(NOT cxx17)
  message(STATUS "missing: compiler")
endif()
find_package(Eigen3 NO_MODULE QUIET)
if(NOT Eigen3_FOUND OR Eigen3_VERSION VERSION_LESS 3.3)
  message(STATUS "missing: eigen")
endif()
if(cxx17)
  find_package(GTest QUIET)
else()
  find_package(GTest CONFIG QUIET)
endif()
if(NOT GTest_FOUND)
  message(STATUS "missing: gtest")
endif()
CMAKE
}

# The package manager of this machine, if it is one we know. MSYS2's pacman
# has package names of its own, which the README lists.
package_manager() {
  local pm
  if [[ -n ${MINGW_PACKAGE_PREFIX:-} ]]; then
    echo none
    return 0
  fi
  for pm in apt-get dnf pacman brew; do
    command -v "$pm" >/dev/null && echo "$pm" && return 0
  done
  echo none
}

# The packages that bring a piece, under the package manager's names.
packages_for() {
  case $1:$2 in
  apt-get:cmake) echo cmake make ;;
  apt-get:compiler) echo g++ ;;
  apt-get:eigen) echo libeigen3-dev ;;
  apt-get:gtest) echo libgtest-dev ;;
  apt-get:clang++) echo clang ;;
  apt-get:gnuplot) echo gnuplot-nox ;;
  apt-get:octave-cli) echo octave ;;
  apt-get:scipy) echo python3-scipy ;;
  dnf:cmake) echo cmake make ;;
  dnf:compiler) echo gcc-c++ ;;
  dnf:eigen) echo eigen3-devel ;;
  dnf:gtest) echo gtest-devel ;;
  dnf:clang++) echo clang ;;
  dnf:clang-tidy | dnf:clang-format) echo clang-tools-extra ;;
  pacman:cmake) echo cmake make ;;
  pacman:compiler) echo gcc ;;
  pacman:eigen) echo eigen ;;
  pacman:gtest) echo gtest ;;
  pacman:clang++ | pacman:clang-tidy | pacman:clang-format) echo clang ;;
  brew:cmake) echo cmake ;;
  brew:eigen) echo eigen ;;
  brew:gtest) echo googletest ;;
  brew:clang++ | brew:clang-tidy | brew:clang-format) echo llvm ;;
  *:*) echo "$2" ;;
  esac
}

# What a piece is, for a person to install by hand.
describe() {
  case $1 in
  cmake) echo "CMake 3.20 or newer" ;;
  compiler) echo "a C++17 compiler" ;;
  eigen) echo "Eigen 3.3 or newer" ;;
  gtest) echo "GoogleTest" ;;
  *) echo "$1" ;;
  esac
}

# Runs a command as root: directly when we are, otherwise through sudo.
as_root() {
  if ((EUID == 0)); then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "fem1d: please run as root: $*" >&2
    return 1
  fi
}

provide() {
  local missing pm packages=() names piece
  read -ra missing <<<"$(missing_pieces "$@" | tr '\n' ' ')"
  ((${#missing[@]} == 0)) && return 0

  pm=$(package_manager)
  if [[ $pm == none ]]; then
    local what=()
    for piece in "${missing[@]}"; do what+=("$(describe "$piece")"); done
    echo "fem1d: no known package manager here; please install: $(printf '%s, ' "${what[@]}" | sed 's/, $//')" >&2
    return 1
  fi
  if [[ $pm == brew && " ${missing[*]} " == *" compiler "* ]]; then
    echo "fem1d: please install Apple's C++ compiler: xcode-select --install" >&2
    return 1
  fi
  for piece in "${missing[@]}"; do
    read -ra names <<<"$(packages_for "$pm" "$piece")"
    packages+=("${names[@]}")
  done
  echo "fem1d: installing ${packages[*]} with $pm" >&2
  if ! install_packages "$pm" "${packages[@]}"; then
    echo "fem1d: could not install these packages: ${packages[*]}" >&2
    return 1
  fi
}

# install_packages <package manager> <package>...
install_packages() {
  local pm=$1
  shift
  case $pm in
  apt-get)
    as_root apt-get update -qq >&2 &&
      as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq "$@" >&2
    ;;
  dnf) as_root dnf install -y "$@" >&2 ;;
  pacman) as_root pacman -S --needed --noconfirm "$@" >&2 ;;
  brew) brew install "$@" >&2 ;; # brew refuses to run as root
  esac
}

configure() {
  local preset=$1
  shift
  cmake --preset "$preset" "$@" >&2
}

compile() {
  local preset=$1
  shift
  if (($# > 0)); then
    cmake --build --preset "$preset" --parallel "$jobs" --target "$@" >&2
  else
    cmake --build --preset "$preset" --parallel "$jobs" >&2
  fi
}

# Where a preset builds, as CMakePresets.json puts it.
binary_dir() {
  case $1 in
  default) echo build ;;
  gcc | clang | sanitize | bench) echo "build-$1" ;;
  *) echo "build-platforms/$1" ;;
  esac
}

tests_passed=0
tests_failed=0
tests_skipped=0

suite() {
  local preset=$1 status=0 log counts passed failed skipped
  ctest --preset "$preset" --parallel "$jobs" || status=$?
  log=$(binary_dir "$preset")/Testing/Temporary/LastTest.log
  if [[ -f $log ]]; then
    counts=$(skipped_tests "$log")
    read -r passed failed skipped <<<"$(tail -n 1 <<<"$counts")"
    sed '$d' <<<"$counts"
    echo "$preset: $passed passed, $failed failed, $skipped skipped"
    tests_passed=$((tests_passed + passed))
    tests_failed=$((tests_failed + failed))
    tests_skipped=$((tests_skipped + skipped))
  fi
  return "$status"
}

# Reads ctest's log of a run: prints each skipped test with the reason
# GoogleTest gave, then a last line "passed failed skipped".
skipped_tests() {
  awk '{ sub(/\r$/, "") }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[^:]*: /, "", name); sub(/  #.*/, "", name); ran++ }
    /: Skipped$/ { reason = ""; taking = 1; next }
    /^\[  SKIPPED \]/ { taking = 0 }
    taking { reason = reason (reason == "" ? "" : " ") $0 }
    /^Test Passed\./ { passed++ }
    /^Skip regular expression found/ { skipped++; printf "skipped: %s: %s\n", name, reason }
    END { printf "%d %d %d\n", passed, ran - passed - skipped, skipped }' "$1"
}
