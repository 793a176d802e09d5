#!/usr/bin/env bash
# The platform matrix: fem1d built with the project's own CMake files and
# tested on each platform that this Debian x86-64 machine can reproduce.
#
#   debian-13, debian-unstable  minimal chroots made with mmdebstrap, in
#                               which a clean clone runs ./run.sh (its report
#                               is checked) and ./test.sh
#   libc++                      clang++ with LLVM's C++ library, as on macOS
#   i386                        32-bit x86 with x87 floating point, run under
#                               qemu-i386
#   aarch64                     64-bit Arm, run under qemu-aarch64
#   windows                     MinGW-w64, run under wine; the suite needs
#                               fork and exec, so the report is checked
#
# Prints one line per platform and closes with "N passed, M failed"; each
# platform's log is in build-platforms/<name>.log. What is slow to make (the
# chroots, GoogleTest for each toolchain) is cached in $FEM1D_CACHE (by
# default ~/.cache/fem1d-platforms) under a key of what it is made from, so
# it is made again when that changes.
#
# Run by ./test.sh --platforms. Needs root, apt-get and an x86-64 machine.
# Names given as arguments (tests/platforms.sh i386 windows) choose platforms.
set -euo pipefail
cd "$(dirname "$0")/.."
source ./setup.sh

if ! command -v apt-get >/dev/null || [[ $(uname -m) != x86_64 ]]; then
  echo "fem1d: the platform checks need a Debian or Ubuntu x86-64 machine" >&2
  exit 1
fi
if ((EUID != 0)); then
  echo "fem1d: the platform checks need root, for chroot and mount" >&2
  exit 1
fi

# The host's tools for the other platforms, from Debian's packages.
host_packages=(mmdebstrap qemu-user g++-i686-linux-gnu g++-aarch64-linux-gnu
  g++-mingw-w64-x86-64-posix wine wine64 clang libc++-dev libc++abi-dev
  googletest)
provide cmake compiler eigen gtest
missing=()
for package in "${host_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  echo "fem1d: installing ${missing[*]} with apt-get" >&2
  install_packages apt-get "${missing[@]}"
fi

out=build-platforms
cache=${FEM1D_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/fem1d-platforms}
mkdir -p "$out" "$cache"

# The host's check_report, for reports of programs that the suite cannot run.
if ! { configure "$out/host" -DFEM1D_TESTS=OFF -DFEM1D_BENCH=ON &&
  compile "$out/host" check_report; } 2>"$out/host.log"; then
  cat "$out/host.log" >&2
  exit 1
fi
check_report=$PWD/$out/host/check_report

# A short key for what a cached thing is made from.
key() {
  printf '%s\n' "$@" | sha256sum | cut -c1-12
}

# gtest_for <name> <cmake arguments...>: GoogleTest built from Debian's
# sources with the platform's compiler and library; prints its GTest_DIR.
# Made again when the arguments (but for where this clone is), the
# toolchain files or the host's packages change.
gtest_for() {
  local name=$1
  shift
  local k dir
  k=$(key "${@//$PWD/}" "$(cat cmake/*.cmake)" \
    "$(dpkg-query -W -f='${Package} ${Version}\n' "${host_packages[@]}")")
  dir=$cache/gtest-$name-$k
  if [[ ! -d $dir/lib/cmake/GTest ]]; then
    rm -rf "$cache/gtest-$name-"* "$out/gtest-$name"
    {
      cmake -S /usr/src/googletest -B "$out/gtest-$name" -DBUILD_GMOCK=OFF \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir" "$@" &&
        cmake --build "$out/gtest-$name" --parallel "$jobs" &&
        cmake --install "$out/gtest-$name"
    } >&2 || return 1
  fi
  echo "$dir/lib/cmake/GTest"
}

# suite <name> <cmake arguments...>: configures, builds and runs the suite.
suite() {
  local name=$1
  shift
  configure "$out/$name" "$@" 2>&1 &&
    compile "$out/$name" 2>&1 &&
    ctest --test-dir "$out/$name" --output-on-failure --no-tests=error \
    --parallel "$jobs"
}

libcxx() {
  local flags=(-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS=-stdlib=libc++) gtest
  gtest=$(gtest_for libcxx "${flags[@]}") && suite libc++ "${flags[@]}" -DGTest_DIR="$gtest"
}

