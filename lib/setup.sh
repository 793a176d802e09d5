# shellcheck shell=bash
# The set-up that run.sh, test.sh, the scripts of bench/ and
# tests/platforms.sh source: set_up makes sure that what a script needs is
# here, and configure, compile and suite build and test through the presets
# of CMakePresets.json. Messages go to standard error; standard output
# carries only what the functions hand back (a build directory, a suite's
# output and closing line) and what the scripts print themselves.

jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

# The oldest CMake that the build works with: presets of version 2,
# ctest --test-dir and GoogleTest's GTest::gtest_main target.
cmake_needed=3.20

# The GNU time and the Python of the benchmarks, where they run them from.
gnu_time=/usr/bin/time
system_python=/usr/bin/python3

# Where Debian keeps locale-gen.
sbin=/usr/sbin

# Whether we are root, asked of id rather than EUID, for the tests.
uid=$(id -u)

# needs <script>: what the script needs besides CMake and make: the pieces
# of the build, which CMake judges (compiler, eigen, gtest), then after a
# "+" the tools that it runs, by their commands (time: $gnu_time; python3:
# $system_python; scipy: SciPy for it; g++: the gates' GCC, which a C++17
# compiler of another name does not stand for; locale-gen: where the German
# locale is to be made).
needs() {
  case $1 in
  run.sh | bench/smoke.sh | tests/platforms.sh) echo "compiler eigen +" ;;
  bench/scripts.sh) echo "compiler eigen gtest + python3" ;; # gtest: ./test.sh
  test.sh) echo "compiler eigen gtest +" ;;
  "test.sh --all")
    echo "compiler eigen gtest + g++ clang++ clang-tidy clang-format valgrind shellcheck locale-gen"
    ;;
  bench/run.sh)
    echo "compiler eigen + hyperfine valgrind gnuplot octave-cli time scipy"
    ;;
  bench/accuracy.sh) echo "compiler eigen + gnuplot octave-cli time scipy" ;;
  esac
}

# set_up <script> <preset> [cmake arguments...]: makes sure that what the
# script needs is here, in one straight sequence, and prints the preset's
# build directory:
#   1. where CMake, new enough, and make are here, the preset's own
#      configure; only where it fails is CMake asked, by a probe project,
#      what else of the build is missing (missing_build_pieces);
#   2. where they are not, nothing can judge the build: a CMake too old
#      that nothing here can replace is refused (cmake_stays_old), and
#      otherwise all of the script's pieces count as missing (whole_list);
#   3. the tools that the script runs besides, where they are missing
#      (missing_tools);
#   4. one install of all that is missing, or one line that says why it
#      cannot be, and a stop (install_pieces); a CMake still too old after
#      the install is refused;
#   5. the configure, where it has not yet succeeded.
# shellcheck disable=SC2046,SC2086 # the lists are of one word a piece
set_up() {
  local script=$1 preset=$2 build tools said missing="" dir=""
  shift 2
  IFS=+ read -r build tools <<<"$(needs "$script")"
  if cmake_runs; then
    # The configure's messages are shown where it succeeds; where it fails
    # for want of a piece, the install says what comes.
    if said=$(cmake --preset "$preset" "$@" 2>&1); then
      dir=$(passed_on <<<"$said")
    elif ! missing=$(missing_build_pieces $build); then
      printf '%s\n' "$said" >&2
      echo "fem1d: CMake $(cmake_version) cannot configure even a small project here; what it said is above" >&2
      return 1
    fi
  elif cmake_stays_old; then
    refuse_cmake
    return 1
  else
    missing=$(whole_list $build)
  fi
  install_pieces $(once $missing $(missing_tools $tools)) || return 1
  if ! new_enough "$(cmake_version)"; then
    refuse_cmake
    return 1
  fi
  if [[ -z $dir ]]; then dir=$(configure "$preset" "$@") || return 1; fi
  echo "$dir"
}

# Whether CMake, new enough, and make, which runs the presets' Unix
# Makefiles, are here to configure.
cmake_runs() {
  new_enough "$(cmake_version)" && command -v make >/dev/null
}

# The version of the CMake on the PATH, as 3.25.1; nothing where none runs.
cmake_version() {
  local pattern='^cmake version ([0-9][0-9.]*)'
  if [[ $(cmake --version 2>/dev/null) =~ $pattern ]]; then
    echo "${BASH_REMATCH[1]}"
  fi
}

