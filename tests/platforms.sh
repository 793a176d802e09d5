#!/usr/bin/env bash
# The platform matrix: fem1d built with the project's own CMake files and
# presets and tested on each platform that this Debian x86-64 machine can
# reproduce.
#
#   debian-13         a minimal Debian 13 chroot made with mmdebstrap, in
#                     which a clean clone runs ./run.sh (its report is
#                     checked), then ./test.sh after build/ was configured
#                     by hand without the tests, then ./run.sh again
#   debian-unstable   the same with Debian unstable, which runs every quality
#                     gate (./test.sh --all) on the newest toolchain
#   debian-11         a minimal Debian 11 chroot, whose CMake (3.18) is too
#                     old, with its Eigen and GoogleTest already (the tree
#                     of oldest): ./run.sh must stop with one line that
#                     says so
#   oldest            the oldest Eigen and GoogleTest supported, from Debian
#                     11's packages, built with this machine's CMake and g++
#   libc++            clang++ with LLVM's C++ library, as on macOS
#   i386              32-bit x86 with x87 floating point, under qemu-i386
#   aarch64           64-bit Arm, under qemu-aarch64
#   windows           MinGW-w64, the suite under wine
#
# Prints one line per platform (with the versions that its build found,
# where it passed and built), followed by a line for each test that it
# skipped, and closes with "platforms: N passed, M failed"; each platform's
# log is in build-platforms/<name>.log. What is slow to make is cached in $FEM1D_CACHE (by default
# $XDG_CACHE_HOME/fem1d-platforms, or ~/.cache/fem1d-platforms where
# XDG_CACHE_HOME is not set): the Debian trees and GoogleTest for each
# toolchain, under a key of what they are made from, so that they are made
# again when that changes, and the wine prefix and the packages that the
# chroots download. A Debian tree is kept until its file is removed, even
# when the distribution's release moves on.
#
# Run by ./test.sh --platforms. Needs root, apt-get and an x86-64 machine.
# Names given as arguments (tests/platforms.sh i386 windows) choose platforms.
set -euo pipefail
cd "$(dirname "$0")/.."

platforms=(debian-13 debian-unstable debian-11 oldest libc++ i386 aarch64 windows)
for name in "$@"; do
  if [[ " ${platforms[*]} " != *" $name "* ]]; then
    echo "fem1d: no platform '$name'; the platforms are: ${platforms[*]}" >&2
    exit 2
  fi
done
chosen=("$@")

# shellcheck source=lib/setup.sh
source lib/setup.sh

if ! command -v apt-get >/dev/null || [[ $(uname -m) != x86_64 ]]; then
  echo "fem1d: the platform checks need a Debian or Ubuntu x86-64 machine" >&2
  exit 1
fi
if ((EUID != 0)); then
  echo "fem1d: the platform checks need root, for chroot and mount" >&2
  exit 1
fi

out="build-platforms"
cache=${FEM1D_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/fem1d-platforms}
mkdir -p "$out" "$cache"
out_abs=$(cd "$out" && pwd -P)

# One run at a time in a clone: a second would take the first one's mounts
# for leftovers.
exec 9>"$out/.lock"
if ! flock -n 9; then
  echo "fem1d: another run of the platform matrix is using $out/" >&2
  exit 1
fi

# Whatever is mounted under build-platforms/, deepest first.
mounted_here() {
  awk -v dir="$out_abs/" 'index($2, dir) == 1 { print $2 }' /proc/self/mounts |
    sort -r
}

# Stops the commands that set up and run a chroot, and every process whose
# root is inside build-platforms/ (a chroot's), then unmounts everything
# there. Nothing is removed while anything stays mounted.
background=""
release_chroots() {
  local pid root mounted
  if [[ -n $background ]]; then
    pkill -KILL -P "$background" 2>/dev/null || true
    kill -KILL "$background" 2>/dev/null || true
    background=""
  fi
  for pid in /proc/[0-9]*; do
    root=$(readlink "$pid/root" 2>/dev/null) || continue
    [[ $root == "$out_abs/"* ]] && kill -KILL "${pid#/proc/}" 2>/dev/null
  done
  for mounted in $(mounted_here); do
    umount "$mounted" 2>/dev/null || umount --lazy "$mounted"
  done
}

