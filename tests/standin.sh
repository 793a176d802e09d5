#!/usr/bin/env bash
# A stand-in for a command that the set-up (lib/setup.sh) and the scripts
# call, for their tests (tests/setup_test.cpp). It is put into a sandbox
# under each name it stands for and acts by the name it was called by, on
# the sandbox that $FEM1D_SANDBOX names:
#
#   bin/                  the sandbox's PATH; installing CMake, make,
#                         locale-gen or a tool puts a stand-in for it there
#   calls                 every call of a package manager or of locale-gen,
#                         a line each: "[sudo ][DEBIAN_FRONTEND=...
#                         ]<command> <arguments>"
#   runs                  every call of cmake but --version, of ctest, of
#                         the gates' tools and of tests/platforms.sh (of
#                         clang-tidy, which runs on its files in no set
#                         order, only the build directory that it reads)
#   uid                   what id -u prints
#   uname                 what uname -s prints (Linux where it is missing)
#   provides/<package>    the piece that a package brings: cmake, make,
#                         compiler, eigen, gtest, locale-gen or a tool; a
#                         package without such a file is unknown
#   have/<piece>          each piece that is there or was installed; the
#                         stand-ins judge by it the pieces of the build
#                         (compiler, eigen, gtest) and scipy, while make,
#                         CMake and the tools are there by their stand-ins
#                         in bin/
#   cmake-version         the version of the CMake that is there
#   cmake-installs        the version that installing CMake brings
#   locales               what locale -a lists
#
# Where a file of these names exists, the stand-ins fail or act as it says:
#
#   broken                every install fails
#   update-fails          apt-get update fails
#   sudo-refuses          sudo refuses this user
#   getconf-fails         getconf answers nothing
#   cmake-broken          CMake configures nothing
#   cmake-refuses         CMake configures no preset, for no missing piece
#   build-fails-<preset>  the preset's build fails with a compile error
#   ctest-fails           a test fails
#   ctest-none            there are no tests
#   ctest-no-skip         no test skips
#   ctest-crlf            ctest's log has Windows line ends
#   ctest-waits           ctest takes a second, and says when it started
#                         (ctest-started) and ended (ctest-ended)
#
# CMake configures a preset where the compiler and Eigen are there, and
# GoogleTest where the tests are asked for (BUILD_TESTING=ON in the cache,
# or a gate preset: gcc, clang, sanitize). Like the real one, it keeps a
# BUILD_TESTING that was given (-D) or forgets it (-U) in the cache even
# where the configure then fails for want of a piece, rewrites the cache
# only where that changes it, and writes the Makefile after the cache where
# it succeeds; a build without a cache fails, as CMake's does, and one
# whose cache is newer than its Makefile configures again first. The build
# directory is build/ for the default preset and build-<preset>/ for the
# others, under the current directory, and holds a fem1d that prints
# "report". A build says on standard output what it built, as the real one
# does. ctest runs two tests, one of them skipped.
set -euo pipefail
sandbox=${FEM1D_SANDBOX:?}
name=${0##*/}
sandbox_eol=""
[[ ! -e $sandbox/ctest-crlf ]] || sandbox_eol=$'\r'

# Records a call, and whether sudo made it.
record() {
  echo "${FEM1D_STANDIN_SUDO:+sudo }${DEBIAN_FRONTEND:+DEBIAN_FRONTEND=$DEBIAN_FRONTEND }$name${*:+ $*}" >>"$sandbox/calls"
}

# install <word>...: installs the packages among the words (the ones that do
# not start with a dash), as a package manager does: all or none, saying so
# on standard output.
install() {
  local word piece
  [[ ! -e $sandbox/broken ]] || return 100
  for word in "$@"; do
    if [[ $word != -* && ! -f $sandbox/provides/$word ]]; then
      echo "$name: unknown package: $word" >&2
      return 100
    fi
  done
  for word in "$@"; do
    [[ $word != -* ]] || continue
    piece=$(<"$sandbox/provides/$word")
    : >"$sandbox/have/$piece"
    echo "Setting up $word"
    case $piece in
    cmake)
      cp "$0" "$sandbox/bin/cmake"
      cp "$sandbox/cmake-installs" "$sandbox/cmake-version"
      ;;
    compiler | eigen | gtest | scipy) ;;
    *) cp "$0" "$sandbox/bin/$piece" ;; # make, locale-gen and the tools
    esac
  done
}