# new_enough <version>: whether a CMake of that version (none where it is
# empty) is at least the one that the build needs.
new_enough() {
  local major minor
  IFS=. read -r major minor _ <<<"$1"
  [[ -n $major ]] &&
    ((major > ${cmake_needed%.*} ||
      (major == ${cmake_needed%.*} && minor >= ${cmake_needed#*.})))
}

# Whether the CMake here is too old and nothing here can replace it: no
# known package manager, or neither root nor sudo.
cmake_stays_old() {
  local pm version
  version=$(cmake_version)
  [[ -n $version ]] && ! new_enough "$version" || return 1
  pm=$(package_manager)
  case $pm in
  none) return 0 ;;
  apt-get | dnf | pacman) ! can_install "$pm" ;;
  *) return 1 ;;
  esac
}

# The one line that stops a build with a CMake too old, or none once
# installed; the package on PyPI runs where the distribution's is too old.
refuse_cmake() {
  local found
  found=$(cmake_version)
  echo "fem1d: CMake ${found:-was not found}${found:+ is too old}: the build needs CMake $cmake_needed or newer; install one with 'python3 -m pip install --user cmake' (it goes to ~/.local/bin, which must come first on PATH)" >&2
}

# Step 2, where CMake cannot run: CMake and make where they are missing,
# then every given piece of the build, which the package managers skip where
# it is installed; but Homebrew's compiler, which no package brings, is
# looked for.
whole_list() {
  local piece
  new_enough "$(cmake_version)" || echo cmake
  command -v make >/dev/null || echo make
  for piece in "$@"; do
    if [[ $piece == compiler && $(package_manager) == brew ]] &&
      system_compiler; then
      continue
    fi
    echo "$piece"
  done
}

# Whether the system has a C++ compiler, as Homebrew needs it: Apple's
# command line tools on macOS (whose /usr/bin/c++ is there even without
# them), the distribution's compiler on Linux.
system_compiler() {
  if [[ $(uname -s) == Darwin ]]; then
    xcode-select -p >/dev/null 2>&1
  else
    command -v c++ >/dev/null || command -v g++ >/dev/null ||
      command -v clang++ >/dev/null
  fi
}

# Step 3, the tools: those of the given ones that are not on the PATH, or,
# for GNU time and python3 with its SciPy, where the benchmarks run them
# from; g++, which the compiler's package brings, as the compiler; and
# locale-gen, for the German locale of the gates, where it is to
# be made (provide_comma_locale).
missing_tools() {
  local tool
  for tool in "$@"; do
    case $tool in
    time) [[ -x $gnu_time ]] || echo time ;; # not the shell's keyword
    python3) [[ -x $system_python ]] || echo python3 ;;
    scipy) "$system_python" -c 'import scipy' 2>/dev/null || echo scipy ;;
    g++) command -v g++ >/dev/null || echo compiler ;;
    locale-gen) if comma_locale_to_make && ! locale_gen >/dev/null; then
      echo locale-gen
    fi ;;
    *) command -v "$tool" >/dev/null || echo "$tool" ;;
    esac
  done
}