# qemu-i386 (7.2) hangs in a dynamically linked i386 program that forks,
# as the suite does to start fem1d: the 32-bit programs are linked
# statically.
i386() {
  local flags=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i686-linux-gnu.cmake"
    -DCMAKE_EXE_LINKER_FLAGS=-static) gtest
  gtest=$(gtest_for i386 "${flags[@]}") && suite i386 "${flags[@]}" -DGTest_DIR="$gtest"
}

aarch64() {
  local flags=(-DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-linux-gnu.cmake") gtest
  gtest=$(gtest_for aarch64 "${flags[@]}") && suite aarch64 "${flags[@]}" -DGTest_DIR="$gtest"
}

windows() {
  configure "$out/windows" \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/x86_64-w64-mingw32.cmake" -DFEM1D_TESTS=OFF 2>&1 &&
    compile "$out/windows" fem1d 2>&1 &&
    WINEPREFIX=$cache/wine WINEDEBUG=-all wine "$out/windows/fem1d.exe" \
      >"$out/windows/report.txt" &&
    cat "$out/windows/report.txt" &&
    "$check_report" 4 <"$out/windows/report.txt"
}

# debian <suite>: a clean clone runs the README's two commands in a minimal
# chroot of that Debian release. The registry is a frozen copy whose release
# files are past their validity date: the chroot's apt is told to accept
# that, the host's is not. Downloaded packages are kept between runs.
debian() {
  local release=$1 options tarball root status=0
  options=(--variant=minbase --aptopt='Acquire::Check-Valid-Until "false"')
  tarball=$cache/debian-$release-$(key "${options[@]}" "$(mmdebstrap --version)").tar
  if [[ ! -f $tarball ]]; then
    rm -f "$cache/debian-$release-"*.tar
    mmdebstrap "${options[@]}" "$release" "$cache/partial.tar" &&
      mv "$cache/partial.tar" "$tarball" || return 1
  fi
  mkdir -p "$cache/debian-$release-archives"
  root=$(mktemp -d "$out/debian-$release-root.XXXXXX")
  inside() {
    chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
      PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
      bash -c "cd /root/fem1d && $1"
  }
  tar -C "$root" -xf "$tarball" &&
    cp /etc/resolv.conf "$root/etc/resolv.conf" &&
    git clone -q . "$root/root/fem1d" &&
    mount -t proc proc "$root/proc" &&
    mount --bind /dev "$root/dev" &&
    mount --bind "$cache/debian-$release-archives" "$root/var/cache/apt/archives" &&
    inside ./run.sh | "$check_report" 4 &&
    inside ./test.sh || status=1
  # Nothing is removed while a host directory is still mounted inside.
  local mounted busy=false
  for mounted in var/cache/apt/archives dev proc; do
    if mountpoint -q "$root/$mounted"; then
      umount "$root/$mounted" || busy=true
    fi
  done
  $busy || rm -rf --one-file-system "$root"
  return "$status"
}

# The CMake, compiler and Eigen that a platform's build found, from its log.
versions() {
  sed -n 's/^-- fem1d: CMake/CMake/p' "$1" | tail -n 1
}

chosen=("$@")
passed=0
failed=0
# check <name> <what it is> <command...>
check() {
  local name=$1 what=$2 log=$out/$1.log
  shift 2
  if ((${#chosen[@]} > 0)) && [[ " ${chosen[*]} " != *" $name "* ]]; then
    return 0
  fi
  if "$@" >"$log" 2>&1; then
    passed=$((passed + 1))
    printf 'pass  %-16s %s (%s)\n' "$name" "$what" "$(versions "$log")"
  else
    failed=$((failed + 1))
    printf 'FAIL  %-16s %s (log: %s)\n' "$name" "$what" "$log"
    tail -n 30 "$log" | sed 's/^/      /' >&2
  fi
}

check debian-13 "Debian 13 chroot: ./run.sh and ./test.sh" debian trixie
check debian-unstable "Debian unstable chroot: ./run.sh and ./test.sh" debian unstable
check libc++ "clang++ with libc++: the suite" libcxx
check i386 "32-bit x86, x87, under qemu-i386: the suite" i386
check aarch64 "aarch64 under qemu-aarch64: the suite" aarch64
check windows "Windows x86-64, MinGW-w64, under wine: the report" windows
echo "platforms: $passed passed, $failed failed"
((failed == 0))
