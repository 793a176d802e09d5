// What the set-up that run.sh and test.sh source (setup.sh) decides on each
// platform: which packages it installs, with which package manager and
// whether through sudo, and the one line it stops with where it cannot go
// on; and how it makes the German locale that the suite's locale check
// needs. Each case runs a function of setup.sh in a sandbox: a PATH that
// holds the basic tools and stand-ins (tests/standin.sh) for the package
// manager, sudo, id, CMake, make, locale and locale-gen; the package
// manager and locale-gen record how they were called, and the package
// manager "installs" a piece by making it there. The packages expected come
// from the README's table of platforms, so that the table and the scripts
// stay in step.

#include "cases.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Words = std::vector<std::string>;

// The package managers, as the README's table and the scripts know them.
struct Platform
{
  const char *row;      // the first column of the README's table
  const char *command;  // the package manager's command
  const char *install;  // how the scripts install, asking no questions
  const char *update;   // how they bring the package lists up to date, if so
  bool sudo;            // whether a user who is not root goes through sudo
  const char *env = ""; // NAME=value that the platform's shell sets
};

const Platform debian{"Debian, Ubuntu", "apt-get", "apt-get install -y -qq",
                      "apt-get update -qq", true};
const Platform fedora{"Fedora", "dnf", "dnf install -y", "", true};
const Platform arch{"Arch", "pacman", "pacman -S --needed --noconfirm", "",
                    true};
const Platform homebrew{"macOS (Homebrew)", "brew", "brew install", "", false};
const Platform msys2{"Windows, MSYS2 (UCRT64 shell)",
                     "pacman",
                     "",
                     "",
                     false,
                     "MINGW_PACKAGE_PREFIX=mingw-w64-ucrt-x86_64"};
const Platform unknown{"", "", "", "", false};