# Step 1, where the configure fails: those of the given pieces of the build that CMake does
# not find, as a small probe project tells. Fails where CMake cannot
# configure even that.
missing_build_pieces() {
  local probe found piece status=0
  probe=$(mktemp -d)
  cat >"$probe/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(probe LANGUAGES NONE)
include(CheckLanguage)
check_language(CXX)
if(CMAKE_CXX_COMPILER)
  enable_language(CXX)
  include(CheckCXXSourceCompiles)
  set(CMAKE_CXX_STANDARD 17)
  check_cxx_source_compiles("#include <optional>
    int main() { return std::optional<int>(0).value(); }" compiler)
  find_package(GTest QUIET)
endif()
find_package(Eigen3 NO_MODULE QUIET)
if(Eigen3_VERSION VERSION_GREATER_EQUAL 3.3)
  set(eigen ON)
endif()
foreach(piece compiler eigen GTest_FOUND)
  if(NOT ${piece})
    string(REPLACE GTest_FOUND gtest piece ${piece})
    message(STATUS "missing: ${piece}")
  endif()
endforeach()
CMAKE
  found=$(cmake -G "Unix Makefiles" -S "$probe" -B "$probe/build" 2>/dev/null) ||
    status=$?
  rm -rf "$probe"
  ((status == 0)) || return 1
  for piece in "$@"; do
    if [[ $'\n'$found$'\n' == *$'\n'"-- missing: $piece"$'\n'* ]]; then
      echo "$piece"
    fi
  done
}

# Step 4: install_pieces <piece>...: installs the pieces with the
# machine's package manager, in one go; where it cannot, says in one line
# why and what to install, and fails.
install_pieces() {
  local pm packages why
  (($# > 0)) || return 0
  pm=$(package_manager)
  packages=$(packages_of "$pm" "$@")
  why=$(cannot_install "$pm" "$packages" "$@")
  if [[ -n $why ]]; then
    echo "fem1d: $why" >&2
    return 1
  fi
  echo "fem1d: installing $packages with $pm" >&2
  # shellcheck disable=SC2086 # one word a package
  install_packages "$pm" $packages && return 0
  echo "fem1d: could not install these packages: $packages" >&2
  return 1
}

# cannot_install <package manager> <packages> <piece>...: why these pieces
# cannot be installed here, as the words of one line; nothing where they
# can. Homebrew takes the compilers and make from the system: on macOS from
# Apple's command line tools.
cannot_install() {
  local pm=$1 packages=$2 piece unknown=() system=()
  shift 2
  for piece in "$@"; do
    case $piece in
    compiler | make | clang++) system+=("$piece") ;;
    esac
    [[ -n $(packages_for "$pm" "$piece") ]] || unknown+=("$piece")
  done
  if [[ $pm == none ]]; then
    echo "no known package manager here; please install: $(described "$@")"
  elif [[ $pm == msys ]]; then
    echo "this is MSYS2's MSYS shell, whose packages build no native program: run this script in MSYS2's UCRT64 shell"
  elif [[ $pm == brew && $uid == 0 ]]; then
    echo "Homebrew does not run as root: run this script as a normal user"
  elif [[ $pm == brew && ${#system[@]} -gt 0 ]]; then
    if [[ $(uname -s) == Darwin ]]; then
      echo "please install Apple's C++ compiler: xcode-select --install"
    else
      echo "Homebrew on Linux builds with the system's compiler: install $(described "${system[@]}") with the system's package manager"
    fi
  elif ((${#unknown[@]} > 0)); then
    echo "no $pm package is known here for $(described "${unknown[@]}"); please install it by hand"
  elif [[ $pm == msys2 ]]; then
    echo "please install, in this MSYS2 shell: pacman -S --needed $packages"
  elif ! can_install "$pm"; then
    echo "cannot install $packages with $pm: not root, and there is no sudo; install them as root"
  fi
}

# The pieces as a list for a person to install by hand: "a, b, c".
described() {
  local piece list=""
  for piece in "$@"; do
    case $piece in
    cmake) list+="CMake $cmake_needed or newer, " ;;
    make) list+="make, " ;;
    compiler) list+="a C++17 compiler (g++ or clang++), " ;;
    eigen) list+="Eigen 3.3 or newer, " ;;
    gtest) list+="GoogleTest, " ;;
    *) list+="$piece, " ;;
    esac
  done
  echo "${list%, }"
}

# The package manager of this machine, if it is one we know: apt-get, dnf,
# pacman, brew, msys2 (MSYS2's pacman in a shell of native packages, named
# for its environment: $MINGW_PACKAGE_PREFIX), msys (MSYS2's own shell,
# which has none) or none.
package_manager() {
  local pm
  if [[ -n ${MINGW_PACKAGE_PREFIX:-} ]]; then echo msys2 && return; fi
  if [[ ${MSYSTEM:-} == MSYS ]]; then echo msys && return; fi
  for pm in apt-get dnf pacman brew; do
    if command -v "$pm" >/dev/null; then echo "$pm" && return; fi
  done
  echo none
}

# packages_of <package manager> <piece>...: the packages that bring the
# pieces, each named once.
packages_of() {
  local pm=$1 piece
  shift
  # shellcheck disable=SC2046 # one word a package
  once $(for piece in "$@"; do packages_for "$pm" "$piece"; done)
}

# once <word>...: the words on one line, each once, in the order given.
once() {
  local word list=" "
  for word in "$@"; do
    [[ $list == *" $word "* ]] || list+="$word "
  done
  list=${list# }
  echo "${list% }"
}

# packages_for <package manager> <piece>: the package that brings the
# piece, under the name that the package manager's own documentation gives
# (the build's in the README's table, the tools' in CONTRIBUTING.md's);
# nothing where no package is known here. MSYS2's CLANG64 and CLANGARM64
# shells have clang where the others have gcc.
packages_for() {
  local m=${MINGW_PACKAGE_PREFIX:-} cc=gcc pair pairs
  [[ $m != *-clang-* ]] || cc=clang
  case $1 in
  apt-get) pairs="cmake:cmake make:make compiler:g++ eigen:libeigen3-dev
    gtest:libgtest-dev clang++:clang clang-tidy:clang-tidy
    clang-format:clang-format valgrind:valgrind shellcheck:shellcheck
    hyperfine:hyperfine gnuplot:gnuplot-nox octave-cli:octave time:time
    python3:python3 scipy:python3-scipy locale-gen:locales" ;;
  dnf) pairs="cmake:cmake make:make compiler:gcc-c++ eigen:eigen3-devel
    gtest:gtest-devel clang++:clang clang-tidy:clang-tools-extra
    clang-format:clang-tools-extra valgrind:valgrind shellcheck:ShellCheck
    hyperfine:hyperfine gnuplot:gnuplot octave-cli:octave time:time
    python3:python3 scipy:python3-scipy" ;;
  pacman) pairs="cmake:cmake make:make compiler:gcc eigen:eigen gtest:gtest
    clang++:clang clang-tidy:clang clang-format:clang valgrind:valgrind
    shellcheck:shellcheck hyperfine:hyperfine gnuplot:gnuplot
    octave-cli:octave time:time python3:python scipy:python-scipy" ;;
  brew) pairs="cmake:cmake eigen:eigen gtest:googletest
    clang-format:clang-format shellcheck:shellcheck hyperfine:hyperfine
    gnuplot:gnuplot octave-cli:octave" ;;
  msys2) pairs="cmake:$m-cmake make:make compiler:$m-$cc eigen:$m-eigen3
    gtest:$m-gtest clang++:$m-clang clang-tidy:$m-clang-tools-extra
    clang-format:$m-clang hyperfine:$m-hyperfine gnuplot:$m-gnuplot
    octave-cli:$m-octave time:time" ;;
  esac
  for pair in ${pairs:-}; do
    if [[ ${pair%%:*} == "$2" ]]; then echo "${pair#*:}"; fi
  done
}