# Whether CMake can configure anything: like the real one, it needs make for
# Unix Makefiles, and the probe CMake 3.20.
configures() {
  local major minor
  IFS=. read -r major minor _ <"$sandbox/cmake-version"
  if [[ -e $sandbox/cmake-broken ]] || ! command -v make >/dev/null; then
    echo 'CMake Error: CMake was unable to find a build program corresponding to "Unix Makefiles".' >&2
    return 1
  fi
  if ((major < 3 || (major == 3 && minor < 20))); then
    echo "CMake Error: CMake 3.20 or higher is required." >&2
    return 1
  fi
}

# The build directory of a preset.
build_dir() {
  if [[ $1 == default ]]; then echo "$PWD/build"; else echo "$PWD/build-$1"; fi
}

# cmake --preset <preset> [arguments...]
configure() {
  local preset=$1 piece pieces=(compiler eigen) dir arg remembered=""
  shift
  configures || return 1
  dir=$(build_dir "$preset")
  mkdir -p "$dir"
  [[ ! -f $dir/CMakeCache.txt ]] || remembered=$(<"$dir/CMakeCache.txt")
  for arg in "$@"; do
    case $arg in
    -DBUILD_TESTING=*) remembered=${arg#-D} ;;
    -UBUILD_TESTING) remembered="" ;;
    esac
  done
  # Like CMake, it writes its cache only where an entry changes.
  if [[ ! -f $dir/CMakeCache.txt || $(<"$dir/CMakeCache.txt") != "$remembered" ]]; then
    echo "$remembered" >"$dir/CMakeCache.txt"
  fi
  case $remembered:$preset in
  BUILD_TESTING=ON:* | *:gcc | *:clang | *:sanitize) pieces+=(gtest) ;;
  esac
  if [[ -e $sandbox/cmake-refuses ]]; then
    echo "CMake Error at CMakeLists.txt:1: something else" >&2
    return 1
  fi
  for piece in "${pieces[@]}"; do
    if [[ ! -e $sandbox/have/$piece ]]; then
      echo "CMake Error: no $piece found" >&2
      return 1
    fi
  done
  printf '#!/bin/sh\necho report\n' >"$dir/fem1d"
  chmod +x "$dir/fem1d"
  : >"$dir/Makefile"
  echo "-- Build files have been written to: $dir"
}

# cmake --build --preset <preset> ...: a Makefile's build, and a compile
# error where the case asks for one.
build() {
  local dir
  dir=$(build_dir "$1")
  if [[ ! -f $dir/CMakeCache.txt ]]; then
    echo "Error: could not load cache" >&2
    return 1
  fi
  if [[ ! -f $dir/Makefile ]]; then
    echo "gmake: Makefile: No such file or directory" >&2
    return 2
  fi
  if [[ $dir/CMakeCache.txt -nt $dir/Makefile ]]; then
    configure "$1" >/dev/null || return 2
  fi
  if [[ -e $sandbox/build-fails-$1 ]]; then
    echo "main.cpp:1:1: error: a planted compile error" >&2
    return 2
  fi
  echo "[100%] Built target fem1d"
}