std::string read(const fs::path &path)
{
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

Words split(const std::string &text, char separator = ' ')
{
  Words words;
  std::istringstream in(text);
  for (std::string w; std::getline(in, w, separator);)
    if (!w.empty())
      words.push_back(w);
  return words;
}

std::string joined(const Words &words)
{
  std::string s;
  for (const std::string &w : words)
    s += (s.empty() ? "" : " ") + w;
  return s;
}

// a-{b,c} as the shell expands it: a-b a-c.
Words expanded(const std::string &word)
{
  const std::size_t open = word.find('{');
  const std::size_t close = word.find('}');
  if (open == std::string::npos || close == std::string::npos)
    return {word};
  Words words;
  for (const std::string &alternative :
       split(word.substr(open + 1, close - open - 1), ','))
    words.push_back(word.substr(0, open) + alternative
                    + word.substr(close + 1));
  return words;
}

// The packages of a platform's line in the README: the words of its
// install command but the command's own and its options.
Words readme_packages(const Platform &p)
{
  const std::string readme = read(fs::path(SOURCE_DIR) / "README.md");
  for (const std::string &line : split(readme, '\n'))
    {
      if (line.rfind(std::string("| ") + p.row + " |", 0) != 0)
        continue;
      // The code spans of the line; the install command is the one that
      // calls the package manager.
      const Words spans = split(line, '`');
      for (std::size_t i = 1; i < spans.size(); i += 2)
        {
          const Words words = split(spans[i]);
          if (std::find(words.begin(), words.end(), p.command) == words.end())
            continue;
          Words packages;
          for (const std::string &w : words)
            if (w != "sudo" && w != p.command && w != "install" && w[0] != '-')
              for (const std::string &package : expanded(w))
                packages.push_back(package);
          return packages;
        }
    }
  ADD_FAILURE() << "no install command for " << p.row << " in the README";
  return {};
}

// The piece of the build that a package of the README brings.
std::string piece_of(const std::string &package)
{
  const auto has = [&](const char *part) {
    return package.find(part) != std::string::npos;
  };
  if (package == "make")
    return "make";
  if (has("cmake"))
    return "cmake";
  if (has("eigen"))
    return "eigen";
  if (has("gtest") || has("googletest"))
    return "gtest";
  return "compiler";
}

// The packages of the README's line that bring the given pieces, in its
// order. The piece cmake comes with make, its build tool.
std::string packages(const Platform &p, Words pieces)
{
  if (std::find(pieces.begin(), pieces.end(), "cmake") != pieces.end())
    pieces.emplace_back("make");
  Words chosen;
  for (const std::string &package : readme_packages(p))
    if (std::find(pieces.begin(), pieces.end(), piece_of(package))
        != pieces.end())
      chosen.push_back(package);
  return joined(chosen);
}

enum class User : std::uint8_t
{
  root,
  with_sudo,
  without_sudo,
};

// One machine, and what provide does on it.
struct Machine
{
  const char *name;
  const Platform &platform;
  User user;
  const char *cmake; // the version of the CMake there, or nullptr
  Words present;     // of make, compiler, eigen and gtest
  // The pieces that each call of the package manager installs, in order.
  std::vector<Words> installs;
  // The line that provide stops with, or nullptr where it goes on. "{}"
  // stands for the packages of the pieces in `stop_pieces`.
  const char *stop;
  // Braced where a row leaves them out, for GCC's and Clang's
  // -Wmissing-field-initializers.
  // NOLINTBEGIN(readability-redundant-member-init)
  Words stop_pieces{};
  const char *cmake_installs = "3.25.1"; // the CMake that installing brings
  Words asked{"cmake", "compiler", "eigen", "gtest"}; // as ./test.sh asks
  bool broken = false; // the package manager fails
  // NOLINTEND(readability-redundant-member-init)
};

void PrintTo(const Machine &m, std::ostream *os) { *os << m.name; }

// A sandbox whose bin/ is the whole PATH of the set-up under test: the basic
// tools, and the stand-ins that a case puts there.
template <typename Param>
class Sandbox : public RunsToolsWith<Param>
{
protected:
  ScratchDir sandbox;
  fs::path bin = fs::path(sandbox.path) / "bin";

  void SetUp() override
  {
    RunsTools::SetUp();
    if (testing::Test::IsSkipped())
      return;
#ifdef _WIN32
    GTEST_SKIP() << "setup.sh runs in a POSIX shell: on Windows, MSYS2's";
#endif
    if (std::string(BASH).empty())
      GTEST_SKIP() << "no bash on this machine: setup.sh needs it";
    fs::create_directories(bin);
    fs::create_directories(fs::path(sandbox.path) / "have");
    fs::create_directories(fs::path(sandbox.path) / "provides");
    for (const char *tool : {"bash", "env", "sed", "tr", "mktemp", "rm",
                             "getconf", "ln", "cp", "cat", "grep", "tee"})
      {
        const fs::path found = on_path(tool);
        if (found.empty())
          GTEST_SKIP() << "no " << tool << " on the PATH to put in the sandbox";
        fs::create_symlink(found, bin / tool);
      }
  }

  // Where the PATH of this test has the tool, or nothing.
  static fs::path on_path(const std::string &tool)
  {
    const char *path = std::getenv("PATH");
    for (const std::string &dir : split(path == nullptr ? "" : path, ':'))
      if (fs::exists(fs::path(dir) / tool))
        return fs::path(dir) / tool;
    return {};
  }

  void stand_in(const std::string &command) const
  {
    fs::create_symlink(fs::path(SOURCE_DIR) / "tests" / "standin.sh",
                       bin / command);
  }

  void write(const std::string &file, const std::string &text) const
  {
    std::ofstream(fs::path(sandbox.path) / file) << text << '\n';
  }

  [[nodiscard]] std::string contents(const std::string &file) const
  {
    return read(fs::path(sandbox.path) / file);
  }

  // Who runs the set-up: root, or a user with or without sudo.
  void as(User user) const
  {
    stand_in("id");
    write("uid", user == User::root ? "0" : "1000");
    if (user != User::without_sudo)
      stand_in("sudo");
  }

  // Runs a function of setup.sh in the sandbox, as the scripts do: with
  // bash's errexit, nounset and pipefail.
  [[nodiscard]] Outcome call(Words words, const std::string &env) const
  {
    Command command{BASH, "-c",
                    R"(set -euo pipefail; source "$1"; shift; "$@")", "setup",
                    std::string(SOURCE_DIR) + "/setup.sh"};
    command.insert(command.end(), words.begin(), words.end());
    return run(command, with_env({"PATH=" + bin.string(),
                                  "FEM1D_SANDBOX=" + sandbox.path, env}));
  }

  // The calls that the stand-ins recorded, one each.
  [[nodiscard]] Words calls() const { return split(contents("calls"), '\n'); }
};

class Provide : public Sandbox<Machine>
{
};

// What the set-up said: its own lines on standard error, those of fem1d.
Words said(const std::string &err)
{
  Words lines;
  for (const std::string &line : split(err, '\n'))
    if (line.rfind("fem1d: ", 0) == 0)
      lines.push_back(line);
  return lines;
}

// The line a machine stops with, its "{}" replaced by the packages.
std::string stop_line(const Machine &m)
{
  std::string line = m.stop;
  const std::size_t at = line.find("{}");
  if (at != std::string::npos)
    line.replace(at, 2, packages(m.platform, m.stop_pieces));
  return line;
}
} // namespace