# Whether this user can install with the package manager: brew as anyone
# but root, which Homebrew refuses; the others as root or through sudo.
# MSYS2's pacman is left to the user.
can_install() {
  case $1 in
  brew) [[ $uid != 0 ]] ;;
  apt-get | dnf | pacman) [[ $uid == 0 ]] || command -v sudo >/dev/null ;;
  *) return 1 ;;
  esac
}

# Runs a command as root: directly when we are, otherwise through sudo.
as_root() {
  if [[ $uid == 0 ]]; then "$@"; else sudo "$@"; fi
}

# install_packages <package manager> <package>...: with the package lists
# brought up to date first, where the package manager keeps them apart.
# Arch supports no partial upgrade, so pacman upgrades the system with them.
install_packages() {
  local pm=$1
  shift
  case $pm in
  apt-get)
    # Without a terminal to ask on, debconf must not stop to ask.
    as_root apt-get update -qq >&2 &&
      as_root env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq "$@" >&2
    ;;
  dnf) as_root dnf install -y "$@" >&2 ;;
  pacman) as_root pacman -Syu --needed --noconfirm "$@" >&2 ;;
  brew) brew install "$@" >&2 ;;
  esac
}

# Whether the German locale, which writes numbers with a decimal comma, is
# to be made here for the suite's check that the report ignores the user's
# locale: on Debian and Ubuntu, where it is missing, as root or through
# sudo.
comma_locale_to_make() {
  [[ $(package_manager) == apt-get ]] && can_install apt-get &&
    ! comma_locale_there
}

comma_locale_there() {
  # grep reads the whole list: with -q, its early exit could end locale
  # with SIGPIPE, and pipefail take the locale for missing.
  locale -a 2>/dev/null | grep -iEx 'de_DE\.utf-?8' >/dev/null
}

# Where locale-gen is: Debian keeps it in $sbin, which a user's PATH there
# lacks.
locale_gen() {
  command -v locale-gen || { [[ -x $sbin/locale-gen ]] && echo "$sbin/locale-gen"; }
}