# Removes a directory under build-platforms/, never across a mount.
remove() {
  if [[ -n $(mounted_here | grep -F "$(cd "$1" && pwd -P)" || true) ]]; then
    echo "fem1d: not removing $1: something is still mounted there" >&2
    return 1
  fi
  rm -rf --one-file-system "$1"
}

# Releases the chroots, then removes them.
clean_up() {
  local root
  release_chroots
  for root in "$out"/debian-*-root.*; do
    [[ -d $root ]] && remove "$root"
  done
  return 0
}

# On every way out, success, failure or a signal, nothing stays mounted.
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
clean_up # what an earlier run that was killed outright left behind

# The host's tools for the other platforms, from Debian's packages.
host_packages=(mmdebstrap qemu-user g++-i686-linux-gnu g++-aarch64-linux-gnu
  g++-mingw-w64-x86-64-posix wine wine64 clang libc++-dev libc++abi-dev
  googletest)
missing=()
for package in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  echo "fem1d: installing ${missing[*]} with apt-get" >&2
  install_packages apt-get "${missing[@]}"
fi

# The host's check_report, for the reports of programs built elsewhere.
if ! bench=$(set_up tests/platforms.sh bench 2>"$out/host.log") ||
  ! compile bench check_report 2>>"$out/host.log"; then
  cat "$out/host.log" >&2
  exit 1
fi
check_report=$bench/check_report

# Standard error of the script itself, for the line that says what a
# platform starts with; the platform's own output goes to its log.
# Only the first step of a platform is told, so that a first run, which
# makes the caches, shows what it is busy with.
exec 3>&2
current=""
started=""
starting() {
  [[ $started == "$current" ]] && return 0
  started=$current
  echo "fem1d: $current: $*" >&3
}

# A short key for what a cached thing is made from.
key() {
  printf '%s\n' "$@" | sha256sum | cut -c1-12
}

# tree_options <release>: mmdebstrap's options for a minimal tree of that
# Debian release, one a line. The registry is a frozen copy whose release
# files are past their validity date: the tree's apt is told to accept that,
# the host's is not. Debian 11's tree also brings the oldest Eigen and
# GoogleTest supported.
tree_options() {
  echo --variant=minbase
  echo '--aptopt=Acquire::Check-Valid-Until "false"'
  if [[ $1 == bullseye ]]; then echo --include=libeigen3-dev,googletest; fi
}

# tree_tarball <release>: the path of the cached tarball of that tree, which
# make_tree makes where it is missing.
tree_tarball() {
  local options
  mapfile -t options < <(tree_options "$1")
  echo "$cache/debian-$1-$(key "${options[@]}" "$(mmdebstrap --version)").tar"
}

# make_tree <release> <tarball>: makes the tarball of that tree, unless it is
# there.
make_tree() {
  local release=$1 tarball=$2 options
  [[ -f $tarball ]] && return 0
  mapfile -t options < <(tree_options "$release")
  starting "making a minimal Debian $release tree with mmdebstrap (cached for later runs)"
  rm -f "$cache/debian-$release-"*.tar "$cache/partial.tar"
  mmdebstrap "${options[@]}" "$release" "$cache/partial.tar" >&2 &&
    mv "$cache/partial.tar" "$tarball"
}

# The CMake settings of a preset that GoogleTest must share to link with the
# suite: its compiler (or toolchain file) and flags. Read back from a quick
# configure of the preset without the tests.
preset_settings() {
  local preset=$1 dir variable value
  shift
  dir=$(configure "$preset" -DBUILD_TESTING=OFF "$@") || return 1
  for variable in CMAKE_TOOLCHAIN_FILE CMAKE_CXX_COMPILER CMAKE_CXX_FLAGS; do
    value=$(sed -n "s/^$variable:[A-Z]*=//p" "$dir/CMakeCache.txt")
    [[ -n $value ]] && echo "-D$variable=$value"
  done
  return 0
}