TEST_P(Provide, InstallsWhatIsMissingOrSaysWhy)
{
  const Machine &m = GetParam();
  const Platform &p = m.platform;

  // The machine as it is before.
  if (*p.command != '\0')
    {
      stand_in(p.command);
      for (const std::string &package : readme_packages(p))
        write("provides/" + package, piece_of(package));
    }
  as(m.user);
  if (m.cmake != nullptr)
    {
      stand_in("cmake");
      write("cmake-version", m.cmake);
    }
  write("cmake-installs", m.cmake_installs);
  for (const std::string &piece : m.present)
    if (piece == "make")
      stand_in("make");
    else
      write("have/" + piece, "");
  if (m.broken)
    write("broken", "");

  Words provide{"provide"};
  provide.insert(provide.end(), m.asked.begin(), m.asked.end());
  const Outcome o =
    call(provide, *p.env != '\0' ? p.env : "MINGW_PACKAGE_PREFIX=");

  // What it should have asked of the package manager, and said.
  Words asked;
  Words lines;
  const Words sudo =
    m.user == User::with_sudo && p.sudo ? Words{"sudo"} : Words{};
  const auto as_user = [&](const char *command, const std::string &names) {
    Words words = sudo;
    words.emplace_back(command);
    if (!names.empty())
      words.push_back(names);
    return joined(words);
  };
  for (const Words &pieces : m.installs)
    {
      const std::string names = packages(p, pieces);
      if (*p.update != '\0')
        asked.push_back(as_user(p.update, ""));
      asked.push_back(as_user(p.install, names));
      lines.push_back(joined({"fem1d: installing", names, "with", p.command}));
    }
  if (m.stop != nullptr)
    lines.push_back(stop_line(m));

  EXPECT_EQ(calls(), asked);
  EXPECT_EQ(said(o.err), lines) << o.err;
  EXPECT_EQ(o.status, m.stop == nullptr ? 0 : 1) << o.err;
}

namespace
{
const Words all{"cmake", "compiler", "eigen", "gtest"};
const Words judged_by_cmake{"compiler", "eigen", "gtest"};
const Words apple_tools{"make", "compiler"};
const Words everything{"make", "compiler", "eigen", "gtest"};

const char *const unchecked = "; not checked until CMake runs: a C++17 "
                              "compiler, Eigen 3.3 or newer, GoogleTest";
const std::string refusal_318 =
  "fem1d: CMake 3.18.4 is too old: the build needs CMake 3.20 or newer; "
  "install one with 'python3 -m pip install --user cmake' (it goes to "
  "~/.local/bin, which must come first on PATH)";
const std::string no_sudo =
  std::string("fem1d: cannot install {} with apt-get: not root, and there is "
              "no sudo; install them as root")
  + unchecked;
const std::string install_failed =
  std::string("fem1d: could not install these packages: {}") + unchecked;
const std::string apple_tools_line = "fem1d: please install Apple's C++ "
                                     "compiler: xcode-select --install";
const std::string apple = apple_tools_line + unchecked;
const std::string msys2_bare =
  std::string("fem1d: please install, in the MSYS2 shell: pacman -S --needed "
              "{}")
  + unchecked;
} // namespace