# provide_comma_locale <os-release> <locale.gen>: makes the German locale
# where it is to be made (comma_locale_to_make), Debian's and Ubuntu's own
# way, so that it lasts through their upgrades. Without root or sudo, and
# where making it fails, the check skips and says so. The files are the
# system's own (/etc/os-release, /etc/locale.gen) but in tests.
provide_comma_locale() {
  command -v apt-get >/dev/null || return 0
  comma_locale_there && return 0
  if ! can_install apt-get; then
    echo "fem1d: not making the de_DE.UTF-8 locale, which needs root or sudo: the test that needs it skips" >&2
    return 0
  fi
  echo "fem1d: making the de_DE.UTF-8 locale" >&2
  make_comma_locale "$@" ||
    echo "fem1d: could not make the de_DE.UTF-8 locale: the test that needs it skips" >&2
}

# make_comma_locale <os-release> <locale.gen>: the making itself, with the
# locale-gen of the locales package (which set_up installs), on Ubuntu and
# its derivatives, or on Debian.
make_comma_locale() {
  local os_release=$1 locale_gen=$2 id="" id_like="" enabled generate
  generate=$(locale_gen) || return 1
  # shellcheck source=/dev/null
  [[ ! -r $os_release ]] ||
    IFS=: read -r id id_like <<<"$(. "$os_release" && echo "${ID:-}:${ID_LIKE:-}")"
  if [[ $id == ubuntu || " $id_like " == *" ubuntu "* ]]; then
    as_root "$generate" de_DE.UTF-8 >&2
    return
  fi
  # Debian: the locales to build are the lines enabled in locale.gen.
  if grep -q '^# *de_DE.UTF-8 UTF-8' "$locale_gen" 2>/dev/null; then
    enabled=$(sed 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' "$locale_gen")
    printf '%s\n' "$enabled" | as_root tee "$locale_gen" >/dev/null || return 1
  elif ! grep -q '^de_DE.UTF-8 UTF-8' "$locale_gen" 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | as_root tee -a "$locale_gen" >/dev/null || return 1
  fi
  as_root "$generate" >&2
}

# Passes CMake's messages of a configure on to standard error, and prints
# the build directory that they name.
passed_on() {
  awk '{ print > "/dev/stderr" }
    sub(/^-- Build files have been written to: /, "") { dir = $0 }
    END { if (dir != "") print dir }'
}

configure() {
  cmake --preset "$@" | passed_on
}

compile() {
  local preset=$1
  shift
  cmake --build --preset "$preset" --parallel "$jobs" ${1:+--target} "$@" >&2
}

suite() {
  local preset=$1 status=0 output log summary ran failed counts skipped
  output=$(mktemp)
  ctest --preset "$preset" --parallel "$jobs" | tee "$output" || status=$?
  # ctest's first line names the build directory, where it keeps its log;
  # its summary, how many tests ran and failed ("Not Run" ones among them).
  log=$(sed -n 's/^Test project //p' "$output")/Testing/Temporary/LastTest.log
  summary=$(sed -n 's/.* tests passed, \([0-9]*\) tests* failed out of \([0-9]*\)$/\1 \2/p' "$output")
  rm -f "$output"
  read -r failed ran <<<"${summary:-0 0}"
  if ((ran == 0)); then
    echo "fem1d: $preset: no test ran: its build has none (configured with BUILD_TESTING=OFF, or without GoogleTest)" >&2
    return 1
  fi
  counts=$(skipped_tests "$log")
  skipped=$(tail -n 1 <<<"$counts")
  sed '$d' <<<"$counts"
  echo "$preset: $((ran - failed - skipped)) passed, $failed failed, $skipped skipped"
  return "$status"
}

# Reads ctest's log of a run: prints each skipped test with the reason
# GoogleTest gave, then a last line with their number.
skipped_tests() {
  awk '{ sub(/\r$/, "") }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[^:]*: /, "", name); sub(/  #.*/, "", name) }
    /: Skipped$/ { reason = ""; taking = 1; next }
    /^\[  SKIPPED \]/ { taking = 0 }
    taking { reason = reason (reason == "" ? "" : " ") $0 }
    /^Skip regular expression found/ { skipped++; printf "skipped: %s: %s\n", name, reason }
    END { print skipped + 0 }' "$1"
}