# gtest_prefix <preset> <googletest sources> <settings...>: where GoogleTest
# built from those sources with those settings of the preset is kept. It is
# made again when the settings (but for where this clone is), the toolchain
# files, the sources' path or top CMakeLists.txt, or the host's packages
# change.
gtest_prefix() {
  local preset=$1 source=$2 k
  shift 2
  k=$(key "${@//$PWD/}" "${source//$PWD/}" "$(cat cmake/*.cmake)" \
    "$(cat "$source/CMakeLists.txt")" \
    "$(dpkg-query -W -f='${Package} ${Version}\n' "${host_packages[@]}")")
  echo "$cache/gtest-$preset-$k"
}

# build_gtest <preset> <googletest sources> <prefix> <settings...>: builds
# GoogleTest from those sources with those settings, and installs it in the
# prefix, in place of the preset's earlier ones.
build_gtest() {
  local preset=$1 source=$2 prefix=$3
  shift 3
  rm -rf "$cache/gtest-$preset-"* "$out/gtest-$preset"
  {
    cmake -S "$source" -B "$out/gtest-$preset" -DBUILD_GMOCK=OFF \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" "$@" &&
      cmake --build "$out/gtest-$preset" --parallel "$jobs" &&
      cmake --install "$out/gtest-$preset"
  } >&2
}

# platform_suite <preset> <googletest sources> [cmake arguments...]:
# GoogleTest built from those sources with the preset's compiler and library
# (cached), then the preset's configure, build and suite.
platform_suite() {
  local preset=$1 source=$2 text settings prefix
  shift 2
  text=$(preset_settings "$preset" "$@") || return 1
  mapfile -t settings <<<"$text"
  prefix=$(gtest_prefix "$preset" "$source" "${settings[@]}") || return 1
  if [[ ! -d $prefix/lib/cmake/GTest ]]; then
    starting "building GoogleTest for it (cached for later runs)"
    build_gtest "$preset" "$source" "$prefix" "${settings[@]}" || return 1
  else
    starting "building and testing with the cached GoogleTest"
  fi
  configure "$preset" -DGTest_DIR="$prefix/lib/cmake/GTest" "$@" &&
    compile "$preset" &&
    suite "$preset"
}

# The Windows programs run under wine, in a prefix of their own kept in the
# cache; the report of fem1d.exe is checked as the Debian chroots' are.
windows() {
  local -x WINEPREFIX=$cache/wine WINEDEBUG=-all
  local dir
  platform_suite windows /usr/src/googletest &&
    dir=$(configure windows) &&
    wine "$dir/fem1d.exe" >"$dir/report.txt" &&
    cat "$dir/report.txt" &&
    "$check_report" 4 <"$dir/report.txt"
}

# The oldest Eigen and GoogleTest supported, as Debian 11 ships them, taken
# from a minimal tree of it. Debian 11's own CMake (3.18) is older than the
# build needs, so this machine's CMake and g++ build against them.
oldest() {
  local root tarball
  tarball=$(tree_tarball bullseye) && make_tree bullseye "$tarball" || return 1
  root=$out/oldest-root
  rm -rf "$root" && mkdir -p "$root" &&
    tar -C "$root" -xf "$tarball" ./usr/include/eigen3 ./usr/share/eigen3 \
      ./usr/src/googletest || return 1
  root=$(cd "$root" && pwd -P)
  platform_suite oldest "$root/usr/src/googletest" \
    -DEigen3_DIR="$root/usr/share/eigen3/cmake"
}

# debian <release> <check> [arguments...]: in a fresh chroot of that Debian
# release with a clean clone, runs the check, which runs commands in the
# clone with inside. Downloaded packages are kept between runs.
debian() {
  local release=$1 root tarball status=0
  shift
  tarball=$(tree_tarball "$release") && make_tree "$release" "$tarball" || return 1
  starting "unpacking the cached chroot, then $*"
  mkdir -p "$cache/debian-$release-archives"
  root=$(mktemp -d "$out/debian-$release-root.XXXXXX")
  # The commands inside run in the background, so that a signal reaches
  # this script's trap at once rather than when they end.
  {
    tar -C "$root" -xf "$tarball" &&
      cp /etc/resolv.conf "$root/etc/resolv.conf" &&
      git clone -q . "$root/root/fem1d" &&
      mount -t proc proc "$root/proc" &&
      mount --bind /dev "$root/dev" &&
      mount --bind "$cache/debian-$release-archives" "$root/var/cache/apt/archives" &&
      "$@"
  } &
  background=$!
  wait "$background" || status=1
  clean_up || status=1
  return "$status"
}