// Where no CMake runs, nothing can tell whether the compiler, Eigen and
// GoogleTest are there: CMake comes first, then CMake is asked again.
INSTANTIATE_TEST_SUITE_P(
  PackageManagers, Provide,
  testing::Values(
    Machine{"debian_bare_as_root",
            debian,
            User::root,
            nullptr,
            {},
            {{"cmake"}, judged_by_cmake},
            nullptr},
    Machine{"debian_bare_with_sudo",
            debian,
            User::with_sudo,
            nullptr,
            {},
            {{"cmake"}, judged_by_cmake},
            nullptr},
    Machine{"debian_bare_without_sudo",
            debian,
            User::without_sudo,
            nullptr,
            {},
            {},
            no_sudo.c_str(),
            {"cmake"}},
    Machine{"debian_only_cmake_missing",
            debian,
            User::with_sudo,
            nullptr,
            everything,
            {{"cmake"}},
            nullptr},
    Machine{"debian_everything_there",
            debian,
            User::without_sudo,
            "3.25.1",
            everything,
            {},
            nullptr},
    Machine{"debian_for_run_sh",
            debian,
            User::root,
            nullptr,
            {},
            {{"cmake"}, {"compiler", "eigen"}},
            nullptr,
            {},
            "3.25.1",
            {"cmake", "compiler", "eigen"}},
    Machine{"debian_googletest_alone",
            debian,
            User::root,
            nullptr,
            {},
            {{"cmake"}, {"gtest"}},
            nullptr,
            {},
            "3.25.1",
            {"cmake", "gtest"}},
    Machine{"debian_install_fails",
            debian,
            User::root,
            nullptr,
            {},
            {{"cmake"}},
            install_failed.c_str(),
            {"cmake"},
            "3.25.1",
            all,
            true},
    Machine{"fedora_bare_as_root",
            fedora,
            User::root,
            nullptr,
            {},
            {{"cmake"}, judged_by_cmake},
            nullptr},
    Machine{"fedora_bare_with_sudo",
            fedora,
            User::with_sudo,
            nullptr,
            {},
            {{"cmake"}, judged_by_cmake},
            nullptr},
    Machine{"fedora_only_cmake_missing",
            fedora,
            User::with_sudo,
            nullptr,
            everything,
            {{"cmake"}},
            nullptr},
    Machine{"fedora_without_sudo",
            fedora,
            User::without_sudo,
            "3.25.1",
            {"make", "gtest"},
            {},
            "fem1d: cannot install {} with dnf: not root, and there is no "
            "sudo; install them as root",
            {"compiler", "eigen"}},
    Machine{"fedora_everything_there",
            fedora,
            User::with_sudo,
            "3.25.1",
            everything,
            {},
            nullptr},
    Machine{"arch_bare_as_root",
            arch,
            User::root,
            nullptr,
            {},
            {{"cmake"}, judged_by_cmake},
            nullptr},
    Machine{"arch_bare_with_sudo",
            arch,
            User::with_sudo,
            nullptr,
            {},
            {{"cmake"}, judged_by_cmake},
            nullptr},
    Machine{"arch_without_sudo",
            arch,
            User::without_sudo,
            "3.25.1",
            apple_tools,
            {},
            "fem1d: cannot install {} with pacman: not root, and there is no "
            "sudo; install them as root",
            {"eigen", "gtest"}},
    Machine{"arch_only_cmake_missing",
            arch,
            User::root,
            nullptr,
            everything,
            {{"cmake"}},
            nullptr},
    Machine{"homebrew_with_apple_compiler",
            homebrew,
            User::with_sudo,
            nullptr,
            apple_tools,
            {{"cmake"}, {"eigen", "gtest"}},
            nullptr},
    Machine{"homebrew_without_apple_compiler",
            homebrew,
            User::with_sudo,
            nullptr,
            {},
            {},
            apple.c_str()},
    Machine{"homebrew_cmake_without_apple_compiler",
            homebrew,
            User::with_sudo,
            "3.25.1",
            {},
            {},
            apple.c_str()},
    // Without the tools, macOS has stand-ins of its own for make and the
    // compiler, which fail: the probe then runs, and finds no compiler.
    Machine{"homebrew_with_apple_shims",
            homebrew,
            User::with_sudo,
            nullptr,
            {"make"},
            {{"cmake"}},
            apple_tools_line.c_str()},
    Machine{"homebrew_everything_there",
            homebrew,
            User::with_sudo,
            "3.25.1",
            everything,
            {},
            nullptr},
    Machine{"msys2_bare",
            msys2,
            User::with_sudo,
            nullptr,
            {},
            {},
            msys2_bare.c_str(),
            {"cmake"}},
    Machine{"msys2_without_eigen",
            msys2,
            User::without_sudo,
            "3.25.1",
            {"make", "compiler", "gtest"},
            {},
            "fem1d: please install, in the MSYS2 shell: pacman -S --needed {}",
            {"eigen"}},
    Machine{"msys2_old_cmake",
            msys2,
            User::without_sudo,
            "3.18.4",
            {"make", "compiler", "gtest"},
            {},
            "fem1d: please install, in the MSYS2 shell: pacman -S --needed {}",
            {"cmake", "eigen"}},
    Machine{"unknown_without_cmake",
            unknown,
            User::root,
            nullptr,
            apple_tools,
            {},
            "fem1d: no known package manager here; please install: CMake 3.20 "
            "or newer (with make); not checked until CMake runs: a C++17 "
            "compiler, Eigen 3.3 or newer, GoogleTest"},
    Machine{"unknown_old_cmake",
            unknown,
            User::root,
            "3.18.4",
            everything,
            {},
            refusal_318.c_str()},
    Machine{"unknown_cmake_without_make",
            unknown,
            User::root,
            "3.25.1",
            {"compiler"},
            {},
            "fem1d: no known package manager here; please install: make (for "
            "CMake's Unix Makefiles); not checked until CMake runs: a C++17 "
            "compiler, Eigen 3.3 or newer, GoogleTest"},
    Machine{"unknown_without_eigen",
            unknown,
            User::root,
            "3.25.1",
            {"make", "compiler"},
            {},
            "fem1d: no known package manager here; please install: Eigen 3.3 "
            "or newer, GoogleTest"}),
  case_name<Machine>);

