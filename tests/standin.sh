#!/usr/bin/env bash
# A stand-in for a command that setup.sh calls, for its tests
# (tests/setup_test.cpp): the package managers apt-get, dnf, pacman and brew,
# and sudo, id, cmake, make, locale and locale-gen. It is linked into a
# sandbox under each of these names and acts by the name it was called by, on
# the sandbox that $FEM1D_SANDBOX names:
#
#   bin/                  the sandbox's PATH; installing CMake, make or
#                         locale-gen links a stand-in for it there
#   calls                 every call of a package manager or of locale-gen,
#                         a line each: "[sudo ]<command> <arguments>"
#   uid                   what id -u prints
#   provides/<package>    the piece that a package brings: cmake, make,
#                         compiler, eigen, gtest or locale-gen; a package
#                         without such a file is unknown
#   have/<piece>          each piece that is there
#   cmake-version         the version of the CMake that is there
#   cmake-installs        the version that installing CMake brings
#   locales               what locale -a lists
#   broken                where it exists, every install fails
#   sudo-refuses          where it exists, sudo refuses this user
set -euo pipefail
sandbox=${FEM1D_SANDBOX:?}
name=${0##*/}

# Records a call, and whether sudo made it.
record() {
  echo "${FEM1D_STANDIN_SUDO:+sudo }$name${*:+ $*}" >>"$sandbox/calls"
}

# install <word>...: installs the packages among the words (the ones that do
# not start with a dash), as a package manager does: all or none.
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
    case $piece in
    cmake)
      ln -sf "$0" "$sandbox/bin/cmake"
      cp "$sandbox/cmake-installs" "$sandbox/cmake-version"
      ;;
    make | locale-gen) ln -sf "$0" "$sandbox/bin/$piece" ;;
    esac
  done
}

# Whether the CMake that is there is at least the given major and minor.
cmake_at_least() {
  local major minor
  IFS=. read -r major minor _ <"$sandbox/cmake-version"
  ((major > $1 || (major == $1 && minor >= $2)))
}

# What CMake says of setup.sh's probe project: which pieces are missing. Like
# the real one, it needs make for Unix Makefiles, and the probe CMake 3.13.
probe() {
  local piece
  if ! command -v make >/dev/null; then
    echo 'CMake Error: CMake was unable to find a build program corresponding to "Unix Makefiles".' >&2
    return 1
  fi
  if ! cmake_at_least 3 13; then
    echo "CMake Error: CMake 3.13 or higher is required." >&2
    return 1
  fi
  for piece in compiler eigen gtest; do
    [[ -e $sandbox/have/$piece ]] || echo "-- missing: $piece"
  done
}

case $name in
apt-get | dnf | pacman | brew)
  record "$@"
  if [[ $1 != update ]]; then install "${@:2}"; fi
  ;;
locale-gen) record "$@" ;;
locale) if [[ -f $sandbox/locales ]]; then echo "$(<"$sandbox/locales")"; fi ;;
sudo)
  if [[ -e $sandbox/sudo-refuses ]]; then
    echo "sudo: this user is not in the sudoers file" >&2
    exit 1
  fi
  FEM1D_STANDIN_SUDO=1 exec "$@"
  ;;
id) cat "$sandbox/uid" ;;
make) ;;
cmake)
  if [[ ${1:-} == --version ]]; then
    echo "cmake version $(<"$sandbox/cmake-version")"
  else
    probe
  fi
  ;;
*)
  echo "standin.sh: no stand-in for $name" >&2
  exit 2
  ;;
esac
