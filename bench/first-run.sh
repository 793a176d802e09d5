#!/usr/bin/env bash
# How long a first ./run.sh and a first ./test.sh take on a bare machine: a
# minimal Debian 12 chroot (mmdebstrap --variant=minbase, from the Debian
# mirror that mmdebstrap chooses itself where it is given none) gets a clean
# clone of this commit, in which ./run.sh and then ./test.sh run once each,
# as root and with an empty package cache, so that the set-up downloads
# every package that it installs. Each is timed on this machine around the
# chroot call.
#
# Prints the commit, this machine and its system (the host's, not the
# chroot's), its load average at the start and at the end, since other work
# on it slows the commands down, and one line per command with its wall
# time; progress goes to standard error. Needs root and apt-get; installs
# mmdebstrap where it is missing. Takes several minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=lib/setup.sh
source lib/setup.sh

if ((EUID != 0)) || ! command -v apt-get >/dev/null; then
  echo "fem1d: bench/first-run.sh needs root and apt-get, for mmdebstrap, chroot and mount" >&2
  exit 1
fi
if ! command -v mmdebstrap >/dev/null; then
  echo "fem1d: installing mmdebstrap with apt-get" >&2
  install_packages apt-get mmdebstrap
fi

# The work directory as /proc/self/mounts names it; the chroot is in it.
# mmdebstrap downloads as apt's own user, who must be able to enter it.
work=$(cd "$(mktemp -d)" && chmod 755 . && pwd -P)
root=$work/root

# Whatever is mounted under the work directory, deepest first.
mounted() {
  awk -v dir="$work/" 'index($2, dir) == 1 { print $2 }' /proc/self/mounts |
    sort -r
}

# On every way out: stops the measurement, which runs as a job of its own
# process group, and all that it started; unmounts everything under the
# work directory; then removes it, never across a mount.
clean_up() {
  local job mount
  for job in $(jobs -p); do
    kill -TERM -- "-$job" 2>/dev/null || true
    wait "$job" || true
    kill -KILL -- "-$job" 2>/dev/null || true
  done
  for mount in $(mounted); do
    umount "$mount" 2>/dev/null || umount --lazy "$mount"
  done
  if [[ -n $(mounted) ]]; then
    echo "fem1d: not removing $work: something is still mounted there" >&2
    return 1
  fi
  rm -rf --one-file-system "$work"
}
trap clean_up EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# A minimal Debian 12 at $root with a clean clone of this commit in
# /root/fem1d, a proc and this machine's /dev with its /dev/pts mounted (as
# a slave, so that no mount or unmount under it reaches this machine's
# /dev), and this machine's resolv.conf for apt. The chroot's apt accepts
# release files past their validity date, as a mirror that serves a frozen
# copy of the archive has them.
make_chroot() {
  mmdebstrap --variant=minbase --aptopt='Acquire::Check-Valid-Until "false"' \
    bookworm "$root" &&
    cp /etc/resolv.conf "$root/etc/resolv.conf" &&
    git clone -q . "$root/root/fem1d" &&
    mount -t proc proc "$root/proc" &&
    mount --rbind /dev "$root/dev" &&
    mount --make-rslave "$root/dev"
}

# timed <command>: runs the command in the clone in the chroot, as root
# with a clean environment, and prints its wall time in seconds; what the
# command prints goes to standard error. Fails, and says so, where it fails.
timed() {
  local start end status=0
  start=$(date +%s.%N)
  chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /root/fem1d && $1" >&2 || status=$?
  end=$(date +%s.%N)
  if ((status != 0)); then
    echo "fem1d: $1 ended with status $status in the chroot" >&2
    return 1
  fi
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f\n", b - a }'
}

# The chroot, then a first ./run.sh, whose report's first line is checked,
# and a first ./test.sh: one line each with its time.
measure() {
  local run test
  echo "Making a minimal Debian 12 chroot with mmdebstrap ..." >&2
  if ! make_chroot >&2; then
    echo "fem1d: could not make the chroot; what failed is above" >&2
    return 1
  fi
  echo "Timing a first ./run.sh in it ..." >&2
  run=$(timed './run.sh >/root/report.txt')
  if [[ $(head -n 1 "$root/root/report.txt") != "Here is the matrix K:" ]]; then
    echo "fem1d: the report of ./run.sh does not start with \"Here is the matrix K:\"" >&2
    return 1
  fi
  echo "Timing a first ./test.sh in it ..." >&2
  test=$(timed ./test.sh)
  echo "- First \`./run.sh\`: $run s"
  echo "- First \`./test.sh\`: $test s"
  echo "- Load average at the end: $(load_average)"
}

# The load average over the last 1, 5 and 15 minutes.
load_average() {
  cut -d ' ' -f 1-3 /proc/loadavg
}

echo "- Commit: $(git rev-parse --short=12 HEAD)"
echo "- Machine: $(sed -n '/^model name/{s/^[^:]*: *//p;q}' /proc/cpuinfo), $(nproc) cores, $(awk '/^MemTotal:/ { printf "%.0f", $2 / 2^20 }' /proc/meminfo) GiB"
echo "- Host system: $(sed -n 's/^PRETTY_NAME="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/os-release), $(cat /etc/debian_version)"
echo "- Load average at the start: $(load_average)"
# The measurement runs as a job in its own process group, so that a signal
# reaches the traps at once and clean_up can stop all that it started.
set -m
measure </dev/null &
wait $!