// A CMake that is there but too old counts as missing; one that is still
// too old after installing stops the build in one line.
INSTANTIATE_TEST_SUITE_P(
  OldCMake, Provide,
  testing::Values(
    Machine{"old_then_new",
            debian,
            User::root,
            "3.18.4",
            {"make", "compiler"},
            {{"cmake", "eigen", "gtest"}},
            nullptr},
    Machine{"old_and_still_old",
            debian,
            User::root,
            "3.18.4",
            {"make"},
            {all},
            refusal_318.c_str(),
            {},
            "3.18.4"},
    // Where the package manager cannot replace it, the PyPI one is named.
    Machine{"old_without_sudo",
            debian,
            User::without_sudo,
            "3.18.4",
            everything,
            {},
            refusal_318.c_str()},
    Machine{"none_then_old",
            debian,
            User::root,
            nullptr,
            {},
            {{"cmake"}},
            refusal_318.c_str(),
            {},
            "3.18.4"},
    // Older than 3.13, a CMake cannot run the probe: it judges nothing.
    Machine{"too_old_to_ask_then_new",
            debian,
            User::with_sudo,
            "3.10.2",
            {"make", "compiler"},
            {{"cmake"}, {"eigen", "gtest"}},
            nullptr},
    Machine{"new_enough",
            debian,
            User::root,
            "3.20.0",
            {"make", "compiler"},
            {{"eigen", "gtest"}},
            nullptr}),
  case_name<Machine>);

// The German locale that the suite's locale check needs, made the way of
// Debian or of Ubuntu, by the /etc/os-release and /etc/locale.gen of the
// sandbox.
struct LocaleMachine
{
  const char *name;
  User user;
  const char *os_release;
  const char *locale_gen; // before, or nullptr where there is none
  Words asked;            // the calls expected
  const char *after;      // locale.gen after, or nullptr where it is none
  Words lines;            // the fem1d: lines expected
  // Braced as above.
  // NOLINTBEGIN(readability-redundant-member-init)
  const char *package_manager = "apt-get";
  const char *locales = "C\nC.utf8\nPOSIX"; // what locale -a lists
  bool locale_gen_there = true;             // the locales package is there
  bool sudo_refuses = false;
  // NOLINTEND(readability-redundant-member-init)
};

