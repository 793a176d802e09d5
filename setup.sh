# shellcheck shell=bash
# Set-up shared by run.sh, test.sh, the scripts of bench/ and
# tests/platforms.sh, which source this file: finds out what the build needs
# and the machine lacks, installs it with the machine's package manager, and
# configures, builds and tests with the presets of CMakePresets.json.
#
#   provide <piece>...   makes sure the pieces are there; a piece is one of
#                        cmake (3.20 or newer, with a build tool), compiler
#                        (a C++17 compiler), eigen (3.3 or newer), gtest,
#                        time (/usr/bin/time), scipy (for the system's
#                        python3), or a tool named by its command
#   provide_comma_locale <os-release> <locale.gen>
#                        makes the German locale that the suite's locale
#                        check needs, on Debian and Ubuntu
#   configure <preset> [cmake arguments...]
#                        configures the preset's build and prints its build
#                        directory, as CMake names it
#   compile <preset> [targets...]
#   suite <preset>       runs the preset's tests, lists the skipped ones with
#                        their reasons and closes with the line
#                        "<preset>: N passed, N failed, N skipped"; where
#                        no test ran, says so on standard error and fails
#
# Messages go to standard error, so that standard output carries only what
# the scripts print themselves.

jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)

# The oldest CMake that the build works with: presets of version 2,
# ctest --test-dir and GoogleTest's GTest::gtest_main target.
cmake_needed=3.20

# The version of the CMake on the PATH, as "major minor patch".
cmake_version() {
  cmake --version 2>/dev/null |
    sed -n '1s/^cmake version \([0-9]*\)\.\([0-9]*\)\.\([0-9]*\).*/\1 \2 \3/p'
}

# Whether the CMake on the PATH is at least the one that the build needs.
cmake_new_enough() {
  local major minor
  read -r major minor _ <<<"$(cmake_version)"
  [[ -n $major ]] &&
    ((major > ${cmake_needed%.*} ||
      (major == ${cmake_needed%.*} && minor >= ${cmake_needed#*.})))
}

# The pieces of the build, among the given ones, that are missing here, on
# one line. CMake itself judges its own: whether it runs with a build tool
# (make), and whether it finds a C++17 compiler, Eigen 3.3 or newer and
# GoogleTest. A CMake older than the build needs counts as missing. Where no
# CMake runs, the pieces that it judges are unknown: CMake is then missing,
# and each of the others asked for is written with a "?" (compiler?).
missing_pieces() {
  local probe found result="" judged="" piece cmake="" others=""
  if [[ " $* " =~ \ (cmake|compiler|eigen|gtest)\  ]] &&
    command -v cmake >/dev/null; then
    probe=$(mktemp -d)
    write_probe "$probe"
    if found=$(cmake -G "Unix Makefiles" -S "$probe" -B "$probe/build" 2>/dev/null); then
      judged=yes
      result=$(sed -n 's/^-- missing: //p' <<<"$found" | tr '\n' ' ')
    fi
    rm -rf "$probe"
  fi
  for piece in "$@"; do
    case $piece in
    cmake)
      if [[ -z $judged ]] || ! cmake_new_enough; then cmake="cmake "; fi
      ;;
    compiler | eigen | gtest)
      if [[ -z $judged ]]; then
        cmake="cmake "
        others+="$piece? "
      elif [[ " $result " == *" $piece "* ]]; then
        others+="$piece "
      fi
      ;;
    time) [[ -x /usr/bin/time ]] || others+="time " ;; # not the shell's keyword
    scipy) /usr/bin/python3 -c 'import scipy' 2>/dev/null || others+="scipy " ;;
    *) command -v "$piece" >/dev/null || others+="$piece " ;;
    esac
  done
  echo "$cmake$others"
}

# A CMake project that says which pieces of the build it cannot find.
write_probe() {
  cat >"$1/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.13)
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

# The package manager of this machine, if it is one we know: apt-get, dnf,
# pacman, brew, msys2 (MSYS2's pacman, whose packages are named for the
# shell's environment: $MINGW_PACKAGE_PREFIX) or none.
package_manager() {
  local pm
  if [[ -n ${MINGW_PACKAGE_PREFIX:-} ]]; then
    echo msys2
    return 0
  fi
  for pm in apt-get dnf pacman brew; do
    command -v "$pm" >/dev/null && echo "$pm" && return 0
  done
  echo none
}

# The packages that bring a piece, under the package manager's names.
packages_for() {
  local mingw=${MINGW_PACKAGE_PREFIX:-}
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
  msys2:cmake) echo "make $mingw-cmake" ;;
  msys2:compiler) echo "$mingw-gcc" ;;
  msys2:eigen) echo "$mingw-eigen3" ;;
  msys2:gtest) echo "$mingw-gtest" ;;
  msys2:*) echo "$mingw-$2" ;;
  *:*) echo "$2" ;;
  esac
}