# inside <command>: runs a command in the clone, in the chroot at $root that
# debian has set up, with a clean environment.
inside() {
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/fem1d && $1"
}

# run_and_test <test command>: ./run.sh, whose report is checked, then the
# test command, after build/ was configured by hand without the tests (which
# ./test.sh must run all the same), and ./run.sh again.
run_and_test() {
  { inside ./run.sh | "$check_report" 4; } &&
    inside 'cmake -S . -B build -DBUILD_TESTING=OFF' &&
    inside "$1" &&
    { inside ./run.sh | "$check_report" 4; }
}

# ./run.sh with a CMake older than 3.20 installs what it lacks and then
# stops, exit status 1, with one line that names the CMake it found and the
# one it needs, and no error of CMake's own.
refuses_old_cmake() {
  local said status=0
  said=$(inside './run.sh 2>&1 >/dev/null') || status=$?
  printf '%s\n' "$said"
  if ((status != 1)); then
    echo "./run.sh ended with status $status, not 1"
    return 1
  fi
  if [[ $said == *"CMake Error"* ]] ||
    ! tail -n 1 <<<"$said" |
    grep -Eq '^fem1d: CMake 3\.18\.[0-9]+ is too old: the build needs CMake 3\.20 or newer; '; then
    echo "./run.sh did not end with the line that refuses CMake 3.18"
    return 1
  fi
}

# The CMake, compiler, Eigen and GoogleTest that a platform's build found,
# from its log.
versions() {
  local found googletest
  found=$(sed -n 's/^-- fem1d: CMake/CMake/p' "$1" | tail -n 1)
  googletest=$(sed -n 's/^-- fem1d: tests with //p' "$1" | tail -n 1)
  echo "$found${googletest:+, $googletest}"
}

# title <name>: what a platform's line says it checks.
title() {
  case $1 in
  debian-13) echo "Debian 13 chroot: ./run.sh, and ./test.sh after BUILD_TESTING=OFF" ;;
  debian-unstable) echo "Debian unstable chroot: ./run.sh and every gate" ;;
  debian-11) echo "Debian 11 chroot: ./run.sh refuses its CMake 3.18 in one line" ;;
  oldest) echo "Debian 11's Eigen and GoogleTest, built with this machine's CMake (Debian 11's 3.18 is too old): the suite" ;;
  libc++) echo "clang++ with libc++: the suite" ;;
  i386) echo "32-bit x86, x87, under qemu-i386: the suite" ;;
  aarch64) echo "aarch64 under qemu-aarch64: the suite" ;;
  windows) echo "Windows x86-64, MinGW-w64, under wine: the suite and the report" ;;
  esac
}

# checks <name>: what is checked of a platform.
checks() {
  case $1 in
  debian-13) debian trixie run_and_test ./test.sh ;;
  debian-unstable) debian unstable run_and_test "./test.sh --all" ;;
  debian-11) debian bullseye refuses_old_cmake ;;
  oldest) oldest ;;
  libc++ | i386 | aarch64) platform_suite "$1" /usr/src/googletest ;;
  windows) windows ;;
  esac
}

# check <name>: runs a platform's checks into its log, and prints its line
# and the tests that it skipped; fails where the checks fail.
check() {
  local name=$1 log=$out/$1.log what found status=0
  what=$(title "$name")
  current=$name
  if checks "$name" >"$log" 2>&1; then
    found=$(versions "$log")
    printf 'pass  %-16s %s%s\n' "$name" "$what" "${found:+ ($found)}"
  else
    status=1
    printf 'FAIL  %-16s %s (log: %s)\n' "$name" "$what" "$log"
    tail -n 30 "$log" | sed 's/^/      /' >&2
  fi
  # The tests that the platform skipped, with their reasons.
  sed -n 's/^skipped: /      skipped: /p' "$log"
  return "$status"
}

# The chosen platforms (all where none are named), in the order of the list.
passed=0
failed=0
for name in "${platforms[@]}"; do
  if ((${#chosen[@]} > 0)) && [[ " ${chosen[*]} " != *" $name "* ]]; then
    continue
  fi
  if check "$name"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
  fi
done
echo "platforms: $passed passed, $failed failed"
((failed == 0))
