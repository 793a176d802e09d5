#!/usr/bin/env bash
# Builds fem1d into build/ and runs it. Whatever the build needs and the
# machine lacks (cmake, make, g++, Eigen 3, GoogleTest) is installed first
# from Debian's packages. Build messages go to standard error, so standard
# output carries the report alone.
set -euo pipefail

# Installs those of the given Debian packages that are not installed yet.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' ||
      missing+=("$p")
  done
  ((${#missing[@]} == 0)) && return 0

  local as_root=()
  if ((EUID != 0)); then
    if command -v sudo >/dev/null; then
      as_root=(sudo)
    else
      echo "fem1d: please install these packages as root: ${missing[*]}" >&2
      return 1
    fi
  fi
  echo "fem1d: installing ${missing[*]}" >&2
  if ! command -v apt-get >/dev/null ||
    ! "${as_root[@]}" apt-get update -qq >&2 ||
    ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq "${missing[@]}" >&2; then
    echo "fem1d: could not install these packages: ${missing[*]}" >&2
    return 1
  fi
}

# Configures a build directory (extra arguments go to cmake) and builds
# every target in it.
build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" "$@" >&2
  cmake --build "$dir" --parallel "$(nproc)" >&2
}

packages=(cmake make g++ libeigen3-dev libgtest-dev)

if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
  cd "$(dirname "$0")"
  install_missing "${packages[@]}"
  build build
  ./build/fem1d
fi