# ctest --preset <preset> ...: its output, and the log that it keeps.
run_tests() {
  local dir
  dir=$(build_dir "$2")
  : >"${TMPDIR:?}/a-test's-scratch-file"
  echo "Test project $dir"
  if [[ -e $sandbox/ctest-none ]]; then
    echo "No tests were found!!!"
    return 8
  fi
  if [[ -e $sandbox/ctest-waits ]]; then
    : >"$sandbox/ctest-started"
    sleep 1
    : >"$sandbox/ctest-ended"
  fi
  mkdir -p "$dir/Testing/Temporary"
  if [[ -e $sandbox/ctest-no-skip ]]; then
    printf "%s${sandbox_eol}\n" "1/2 Test: Suite.runs/a  # GetParam() = a" \
      "2/2 Test: Suite.runs" >"$dir/Testing/Temporary/LastTest.log"
    echo "100% tests passed, 0 tests failed out of 2"
    return
  fi
  printf "%s${sandbox_eol}\n" "1/2 Test: Suite.skips/a  # GetParam() = a" \
    "/src/test.cpp:1: Skipped" "no such thing here" \
    "[  SKIPPED ] Suite.skips/a (0 ms)" \
    "Skip regular expression found in output. Regex=[\[  SKIPPED \]]" \
    "2/2 Test: Suite.runs" >"$dir/Testing/Temporary/LastTest.log"
  if [[ -e $sandbox/ctest-fails ]]; then
    echo "50% tests passed, 1 tests failed out of 2"
    return 8
  fi
  echo "100% tests passed, 0 tests failed out of 2"
}

case $name in
apt-get | dnf | pacman | brew)
  record "$@"
  if [[ $1 == update ]]; then
    [[ ! -e $sandbox/update-fails ]] || exit 100
  else
    install "${@:2}"
  fi
  ;;
locale-gen)
  record "$@"
  echo "Generating locales (this might take a while)..."
  ;;
locale) if [[ -f $sandbox/locales ]]; then echo "$(<"$sandbox/locales")"; fi ;;
sudo)
  if [[ -e $sandbox/sudo-refuses ]]; then
    echo "sudo: this user is not in the sudoers file" >&2
    exit 1
  fi
  # As sudo's env_reset does, the command gets none of DEBIAN_FRONTEND.
  FEM1D_STANDIN_SUDO=1 exec env -u DEBIAN_FRONTEND "$@"
  ;;
id) echo "$(<"$sandbox/uid")" ;;
getconf) [[ ! -e $sandbox/getconf-fails ]] && echo 2 ;; # processors
uname) if [[ -f $sandbox/uname ]]; then echo "$(<"$sandbox/uname")"; else echo Linux; fi ;;
xcode-select) [[ $* == -p && -e $sandbox/have/compiler ]] ;;
c++ | g++) ;;
python3) [[ $* == "-c import scipy" && -e $sandbox/have/scipy ]] ;;
make | time) ;;
cmake)
  case ${1:-} in
  --version) echo "cmake version $(<"$sandbox/cmake-version")" ;;
  --preset)
    echo "cmake $*" >>"$sandbox/runs"
    configure "${@:2}"
    ;;
  --build)
    echo "cmake $*" >>"$sandbox/runs"
    build "$3"
    ;;
  *) # the set-up's probe project: it says which pieces are missing
    echo "cmake probe $1 $2" >>"$sandbox/runs"
    configures || exit 1
    for piece in compiler eigen gtest; do
      [[ -e $sandbox/have/$piece ]] || echo "-- missing: $piece"
    done
    ;;
  esac
  ;;
ctest)
  echo "ctest $*" >>"$sandbox/runs"
  run_tests "$@"
  ;;
shellcheck) # like the real one, it fails on a file that is not there
  echo "$name $*" >>"$sandbox/runs"
  for file in "$@"; do
    if [[ $file != -* && ! -f $file ]]; then
      echo "$file: openBinaryFile: does not exist (No such file or directory)" >&2
      exit 1
    fi
  done
  ;;
clang-format | valgrind) echo "$name $*" >>"$sandbox/runs" ;;
clang-tidy) echo "$name $1 $2" >>"$sandbox/runs" ;; # -p <build directory>
platforms.sh) echo "tests/platforms.sh $*" >>"$sandbox/runs" ;;
*)
  echo "standin.sh: no stand-in for $name" >&2
  exit 2
  ;;
esac