# What a piece is, for a person to install by hand. Where CMake is new
# enough but has no make, the piece missing is make.
describe() {
  case $1 in
  cmake)
    if cmake_new_enough && ! command -v make >/dev/null; then
      echo "make (for CMake's Unix Makefiles)"
    else
      echo "CMake $cmake_needed or newer (with make)"
    fi
    ;;
  compiler) echo "a C++17 compiler" ;;
  eigen) echo "Eigen 3.3 or newer" ;;
  gtest) echo "GoogleTest" ;;
  *) echo "$1" ;;
  esac
}

# The given words as a list for a person: "a, b, c".
listed() {
  local list
  list=$(printf '%s, ' "$@")
  echo "${list%, }"
}

# Whether we are root. Asked of id rather than read from EUID, so that the
# tests of this file can stand in for it.
is_root() {
  [[ $(id -u) == 0 ]]
}

# Runs a command as root: directly when we are, otherwise through sudo.
as_root() {
  if is_root; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "fem1d: please run as root: $*" >&2
    return 1
  fi
}

# Makes sure the pieces are there (see the top of this file). Where no
# CMake runs, nothing can judge the compiler, Eigen and GoogleTest yet: CMake
# is installed first, and then asked what else is missing.
provide() {
  local missing
  read -ra missing <<<"$(missing_pieces "$@")"
  ((${#missing[@]} == 0)) && return 0
  if [[ " ${missing[*]} " == *"? "* ]]; then
    install_pieces "${missing[@]}" || return 1
    cmake_usable || return 1
    read -ra missing <<<"$(missing_pieces "$@")"
    ((${#missing[@]} == 0)) && return 0
    if [[ " ${missing[*]} " == *"? "* ]]; then
      echo "fem1d: CMake $(cmake_version | tr ' ' .) still cannot configure a project here; 'cmake -S . -B build' says why" >&2
      return 1
    fi
  fi
  install_pieces "${missing[@]}" || return 1
  if [[ " ${missing[*]} " == *" cmake "* ]]; then cmake_usable; fi
}

# install_pieces <piece>...: installs the pieces with the machine's package
# manager, or says in one line what to install and fails where it cannot.
# A piece written with a "?" is not known to be missing: it is not
# installed, only named as unchecked.
install_pieces() {
  local pm piece known=() unchecked=() packages=() names name note=""
  for piece in "$@"; do
    if [[ $piece == *"?" ]]; then
      unchecked+=("$(describe "${piece%"?"}")")
    else
      known+=("$piece")
    fi
  done
  ((${#known[@]} == 0)) && return 0
  if ((${#unchecked[@]} > 0)); then
    note="; not checked until CMake runs: $(listed "${unchecked[@]}")"
  fi

  pm=$(package_manager)
  # A CMake that is there but too old, where no package manager can replace
  # it: the one on PyPI needs no root. MSYS2's own CMake is recent.
  if [[ " ${known[*]} " == *" cmake "* && -n $(cmake_version) ]] &&
    ! cmake_new_enough && ! can_install "$pm" && [[ $pm != msys2 ]]; then
    refuse_cmake
    return 1
  fi
  if [[ $pm == none ]]; then
    local described=()
    for piece in "${known[@]}"; do described+=("$(describe "$piece")"); done
    echo "fem1d: no known package manager here; please install: $(listed "${described[@]}")$note" >&2
    return 1
  fi
  # On macOS the compiler and make come with Apple's command line tools,
  # which are no Homebrew package.
  if [[ $pm == brew && (" ${known[*]} " == *" compiler "* ||
    (" ${known[*]} " == *" cmake "* && -z $(command -v make))) ]]; then
    echo "fem1d: please install Apple's C++ compiler: xcode-select --install$note" >&2
    return 1
  fi
  for piece in "${known[@]}"; do
    read -ra names <<<"$(packages_for "$pm" "$piece")"
    for name in "${names[@]}"; do
      # (${packages[*]-}: bash before 4.4 takes an empty array for unset.)
      [[ " ${packages[*]-} " == *" $name "* ]] || packages+=("$name")
    done
  done
  if [[ $pm == msys2 ]]; then
    echo "fem1d: please install, in the MSYS2 shell: pacman -S --needed ${packages[*]}$note" >&2
    return 1
  fi
  if ! can_install "$pm"; then
    echo "fem1d: cannot install ${packages[*]} with $pm: not root, and there is no sudo; install them as root$note" >&2
    return 1
  fi
  echo "fem1d: installing ${packages[*]} with $pm" >&2
  if ! install_packages "$pm" "${packages[@]}"; then
    echo "fem1d: could not install these packages: ${packages[*]}$note" >&2
    return 1
  fi
}

# Whether this user can install with the package manager: brew as anyone,
# the others as root or through sudo. MSYS2's pacman is left to the user.
can_install() {
  case $1 in
  brew) return 0 ;;
  apt-get | dnf | pacman) is_root || command -v sudo >/dev/null ;;
  *) return 1 ;;
  esac
}

# Whether the CMake on the PATH is new enough; where it is not, says so in
# the one line that stops the build.
cmake_usable() {
  cmake_new_enough && return 0
  refuse_cmake
  return 1
}

# The one line that stops a build with a CMake older than it needs. The
# package on PyPI runs where the distribution's CMake is too old.
refuse_cmake() {
  local found
  found=$(cmake_version | tr ' ' .)
  echo "fem1d: CMake ${found:-was not found}${found:+ is too old}: the build needs CMake $cmake_needed or newer; install one with 'python3 -m pip install --user cmake' (it goes to ~/.local/bin, which must come first on PATH)" >&2
}

# provide_comma_locale <os-release> <locale.gen>: makes the German locale,
# which writes numbers with a decimal comma, for the suite's check that the
# report ignores the user's locale. Debian and Ubuntu make it their own way,
# so that it lasts through their upgrades, as root. Elsewhere, without root
# or sudo, and where making it fails, the check skips and says so. The files
# are the system's own (/etc/os-release, /etc/locale.gen) but in tests.
provide_comma_locale() {
  command -v apt-get >/dev/null || return 0
  # grep reads the whole list: with -q, its early exit could end locale
  # with SIGPIPE, and pipefail take the locale for missing.
  locale -a 2>/dev/null | grep -iEx 'de_DE\.utf-?8' >/dev/null && return 0
  if ! is_root && ! command -v sudo >/dev/null; then
    echo "fem1d: not making the de_DE.UTF-8 locale, which needs root or sudo: the test that needs it skips" >&2
    return 0
  fi
  echo "fem1d: making the de_DE.UTF-8 locale" >&2
  make_comma_locale "$@" ||
    echo "fem1d: could not make the de_DE.UTF-8 locale: the test that needs it skips" >&2
}

# make_comma_locale <os-release> <locale.gen>: the making itself, on Ubuntu
# and its derivatives, or on Debian.
make_comma_locale() {
  local os_release=$1 locale_gen=$2 id="" id_like="" enabled
  if ! command -v locale-gen >/dev/null; then
    echo "fem1d: installing locales with apt-get" >&2
    install_packages apt-get locales || return 1
  fi
  if [[ -r $os_release ]]; then
    # shellcheck source=/dev/null
    id=$(. "$os_release" && echo "${ID:-}")
    # shellcheck source=/dev/null
    id_like=$(. "$os_release" && echo "${ID_LIKE:-}")
  fi
  if [[ $id == ubuntu || " $id_like " == *" ubuntu "* ]]; then
    as_root locale-gen de_DE.UTF-8 >&2
    return
  fi
  # Debian: the locales to build are the lines enabled in locale.gen.
  if grep -q '^# *de_DE.UTF-8 UTF-8' "$locale_gen" 2>/dev/null; then
    enabled=$(sed 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' "$locale_gen")
    printf '%s\n' "$enabled" | as_root tee "$locale_gen" >/dev/null || return 1
  elif ! grep -q '^de_DE.UTF-8 UTF-8' "$locale_gen" 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | as_root tee -a "$locale_gen" >/dev/null || return 1
  fi
  as_root locale-gen >&2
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
  cmake --preset "$preset" "$@" |
    awk '{ print > "/dev/stderr" }
      sub(/^-- Build files have been written to: /, "") { dir = $0 }
      END { if (dir != "") print dir }'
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