void PrintTo(const LocaleMachine &m, std::ostream *os) { *os << m.name; }

class CommaLocale : public Sandbox<LocaleMachine>
{
};

TEST_P(CommaLocale, IsMadeTheDistributionsWay)
{
  const LocaleMachine &m = GetParam();
  stand_in(m.package_manager);
  write("provides/locales", "locale-gen");
  as(m.user);
  stand_in("locale");
  write("locales", m.locales);
  if (m.locale_gen_there)
    stand_in("locale-gen");
  if (m.sudo_refuses)
    write("sudo-refuses", "");
  write("os-release", m.os_release);
  if (m.locale_gen != nullptr)
    std::ofstream(fs::path(sandbox.path) / "locale.gen") << m.locale_gen;

  const Outcome o = call({"provide_comma_locale", sandbox.path + "/os-release",
                          sandbox.path + "/locale.gen"},
                         "MINGW_PACKAGE_PREFIX=");

  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(calls(), m.asked);
  EXPECT_EQ(said(o.err), m.lines) << o.err;
  if (m.after != nullptr)
    EXPECT_EQ(contents("locale.gen"), m.after);
  else
    EXPECT_FALSE(fs::exists(fs::path(sandbox.path) / "locale.gen"));
}

namespace
{
const char *const debian_12 = "ID=debian\nVERSION_ID=\"12\"";
const char *const ubuntu_24 = "ID=ubuntu\nID_LIKE=debian";
const char *const making = "fem1d: making the de_DE.UTF-8 locale";
const char *const commented = "# de_DE ISO-8859-1\n# de_DE.UTF-8 UTF-8\n"
                              "# en_US.UTF-8 UTF-8\n";
const char *const enabled = "# de_DE ISO-8859-1\nde_DE.UTF-8 UTF-8\n"
                            "# en_US.UTF-8 UTF-8\n";
} // namespace

INSTANTIATE_TEST_SUITE_P(
  Distributions, CommaLocale,
  testing::Values(
    LocaleMachine{"debian_line_enabled", User::root, debian_12, commented,
                  Words{"locale-gen"}, enabled, Words{making}},
    LocaleMachine{"debian_line_added_through_sudo", User::with_sudo, debian_12,
                  "# en_US.UTF-8 UTF-8\n", Words{"sudo locale-gen"},
                  "# en_US.UTF-8 UTF-8\nde_DE.UTF-8 UTF-8\n", Words{making}},
    LocaleMachine{"debian_without_the_locales_package", User::root, debian_12,
                  nullptr,
                  Words{"apt-get update -qq", "apt-get install -y -qq locales",
                        "locale-gen"},
                  "de_DE.UTF-8 UTF-8\n",
                  Words{making, "fem1d: installing locales with apt-get"},
                  "apt-get", "C\nPOSIX", false},
    LocaleMachine{"ubuntu", User::root, ubuntu_24, nullptr,
                  Words{"locale-gen de_DE.UTF-8"}, nullptr, Words{making}},
    LocaleMachine{"ubuntu_derivative", User::with_sudo,
                  "ID=linuxmint\nID_LIKE=\"ubuntu debian\"", nullptr,
                  Words{"sudo locale-gen de_DE.UTF-8"}, nullptr, Words{making}},
    LocaleMachine{"without_root_or_sudo", User::without_sudo, debian_12,
                  commented, Words{}, commented,
                  Words{"fem1d: not making the de_DE.UTF-8 locale, which needs "
                        "root or sudo: the test that needs it skips"}},
    LocaleMachine{"already_there", User::root, debian_12, commented, Words{},
                  commented, Words{}, "apt-get", "C\nde_DE.utf8\nPOSIX"},
    LocaleMachine{"sudo_refused", User::with_sudo, debian_12, commented,
                  Words{}, commented,
                  Words{making, "fem1d: could not make the de_DE.UTF-8 "
                                "locale: the test that needs it skips"},
                  "apt-get", "C\nPOSIX", true, true},
    LocaleMachine{"not_debian", User::root, "ID=fedora", nullptr, Words{},
                  nullptr, Words{}, "dnf"}),
  case_name<LocaleMachine>);
