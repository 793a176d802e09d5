// What the set-up (lib/setup.sh) and the scripts that source it decide on
// each platform: which packages they install, with which package manager
// and whether through sudo, what they ask of CMake, and the one line they
// stop with where they cannot go on; and how the German locale that the
// suite's locale check needs is made. Each case but the probe's runs in a
// sandbox: a PATH that holds the basic tools and stand-ins
// (tests/standin.sh) for the package manager, sudo, id, uname, getconf,
// xcode-select, c++, g++, CMake, ctest, make, python3, time, locale,
// locale-gen and the gates' tools, and a stand-in tests/platforms.sh in a
// copy of the tree; the package manager, locale-gen, CMake, ctest, the
// gates' tools and tests/platforms.sh record how they were called, and the
// package manager "installs" a piece by making it there. The packages expected
// come from the README's table of platforms and CONTRIBUTING.md's table of
// tools, so that the tables and the set-up stay in step.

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

// The package managers, as the documents and the scripts know them.
struct Platform
{
  const char *row;      // the first column of the README's table
  const char *column;   // the column of CONTRIBUTING.md's table of tools
  const char *command;  // the package manager's command
  const char *install;  // how the scripts install, asking no questions
  const char *update;   // how they bring the package lists up to date, if so
  bool sudo;            // whether a user who is not root goes through sudo
  const char *env = ""; // NAME=value that the platform's shell sets
  const char *system = "Linux"; // what uname -s prints
};

const Platform debian{"Debian, Ubuntu",
                      "`apt-get`",
                      "apt-get",
                      "DEBIAN_FRONTEND=noninteractive apt-get install -y -qq",
                      "apt-get update -qq",
                      true};
const Platform fedora{"Fedora", "`dnf`", "dnf", "dnf install -y", "", true};
const Platform arch{
  "Arch", "`pacman`", "pacman", "pacman -Syu --needed --noconfirm", "", true};
const Platform homebrew{"macOS (Homebrew)",
                        "`brew`",
                        "brew",
                        "brew install",
                        "",
                        false,
                        "",
                        "Darwin"};
// Homebrew on Linux, with none of the distributions' package managers.
const Platform linuxbrew{"macOS (Homebrew)", "`brew`", "brew",
                         "brew install",     "",       false};
const Platform msys2{"Windows, MSYS2 (UCRT64 shell)",
                     "MSYS2",
                     "pacman",
                     "",
                     "",
                     false,
                     "MINGW_PACKAGE_PREFIX=mingw-w64-ucrt-x86_64"};
const Platform clang64{"Windows, MSYS2 (CLANG64 shell)",
                       "MSYS2",
                       "pacman",
                       "",
                       "",
                       false,
                       "MINGW_PACKAGE_PREFIX=mingw-w64-clang-x86_64"};
// MSYS2's own shell, whose pacman has no packages for a native build.
const Platform msys{"", "", "pacman", "", "", false, "MSYSTEM=MSYS"};
const Platform unknown{"", "", "", "", "", false};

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

std::string joined(const Words &words, const char *separator = " ")
{
  std::string s;
  for (const std::string &w : words)
    s += (s.empty() ? "" : separator) + w;
  return s;
}

bool has(const Words &words, const std::string &word)
{
  return std::find(words.begin(), words.end(), word) != words.end();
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

// The lines of a document's table that start with the given cell.
Words rows(const char *document, const std::string &first_cell)
{
  Words found;
  for (const std::string &line :
       split(read(fs::path(SOURCE_DIR) / document), '\n'))
    if (line.rfind("| " + first_cell + " ", 0) == 0)
      found.push_back(line);
  return found;
}

// The cells of a table's row.
Words cells(const std::string &row)
{
  Words c;
  std::istringstream in(row.substr(1));
  for (std::string cell; std::getline(in, cell, '|');)
    c.push_back(cell.substr(1, cell.size() - 2));
  return c;
}

// The packages of a platform's line in the README: the words of its
// install command but the command's own and its options.
Words readme_packages(const Platform &p)
{
  for (const std::string &line : rows("README.md", p.row))
    {
      // The code spans of the line; the install command is the one that
      // calls the package manager.
      const Words spans = split(line, '`');
      for (std::size_t i = 1; i < spans.size(); i += 2)
        {
          const Words words = split(spans[i]);
          if (!has(words, p.command))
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
  const auto part = [&](const char *name) {
    return package.find(name) != std::string::npos;
  };
  if (package == "make")
    return "make";
  if (part("cmake"))
    return "cmake";
  if (part("eigen"))
    return "eigen";
  if (part("gtest") || part("googletest"))
    return "gtest";
  return "compiler";
}

// A tool's package on a platform in CONTRIBUTING.md's table of tools: the
// code span that its cell starts with, "<prefix>" the MSYS2 shell's; "" where
// the cell names none.
const Words tools{"clang++",    "clang-tidy", "clang-format", "valgrind",
                  "shellcheck", "hyperfine",  "gnuplot",      "octave-cli",
                  "time",       "python3",    "scipy",        "locale-gen"};

// The MSYS2 shell's package prefix, from the variable that the shell sets.
std::string package_prefix(const Platform &p)
{
  const std::string env = p.env;
  const std::string name = "MINGW_PACKAGE_PREFIX=";
  return env.rfind(name, 0) == 0 ? env.substr(name.size()) : "";
}

std::string tool_package(const Platform &p, const std::string &tool)
{
  const Words head = cells(rows("CONTRIBUTING.md", "piece").at(0));
  const auto column = std::find(head.begin(), head.end(), p.column);
  const Words found = rows("CONTRIBUTING.md", "`" + tool + "`");
  if (column == head.end() || found.size() != 1)
    {
      ADD_FAILURE() << "no cell for " << tool << " with " << p.column
                    << " in CONTRIBUTING.md";
      return "";
    }
  std::string cell =
    cells(found[0]).at(static_cast<std::size_t>(column - head.begin()));
  if (cell.rfind('`', 0) != 0)
    return "";
  cell = cell.substr(1, cell.find('`', 1) - 1);
  const std::size_t prefix = cell.find("<prefix>");
  if (prefix != std::string::npos)
    cell.replace(prefix, 8, package_prefix(p));
  return cell;
}

// The packages that bring the given pieces, each once, in the order asked.
std::string packages(const Platform &p, const Words &pieces)
{
  Words chosen;
  const auto choose = [&](const std::string &package) {
    if (!package.empty() && !has(chosen, package))
      chosen.push_back(package);
  };
  for (const std::string &piece : pieces)
    if (has(tools, piece))
      choose(tool_package(p, piece));
    else
      for (const std::string &package : readme_packages(p))
        if (piece_of(package) == piece)
          choose(package);
  return joined(chosen);
}

enum class User : std::uint8_t
{
  root,
  root_without_sudo,
  with_sudo,
  without_sudo,
};

// What the sandbox and its stand-ins are told, in one place for every case.
template <typename Param>
class Sandbox : public RunsScriptsWith<Param>
{
protected:
  ScratchDir sandbox;
  fs::path bin = fs::path(sandbox.path) / "bin";
  fs::path tmp = fs::path(sandbox.path) / "tmp";

  void SetUp() override
  {
    RunsScriptsWith<Param>::SetUp();
    if (testing::Test::IsSkipped())
      return;
    for (const char *dir : {"bin", "have", "provides", "tmp", "system"})
      fs::create_directories(fs::path(sandbox.path) / dir);
    for (const char *tool :
         {"bash", "env", "sed", "tr", "mktemp", "rm", "ln", "cp", "cat", "grep",
          "tee", "awk", "tail", "dirname", "mkdir", "chmod", "find", "xargs",
          "sleep"})
      {
        const fs::path found = on_path(tool);
        if (found.empty())
          GTEST_SKIP() << "no " << tool << " on the PATH to put in the sandbox";
        fs::create_symlink(found, bin / tool);
      }
    stand_in("getconf"); // two processors, whatever this machine has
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

  // A stand-in under the command's name: tests/standin.sh, started by this
  // machine's bash directly, which is cheaper than through env.
  void stand_in(const std::string &command) const
  {
    stand_in_at(bin / command);
  }

  void stand_in_at(const fs::path &file) const
  {
    static const std::string script = [] {
      const std::string text =
        read(fs::path(SOURCE_DIR) / "tests" / "standin.sh");
      return "#!" + std::string(BASH) + text.substr(text.find('\n'));
    }();
    fs::remove(file); // never write through a link to a real command
    std::ofstream(file) << script;
    fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add);
  }

  void write(const std::string &file, const std::string &text) const
  {
    std::ofstream(fs::path(sandbox.path) / file) << text << '\n';
  }

  [[nodiscard]] std::string contents(const std::string &file) const
  {
    return read(fs::path(sandbox.path) / file);
  }

  // Who runs the set-up: root, with or without sudo, or a user with or
  // without it.
  void as(User user) const
  {
    stand_in("id");
    write("uid",
          user == User::root || user == User::root_without_sudo ? "0" : "1000");
    if (user == User::root || user == User::with_sudo)
      stand_in("sudo");
  }

  // The machine of a platform: its package manager, which knows the
  // packages of the README's line and of the table of tools.
  void on(const Platform &p) const
  {
    stand_in("uname");
    write("uname", p.system);
    if (std::string(p.system) == "Darwin")
      stand_in("xcode-select");
    if (*p.command == '\0')
      return;
    stand_in(p.command);
    if (*p.row == '\0')
      return;
    for (const std::string &package : readme_packages(p))
      write("provides/" + package, piece_of(package));
    for (const std::string &tool : tools)
      {
        const std::string package = tool_package(p, tool);
        if (!package.empty())
          write("provides/" + package, tool);
      }
  }

  // CMake as it is there (nullptr: none), what installing it brings, and
  // the pieces that are there (make, those that CMake judges, and tools;
  // other-compiler is a C++17 compiler that is not GCC; python3 and scipy
  // are the system's Python and its SciPy, which the benchmarks run,
  // python3-on-path another, with SciPy, first on the PATH).
  void with(const char *cmake, const char *installs, const Words &present) const
  {
    if (cmake != nullptr)
      {
        stand_in("cmake");
        write("cmake-version", cmake);
      }
    write("cmake-installs", installs);
    for (const std::string &piece : present)
      if (piece == "cmake") // given on its own
        continue;
      else if (piece == "compiler" || piece == "other-compiler")
        {
          // Linux's c++, which Homebrew looks for, and GCC's g++, which the
          // gates build with, unless the compiler is another.
          write("have/compiler", "");
          stand_in("c++");
          if (piece == "compiler")
            stand_in("g++");
        }
      else if (piece == "eigen" || piece == "gtest")
        write("have/" + piece, "");
      else if (piece == "python3" || piece == "scipy")
        {
          stand_in_at(fs::path(sandbox.path) / "system" / "python3");
          if (piece == "scipy")
            write("have/scipy", "");
        }
      else if (piece == "python3-on-path")
        {
          write("have/scipy", "");
          stand_in("python3");
        }
      else if (piece == "german-locale")
        {
          write("locales", "C\nde_DE.utf8\nPOSIX");
          stand_in("locale");
        }
      else
        stand_in(piece);
  }

  // How the stand-ins fail (tests/standin.sh), as words.
  void failing(const std::string &knobs) const
  {
    for (const std::string &knob : split(knobs))
      write(knob, "");
  }

  // Runs a command in the sandbox, with its environment: the variables
  // given, as words (NAME=value, or NAME alone for none), in place of the
  // sandbox's.
  [[nodiscard]] Outcome in_sandbox(const Command &command,
                                   const std::string &given) const
  {
    const Words variables = split(given);
    Words env;
    for (const std::string &entry :
         {"PATH=" + bin.string(), "FEM1D_SANDBOX=" + sandbox.path,
          "TMPDIR=" + tmp.string(), std::string("DEBIAN_FRONTEND="),
          std::string("MINGW_PACKAGE_PREFIX="), std::string("MSYSTEM=")})
      if (std::none_of(variables.begin(), variables.end(),
                       [&](const std::string &v) {
                         return v.substr(0, v.find('='))
                                == entry.substr(0, entry.find('='));
                       }))
        env.push_back(entry);
    env.insert(env.end(), variables.begin(), variables.end());
    return run(command, with_env(env));
  }

  // Runs a function of the set-up in the sandbox, as the scripts do: with
  // bash's errexit, nounset and pipefail, there as its current directory.
  // The benchmarks' GNU time and Python, and Debian's sbin, are the
  // sandbox's.
  [[nodiscard]] Outcome call(const Words &words, const std::string &env) const
  {
    Command command{
      BASH, "-c",
      R"(set -euo pipefail; source "$1"; shift; cd "$FEM1D_SANDBOX"
                       gnu_time=$FEM1D_SANDBOX/bin/time
                       system_python=$FEM1D_SANDBOX/system/python3
                       sbin=$FEM1D_SANDBOX/sbin
                       "$@")",
      "setup", std::string(SOURCE_DIR) + "/lib/setup.sh"};
    command.insert(command.end(), words.begin(), words.end());
    return in_sandbox(command, env);
  }

  // The calls that the stand-ins recorded, one each.
  [[nodiscard]] Words calls(const char *file = "calls") const
  {
    return split(contents(file), '\n');
  }
};

// A suite's output with GoogleTest's mark of a skip masked, for comparing
// and showing: ctest counts a test as skipped wherever that mark shows in its
// output, so a case that failed and showed the mark would pass for skipped.
std::string unmarked(std::string text)
{
  const std::string mark = std::string("[  SKIPPED") + " ]";
  for (std::size_t at; (at = text.find(mark)) != std::string::npos;)
    text.replace(at, mark.size(), "[ skipped ]");
  return text;
}

// What the set-up said: its own lines on standard error, those of fem1d.
Words said(const std::string &err)
{
  Words lines;
  for (const std::string &line : split(err, '\n'))
    if (line.rfind("fem1d: ", 0) == 0)
      lines.push_back(line);
  return lines;
}

// What a platform's package manager is asked for, as the stand-in records
// it, for the given installs, and the lines that say so.
struct Installs
{
  Words calls;
  Words lines;
};

Installs installing(const Platform &p, User user,
                    const std::vector<Words> &installs)
{
  Installs i;
  const std::string sudo = user == User::with_sudo && p.sudo ? "sudo " : "";
  const std::string update = sudo + p.update;
  const std::string install = sudo + p.install;
  for (const Words &pieces : installs)
    {
      const std::string names = packages(p, pieces);
      if (*p.update != '\0')
        i.calls.push_back(update);
      i.calls.push_back(joined({install, names}));
      i.lines.push_back(
        joined({"fem1d: installing", names, "with", p.command}));
    }
  return i;
}

// The line a case stops with, its "{}" replaced by the packages of the
// pieces given.
std::string stop_line(const char *stop, const Platform &p, const Words &pieces)
{
  std::string line = stop;
  const std::size_t at = line.find("{}");
  if (at != std::string::npos)
    line.replace(at, 2, packages(p, pieces));
  return line;
}

// The preset and CMake arguments with which each script has the set-up
// configure, for the stand-in CMake, which asks for GoogleTest where the
// tests are asked for.
Words configured_as(const std::string &script)
{
  if (script == "run.sh")
    return {"default"};
  if (script == "test.sh" || script == "bench/scripts.sh")
    return {"default", "-DBUILD_TESTING=ON"};
  if (script == "test.sh --all")
    return {"gcc"};
  return {"bench"};
}

// The words of a list written as a string, its items apart by "|".
std::vector<Words> items(const std::string &list)
{
  std::vector<Words> each;
  for (const std::string &item : split(list, '|'))
    each.push_back(split(item));
  return each;
}

Words lines_of(const std::string &list)
{
  Words each;
  for (const Words &item : items(list))
    each.push_back(joined(item));
  return each;
}

// One machine, and what set_up does on it for a script. Lists of pieces are
// words in a string.
struct Machine
{
  const char *name;
  const Platform &platform;
  User user;
  const char *cmake;    // the version of the CMake there, or nullptr
  const char *present;  // of make, compiler, eigen and gtest
  const char *installs; // the pieces of each install, the installs apart by "|"
  // The line that set_up stops with, or nullptr where it goes on ("" where
  // it stops after CMake's own error); "{}" stands for the packages of the
  // pieces in `stop_pieces`.
  const char *stop = nullptr;
  const char *stop_pieces = "";
  const char *script = "test.sh";        // whose needs
  const char *cmake_installs = "3.25.1"; // the CMake that installing brings
  const char *knobs = "";                // how the stand-ins fail
  bool quiet = false; // the line it stops with is all that it says
};

void PrintTo(const Machine &m, std::ostream *os) { *os << m.name; }

class SetUp : public Sandbox<Machine>
{
};
} // namespace

TEST_P(SetUp, InstallsWhatIsMissingOrSaysWhy)
{
  const Machine &m = GetParam();
  on(m.platform);
  as(m.user);
  with(m.cmake, m.cmake_installs, split(m.present));
  failing(m.knobs);

  Words words{"set_up", m.script};
  for (const std::string &w : configured_as(m.script))
    words.push_back(w);
  const Outcome o = call(words, m.platform.env);

  Installs expected = installing(m.platform, m.user, items(m.installs));
  if (std::string(m.knobs) == "update-fails")
    expected.calls.pop_back(); // the install that did not come
  if (m.stop != nullptr && *m.stop != '\0')
    expected.lines.push_back(
      stop_line(m.stop, m.platform, split(m.stop_pieces)));
  EXPECT_EQ(calls(), expected.calls);
  EXPECT_EQ(said(o.err), expected.lines) << o.err;
  EXPECT_EQ(o.status, m.stop == nullptr ? 0 : 1) << o.err;
  if (m.quiet)
    {
      EXPECT_EQ(o.err, expected.lines.back() + "\n");
    }
  // Where CMake fails, what it said is shown, once.
  if (std::string(m.knobs).find("cmake-") != std::string::npos)
    {
      EXPECT_NE(o.err.find("CMake Error"), std::string::npos) << o.err;
      EXPECT_EQ(o.err.find("CMake Error"), o.err.rfind("CMake Error")) << o.err;
    }
}

namespace
{
const char *const bare = "cmake make compiler eigen gtest";
const char *const apple_tools = "make compiler";
const char *const everything = "make compiler eigen gtest";
const char *const gate_tools =
  "clang++ clang-tidy clang-format valgrind shellcheck";

const std::string refusal_318 =
  "fem1d: CMake 3.18.4 is too old: the build needs CMake 3.20 or newer; "
  "install one with 'python3 -m pip install --user cmake' (it goes to "
  "~/.local/bin, which must come first on PATH)";
const char *const no_sudo = "fem1d: cannot install {} with apt-get: not "
                            "root, and there is no sudo; install them as root";
const char *const install_failed =
  "fem1d: could not install these packages: {}";
const char *const apple =
  "fem1d: please install Apple's C++ compiler: xcode-select --install";
const char *const msys2_line =
  "fem1d: please install, in this MSYS2 shell: pacman -S --needed {}";
const char *const cannot_configure =
  "fem1d: CMake 3.25.1 cannot configure even a small project here; what it "
  "said is above";
} // namespace

// Where CMake and make run, the preset's configure comes first, and CMake is
// asked what else is missing only where that fails; where they do not, all
// of the script's pieces are installed with them, in the same install.
INSTANTIATE_TEST_SUITE_P(
  PackageManagers, SetUp,
  testing::Values(
    Machine{"debian_bare_as_root_without_sudo", debian, User::root_without_sudo,
            nullptr, "", bare},
    Machine{"debian_as_root_with_sudo_there", debian, User::root, "3.25.1",
            apple_tools, "eigen gtest"},
    Machine{"debian_bare_without_sudo", debian, User::without_sudo, nullptr, "",
            "", no_sudo, bare},
    // The package manager skips what is installed.
    Machine{"debian_only_cmake_missing", debian, User::with_sudo, nullptr,
            everything, "cmake compiler eigen gtest"},
    Machine{"debian_only_make_missing", debian, User::with_sudo, "3.25.1",
            "compiler eigen gtest", "make compiler eigen gtest"},
    Machine{"debian_everything_there", debian, User::without_sudo, "3.25.1",
            everything, ""},
    Machine{"debian_install_fails", debian, User::root, nullptr, "", bare,
            install_failed, bare, "test.sh", "3.25.1", "broken"},
    // A failed update of the package lists is a failed install.
    Machine{"debian_update_fails", debian, User::root, "3.25.1", apple_tools,
            "eigen gtest", install_failed, "eigen gtest", "test.sh", "3.25.1",
            "update-fails"},
    Machine{"debian_cmake_cannot_configure", debian, User::root, "3.25.1",
            everything, "", cannot_configure, "", "test.sh", "3.25.1",
            "cmake-broken"},
    // CMake installed, then unable to configure: what it said is all.
    Machine{"debian_cmake_installed_cannot_configure", debian, User::root,
            nullptr, everything, "cmake compiler eigen gtest", "", "",
            "test.sh", "3.25.1", "cmake-broken"},
    // A configure that fails for another reason than a missing piece.
    Machine{"debian_configure_fails", debian, User::root, "3.25.1", everything,
            "", "", "", "test.sh", "3.25.1", "cmake-refuses"},
    // dnf as well: apt-get is the package manager of Debian.
    Machine{"debian_with_dnf_too", debian, User::root, "3.25.1",
            "make compiler dnf", "eigen gtest"},
    Machine{"fedora_bare_as_root_without_sudo", fedora, User::root_without_sudo,
            nullptr, "", bare},
    Machine{"fedora_without_sudo", fedora, User::without_sudo, "3.25.1",
            "make gtest", "",
            "fem1d: cannot install {} with dnf: not root, and there is no "
            "sudo; install them as root",
            "compiler eigen"},
    Machine{"arch_bare_as_root_without_sudo", arch, User::root_without_sudo,
            nullptr, "", bare},
    Machine{"arch_with_sudo", arch, User::with_sudo, "3.25.1",
            "make compiler gtest", "eigen"},
    Machine{"arch_without_sudo", arch, User::without_sudo, "3.25.1",
            apple_tools, "",
            "fem1d: cannot install {} with pacman: not root, and there is no "
            "sudo; install them as root",
            "eigen gtest"},
    // Apple's command line tools are looked for: no package brings them.
    Machine{"homebrew_with_apple_compiler", homebrew, User::with_sudo, nullptr,
            apple_tools, "cmake eigen gtest"},
    Machine{"homebrew_without_sudo", homebrew, User::without_sudo, "3.25.1",
            apple_tools, "eigen gtest"},
    Machine{"homebrew_without_apple_compiler", homebrew, User::with_sudo,
            nullptr, "", "", apple},
    Machine{"homebrew_cmake_without_apple_compiler", homebrew, User::with_sudo,
            "3.25.1", "", "", apple},
    // Without the tools, macOS has stand-ins of its own for make and the
    // compiler, which fail: xcode-select tells.
    Machine{"homebrew_with_apple_shims", homebrew, User::with_sudo, nullptr,
            "make", "", apple},
    Machine{"homebrew_everything_there", homebrew, User::with_sudo, "3.25.1",
            everything, ""},
    Machine{"homebrew_as_root", homebrew, User::root_without_sudo, "3.25.1",
            apple_tools, "",
            "fem1d: Homebrew does not run as root: run this script as a "
            "normal user"},
    // Root is refused first: installing Apple's tools would not help.
    Machine{"homebrew_as_root_without_apple_compiler", homebrew,
            User::root_without_sudo, nullptr, "", "",
            "fem1d: Homebrew does not run as root: run this script as a "
            "normal user"},
    Machine{"homebrew_on_linux_with_compiler", linuxbrew, User::with_sudo,
            nullptr, apple_tools, "cmake eigen gtest"},
    // A system compiler by the name c++ alone is one.
    Machine{"homebrew_on_linux_with_another_compiler", linuxbrew,
            User::with_sudo, nullptr, "make other-compiler",
            "cmake eigen gtest"},
    Machine{"homebrew_on_linux_without_compiler", linuxbrew, User::with_sudo,
            "3.25.1", "make", "",
            "fem1d: Homebrew on Linux builds with the system's compiler: "
            "install a C++17 compiler (g++ or clang++) with the system's "
            "package manager"},
    // make, which no brew package brings, comes with the system's compiler.
    Machine{"homebrew_on_linux_without_make", linuxbrew, User::with_sudo,
            "3.25.1", "compiler", "",
            "fem1d: Homebrew on Linux builds with the system's compiler: "
            "install make with the system's package manager"},
    Machine{"msys2_bare", msys2, User::with_sudo, nullptr, "", "", msys2_line,
            bare},
    Machine{"msys2_without_eigen", msys2, User::without_sudo, "3.25.1",
            "make compiler gtest", "", msys2_line, "eigen"},
    Machine{"msys2_old_cmake", msys2, User::without_sudo, "3.18.4",
            "make compiler gtest", "", msys2_line,
            "cmake compiler eigen gtest"},
    Machine{"msys2_clang64_bare", clang64, User::without_sudo, nullptr, "", "",
            msys2_line, bare},
    Machine{"msys2_msys_shell", msys, User::without_sudo, nullptr, "", "",
            "fem1d: this is MSYS2's MSYS shell, whose packages build no "
            "native program: run this script in MSYS2's UCRT64 shell"},
    Machine{"unknown_without_cmake", unknown, User::root, nullptr, apple_tools,
            "",
            "fem1d: no known package manager here; please install: CMake 3.20 "
            "or newer, a C++17 compiler (g++ or clang++), Eigen 3.3 or newer, "
            "GoogleTest"},
    Machine{"unknown_old_cmake", unknown, User::root, "3.18.4", everything, "",
            refusal_318.c_str()},
    Machine{"unknown_cmake_without_make", unknown, User::root, "3.25.1",
            "compiler", "",
            "fem1d: no known package manager here; please install: make, a "
            "C++17 compiler (g++ or clang++), Eigen 3.3 or newer, GoogleTest"},
    Machine{"unknown_without_eigen", unknown, User::root, "3.25.1", apple_tools,
            "",
            "fem1d: no known package manager here; please install: Eigen 3.3 "
            "or newer, GoogleTest"}),
  case_name<Machine>);

// A CMake that is there but too old is replaced, with the rest; one that is
// still too old after that, or that nothing here can replace, stops the
// set-up in one line.
INSTANTIATE_TEST_SUITE_P(
  OldCMake, SetUp,
  testing::Values(
    Machine{"old_then_new", debian, User::root, "3.18.4", apple_tools,
            "cmake compiler eigen gtest"},
    Machine{"old_and_still_old", debian, User::root, "3.18.4", "make",
            "cmake compiler eigen gtest", refusal_318.c_str(), "", "test.sh",
            "3.18.4"},
    Machine{"old_without_sudo", debian, User::without_sudo, "3.18.4",
            everything, "", refusal_318.c_str()},
    Machine{"none_then_old", debian, User::root, nullptr, "", bare,
            refusal_318.c_str(), "", "test.sh", "3.18.4"},
    Machine{"none_and_still_none", debian, User::root, nullptr, "", bare,
            "fem1d: CMake was not found: the build needs CMake 3.20 or newer; "
            "install one with 'python3 -m pip install --user cmake' (it goes "
            "to ~/.local/bin, which must come first on PATH)",
            "", "test.sh", ""},
    Machine{"new_enough", debian, User::root, "3.20.0", apple_tools,
            "eigen gtest"}),
  case_name<Machine>);

// What each script needs, asked for where CMake is all there is, and the
// tools alone where the build has all it needs; run.sh and test.sh are run
// themselves below. Each package is asked for once.
INSTANTIATE_TEST_SUITE_P(
  Scripts, SetUp,
  testing::Values(
    // The gates' German locale is made with locale-gen, installed with the
    // rest where it is to be made.
    Machine{"test_sh_all", debian, User::root, "3.25.1", "make",
            "compiler eigen gtest clang++ clang-tidy clang-format valgrind "
            "shellcheck locale-gen",
            nullptr, "", "test.sh --all"},
    // The gates build with g++ itself, not any C++17 compiler.
    Machine{"test_sh_all_without_gcc", debian, User::with_sudo, "3.25.1",
            "make other-compiler eigen gtest german-locale clang++ clang-tidy "
            "clang-format valgrind shellcheck",
            "compiler", nullptr, "", "test.sh --all"},
    Machine{"test_sh_all_tools_alone", fedora, User::with_sudo, "3.25.1",
            everything, gate_tools, nullptr, "", "test.sh --all"},
    Machine{"test_sh_all_on_arch", arch, User::root, "3.25.1", everything,
            gate_tools, nullptr, "", "test.sh --all"},
    Machine{"run_sh_without_sudo", debian, User::without_sudo, nullptr, "", "",
            no_sudo, "cmake make compiler eigen", "run.sh"},
    Machine{"test_sh_all_on_homebrew", homebrew, User::with_sudo, "3.25.1",
            everything, "", apple, "", "test.sh --all"},
    Machine{"test_sh_all_everything_there", debian, User::without_sudo,
            "3.25.1",
            "make compiler eigen gtest clang++ clang-tidy clang-format "
            "valgrind shellcheck",
            "", nullptr, "", "test.sh --all"},
    Machine{"bench_run_everything_there", debian, User::without_sudo, "3.25.1",
            "make compiler eigen hyperfine valgrind gnuplot octave-cli time "
            "scipy",
            "", nullptr, "", "bench/run.sh"},
    Machine{"bench_smoke", debian, User::root, "3.25.1", "make",
            "compiler eigen", nullptr, "", "bench/smoke.sh"},
    Machine{"bench_scripts", debian, User::root, "3.25.1", "make",
            "compiler eigen gtest python3", nullptr, "", "bench/scripts.sh"},
    // GoogleTest, for the ./test.sh that it runs, where the rest is there.
    Machine{"bench_scripts_without_gtest", debian, User::root, "3.25.1",
            "make compiler eigen python3", "gtest", nullptr, "",
            "bench/scripts.sh"},
    // One tool without a package is refused alone.
    Machine{"bench_scripts_on_homebrew", homebrew, User::with_sudo, "3.25.1",
            everything, "",
            "fem1d: no brew package is known here for python3; please install "
            "it by hand",
            "", "bench/scripts.sh"},
    Machine{"bench_run", debian, User::root, "3.25.1", "make",
            "compiler eigen hyperfine valgrind gnuplot octave-cli time scipy",
            nullptr, "", "bench/run.sh"},
    Machine{"bench_accuracy", debian, User::root, "3.25.1", "make",
            "compiler eigen gnuplot octave-cli time scipy", nullptr, "",
            "bench/accuracy.sh"},
    // SciPy for another Python, first on the PATH, is not the system's.
    Machine{"bench_accuracy_with_scipy_elsewhere", debian, User::root, "3.25.1",
            "make compiler eigen gnuplot octave-cli time python3-on-path",
            "scipy", nullptr, "", "bench/accuracy.sh"},
    Machine{"platforms", debian, User::root, "3.25.1", "make", "compiler eigen",
            nullptr, "", "tests/platforms.sh"},
    // The compiler that the build and the gates' g++ both want is named once.
    Machine{"test_sh_all_without_a_package_manager", unknown, User::root,
            nullptr, "", "",
            "fem1d: no known package manager here; please install: CMake 3.20 "
            "or newer, make, a C++17 compiler (g++ or clang++), Eigen 3.3 or "
            "newer, GoogleTest, clang++, clang-tidy, clang-format, valgrind, "
            "shellcheck",
            "", "test.sh --all"},
    // Where the benchmarks' Python is missing, asking it about SciPy says
    // nothing.
    Machine{"bench_accuracy_on_homebrew", homebrew, User::with_sudo, nullptr,
            apple_tools, "",
            "fem1d: no brew package is known here for time, scipy; please "
            "install it by hand",
            "", "bench/accuracy.sh", "3.25.1", "", true}),
  case_name<Machine>);

// Each tool's package on each platform, as CONTRIBUTING.md's table gives it:
// installed in one go, or, where the table names none, refused in one line.
struct Naming
{
  const char *name;
  const Platform &platform;
  bool known; // the tools with a package, or those without
};

void PrintTo(const Naming &n, std::ostream *os) { *os << n.name; }

class ToolPackages : public Sandbox<Naming>
{
};

TEST_P(ToolPackages, AreTheTablesOrRefused)
{
  const Naming &n = GetParam();
  const Platform &p = n.platform;
  on(p);
  as(&p == &homebrew ? User::with_sudo : User::root); // brew refuses root
  Words asked;
  for (const std::string &tool : tools)
    {
      // Apple's command line tools bring clang++, as they bring the
      // compiler.
      const bool from_apple = &p == &homebrew && tool == "clang++";
      if (!from_apple && tool_package(p, tool).empty() != n.known)
        asked.push_back(tool);
    }
  ASSERT_FALSE(asked.empty());

  Words words{"install_pieces"};
  words.insert(words.end(), asked.begin(), asked.end());
  const Outcome o = call(words, p.env);

  Installs expected;
  const std::string pm = &p == &msys2 ? "msys2" : p.command;
  if (!n.known)
    expected.lines = {"fem1d: no " + pm + " package is known here for "
                      + joined(asked, ", ") + "; please install it by hand"};
  else if (&p == &msys2)
    expected.lines = {stop_line(msys2_line, p, asked)};
  else
    expected = installing(p, User::root, {asked});
  EXPECT_EQ(calls(), expected.calls);
  EXPECT_EQ(said(o.err), expected.lines) << o.err;
  EXPECT_EQ(o.status, expected.calls.empty() ? 1 : 0) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
  Tables, ToolPackages,
  testing::Values(Naming{"debian", debian, true},
                  Naming{"fedora", fedora, true}, Naming{"arch", arch, true},
                  Naming{"homebrew", homebrew, true},
                  Naming{"homebrew_none", homebrew, false},
                  Naming{"msys2", msys2, true},
                  Naming{"msys2_none", msys2, false}),
  case_name<Naming>);

// The scripts themselves, in a copy of the tree's layout in the sandbox:
// what they install and run, what they print, and that they leave nothing
// in the temporary directory; also when they run again after a failure.
struct Running
{
  const char *name;
  const char *script;
  const char *args;       // as words, '' for an empty one
  const char *present;    // with CMake: make, the build's pieces, tools
  int status;             // 2: a usage line, and nothing else done
  const char *out;        // standard output, "{}" the sandbox's copy of the
                          // tree; "..." first: how it ends
  const char *installs;   // the pieces of the one install
  const char *runs;       // what is asked of CMake, ctest and the gates' tools
  const char *stop = "";  // the line it stops with, if any
  const char *knobs = ""; // how the stand-ins fail
  User user = User::root;
  const char *first = ""; // the scripts that run before, unchecked
  const char *then = "";  // how the stand-ins fail after those, and
                          // cache-removed: build/'s cache is removed
  const Platform *platform = &debian;
  bool quiet = false; // the line it stops with is all that it says
  bool tmpdir = true; // TMPDIR is in the environment
};

void PrintTo(const Running &r, std::ostream *os) { *os << r.name; }

// A sandbox with a copy of the tree's layout.
template <typename Param>
class InTree : public Sandbox<Param>
{
protected:
  fs::path work = fs::path(this->sandbox.path) / "work";

  // The tree's scripts in the sandbox's copy of its layout, with a
  // stand-in tests/platforms.sh. Where the German locale is made, they
  // read and write the system's files and run Debian's locale-gen: the
  // copies take the sandbox's, so that no case reaches this machine's.
  void lay_out() const
  {
    const fs::path system = this->sandbox.path;
    fs::create_directories(work / "tests");
    fs::create_directories(work / "lib");
    fs::create_symlink(fs::path(SOURCE_DIR) / "run.sh", work / "run.sh");
    for (const auto &entry :
         fs::directory_iterator(fs::path(SOURCE_DIR) / "lib"))
      if (entry.path().filename() != "setup.sh")
        fs::create_symlink(entry.path(),
                           work / "lib" / entry.path().filename());
    copy_with("test.sh", "/etc/os-release /etc/locale.gen",
              (system / "os-release").string() + " "
                + (system / "locale.gen").string());
    copy_with("lib/setup.sh", "sbin=/usr/sbin",
              "sbin=" + (system / "sbin").string());
    this->stand_in_at(work / "tests" / "platforms.sh");
  }

  // A file of the tree in the sandbox's copy, with a text replaced: a link,
  // as the others are, to a copy kept outside it.
  void copy_with(const std::string &file, const std::string &text,
                 const std::string &replacement) const
  {
    std::string copy = read(fs::path(SOURCE_DIR) / file);
    const std::size_t at = copy.find(text);
    ASSERT_NE(at, std::string::npos) << file << " has no " << text;
    copy.replace(at, text.size(), replacement);
    const fs::path kept = fs::path(this->sandbox.path) / "copies" / file;
    fs::create_directories(kept.parent_path());
    std::ofstream(kept) << copy;
    fs::create_symlink(kept, work / file);
  }

  // The text with its "{}" standing for the sandbox's copy of the tree.
  [[nodiscard]] std::string in_work(std::string text) const
  {
    for (std::size_t at; (at = text.find("{}")) != std::string::npos;)
      text.replace(at, 2, work.string());
    return text;
  }
};

class Script : public InTree<Running>
{
protected:
  [[nodiscard]] Outcome running(const std::string &script, const Words &args,
                                const Running &r) const
  {
    Command command{BASH, (work / script).string()};
    for (const std::string &arg : args)
      command.push_back(arg == "''" ? "" : arg);
    return in_sandbox(command,
                      joined({r.tmpdir ? "" : "TMPDIR", r.platform->env}));
  }
};

TEST_P(Script, DoesWhatItSays)
{
  const Running &r = GetParam();
  lay_out();
  on(*r.platform);
  as(r.user);
  const Words present = split(r.present);
  with(has(present, "cmake") ? "3.25.1" : nullptr, "3.25.1", present);
  failing(r.knobs);
  stand_in("ctest");

  for (const std::string &script : split(r.first))
    {
      (void)running(script, {}, r);
      fs::remove(fs::path(sandbox.path) / "calls");
      fs::remove(fs::path(sandbox.path) / "runs");
    }
  failing(r.then);
  if (has(split(r.then), "cache-removed"))
    fs::remove(work / "build" / "CMakeCache.txt");
  const Outcome o = running(r.script, split(r.args), r);

  EXPECT_EQ(o.status, r.status) << o.err;
  std::string out = in_work(r.out);
  const std::string shown = unmarked(o.out);
  if (out.rfind("...", 0) == 0)
    {
      out.erase(0, 3);
      EXPECT_EQ(shown.substr(shown.size() - std::min(shown.size(), out.size())),
                out)
        << shown;
    }
  else
    EXPECT_EQ(shown, out);
  if (r.status == 2)
    {
      EXPECT_EQ(o.err.rfind("usage: ", 0), 0U) << o.err;
    }
  Installs expected = installing(*r.platform, r.user, items(r.installs));
  if (*r.stop != '\0')
    expected.lines.emplace_back(r.stop);
  EXPECT_EQ(calls(), expected.calls);
  EXPECT_EQ(said(o.err), expected.lines) << o.err;
  EXPECT_EQ(calls("runs"), lines_of(in_work(r.runs)));
  if (r.quiet)
    {
      EXPECT_EQ(o.err, std::string(r.stop) + "\n");
    }
  // A compile error is shown once.
  const std::string error = "error: a planted compile error";
  if (o.err.find(error) != std::string::npos)
    {
      EXPECT_EQ(o.err.find(error), o.err.rfind(error)) << o.err;
    }
  // A configure that succeeds shows what CMake said.
  if (o.status == 0
      && std::string(r.runs).find("cmake --preset") != std::string::npos)
    {
      EXPECT_NE(o.err.find("-- Build files have been written to: "),
                std::string::npos)
        << o.err;
    }
  EXPECT_TRUE(fs::is_empty(tmp));
}

namespace
{
const char *const ready = "cmake make compiler eigen gtest";
const char *const run_sh_runs =
  "cmake --preset default -UBUILD_TESTING | "
  "cmake --build --preset default --parallel 2 --target fem1d";
const char *const build_fem1d =
  "cmake --build --preset default --parallel 2 --target fem1d";
const char *const test_sh_runs =
  "cmake --preset default -DBUILD_TESTING=ON | "
  "cmake --build --preset default --parallel 2 | "
  "ctest --preset default --parallel 2";
const char *const suite_ran = "Test project {}/build\n"
                              "100% tests passed, 0 tests failed out of 2\n"
                              "skipped: Suite.skips/a: no such thing here\n"
                              "default: 1 passed, 0 failed, 1 skipped\n"
                              "\n"
                              "tests: 2 ran\n"
                              "tests: 1 passed, 0 failed, 1 skipped\n";
// The formatting and shell gates, on the files that the sandbox's copy of
// the tree has: no C++ file, and one shell script that is not a link.
const std::string format_and_shell =
  "clang-format --dry-run --Werror main.cpp tests/*.cpp tests/*.h bench/*.cpp "
  "| shellcheck --external-sources ./tests/platforms.sh";
const std::string gate_runs =
  "cmake --preset gcc | " + format_and_shell
  + " | cmake --preset gcc | cmake --build --preset gcc --parallel 2 | "
    "ctest --preset gcc --parallel 2 | "
    "cmake --preset clang | cmake --build --preset clang --parallel 2 | "
    "ctest --preset clang --parallel 2 | "
    "clang-tidy -p {}/build-clang | clang-tidy -p {}/build-clang | "
    "cmake --preset sanitize | cmake --build --preset sanitize --parallel 2 | "
    "ctest --preset sanitize --parallel 2 | "
    "valgrind --quiet --error-exitcode=1 --leak-check=full "
    "--errors-for-leak-kinds=definite,indirect "
    "--show-leak-kinds=definite,indirect {}/build-clang/fem1d";
// The gates up to the g++ gate's build, and its suite.
const std::string gcc_build_runs =
  "cmake --preset gcc | " + format_and_shell
  + " | cmake --preset gcc | cmake --build --preset gcc --parallel 2";
const std::string gcc_runs =
  gcc_build_runs + " | ctest --preset gcc --parallel 2";
// Then the clang++ gate's build.
const std::string clang_build_runs =
  gcc_runs
  + " | cmake --preset clang | cmake --build --preset clang --parallel 2";
const char *const gate_suites =
  "cmake make compiler eigen gtest clang++ clang-tidy clang-format valgrind "
  "shellcheck";
const char *const gates_passed =
  "...sanitize: 1 passed, 0 failed, 1 skipped\n\n"
  "== memcheck: valgrind on fem1d\n\n== every gate passed\n\n"
  "tests: 6 ran\ntests: 3 passed, 0 failed, 3 skipped\n";
const char *const no_locale = "fem1d: not making the de_DE.UTF-8 locale, "
                              "which needs root or sudo: the test that needs "
                              "it skips";
} // namespace

INSTANTIATE_TEST_SUITE_P(
  Scripts, Script,
  testing::Values(
    // One install of all that the script needs.
    Running{"run_sh_on_a_bare_machine", "run.sh", "", "", 0, "report\n",
            "cmake make compiler eigen", run_sh_runs},
    Running{"run_sh_on_a_ready_machine", "run.sh", "", ready, 0, "report\n", "",
            run_sh_runs},
    // A configured build/ needs only its build check.
    Running{"run_sh_again", "run.sh", "", ready, 0, "report\n", "", build_fem1d,
            "", "", User::root, "run.sh"},
    Running{"run_sh_where_the_configure_fails", "run.sh", "", ready, 1, "", "",
            "cmake --preset default -UBUILD_TESTING | "
            "cmake probe -G Unix Makefiles | "
            "cmake --preset default -UBUILD_TESTING",
            "", "cmake-refuses"},
    // A compile error is the code's: no set-up, and status 1.
    Running{"run_sh_where_the_compile_fails", "run.sh", "", ready, 1, "", "",
            run_sh_runs, "", "build-fails-default"},
    Running{"run_sh_after_a_compile_error", "run.sh", "", ready, 1, "", "",
            build_fem1d, "", "", User::root, "run.sh", "build-fails-default"},
    // A build/ whose cache was removed is configured again.
    Running{"run_sh_after_the_cache_is_removed", "run.sh", "", ready, 0,
            "report\n", "", run_sh_runs, "", "", User::root, "run.sh",
            "cache-removed"},
    // A configure that failed for want of a piece fails the same way again.
    Running{"run_sh_again_without_eigen", "run.sh", "", "cmake make compiler",
            1, "", "",
            "cmake --preset default -UBUILD_TESTING | "
            "cmake probe -G Unix Makefiles",
            "fem1d: cannot install libeigen3-dev with apt-get: not root, and "
            "there is no sudo; install them as root",
            "", User::without_sudo, "run.sh", "", &debian, true},
    // The tests that ./test.sh asked for, without GoogleTest, are not
    // ./run.sh's.
    Running{"run_sh_after_test_sh_without_gtest", "run.sh", "",
            "cmake make compiler eigen", 0, "report\n", "", run_sh_runs, "", "",
            User::without_sudo, "run.sh test.sh"},
    Running{"run_sh_with_an_argument", "run.sh", "--help", "", 2, "", "", ""},
    Running{"run_sh_on_homebrew", "run.sh", "", "make compiler", 0, "report\n",
            "cmake eigen", run_sh_runs, "", "", User::with_sudo, "", "",
            &homebrew},
    Running{"run_sh_on_msys2", "run.sh", "", "make compiler", 1, "", "", "",
            "fem1d: please install, in this MSYS2 shell: pacman -S --needed "
            "mingw-w64-ucrt-x86_64-cmake mingw-w64-ucrt-x86_64-gcc "
            "mingw-w64-ucrt-x86_64-eigen3",
            "", User::without_sudo, "", "", &msys2, true},
    // The package manager's messages go to standard error, not into the
    // build directory that the set-up hands back.
    Running{"run_sh_on_fedora", "run.sh", "", "", 0, "report\n",
            "cmake make compiler eigen", run_sh_runs, "", "", User::root, "",
            "", &fedora},
    Running{"run_sh_on_arch", "run.sh", "", "", 0, "report\n",
            "cmake make compiler eigen", run_sh_runs, "", "", User::root, "",
            "", &arch},
    Running{"run_sh_on_msys2_once_installed", "run.sh", "",
            "cmake make compiler eigen", 0, "report\n", "", run_sh_runs, "", "",
            User::without_sudo, "", "", &msys2},
    Running{"test_sh_on_a_bare_machine", "test.sh", "", "", 0, suite_ran, bare,
            test_sh_runs},
    Running{"test_sh_on_a_ready_machine", "test.sh", "", ready, 0, suite_ran,
            "", test_sh_runs},
    Running{"test_sh_on_homebrew", "test.sh", "", "make compiler", 0, suite_ran,
            "cmake eigen gtest", test_sh_runs, "", "", User::with_sudo, "", "",
            &homebrew},
    // Where no test skips, none is listed, and the count says so.
    Running{"test_sh_where_no_test_skips", "test.sh", "", ready, 0,
            "Test project {}/build\n"
            "100% tests passed, 0 tests failed out of 2\n"
            "default: 2 passed, 0 failed, 0 skipped\n"
            "\n"
            "tests: 2 ran\n"
            "tests: 2 passed, 0 failed, 0 skipped\n",
            "", test_sh_runs, "", "ctest-no-skip"},
    Running{"test_sh_with_a_failing_test", "test.sh", "", ready, 8,
            "...default: 0 passed, 1 failed, 1 skipped\n"
            "\n"
            "tests: 2 ran\n"
            "tests: 0 passed, 1 failed, 1 skipped\n",
            "", test_sh_runs, "", "ctest-fails"},
    Running{"test_sh_without_tests", "test.sh", "", ready, 1,
            "Test project {}/build\nNo tests were found!!!\n", "", test_sh_runs,
            "fem1d: default: no test ran: its build has none (configured with "
            "BUILD_TESTING=OFF, or without GoogleTest)",
            "ctest-none"},
    Running{"test_sh_where_the_build_fails", "test.sh", "", ready, 1, "", "",
            "cmake --preset default -DBUILD_TESTING=ON | "
            "cmake --build --preset default --parallel 2",
            "", "build-fails-default"},
    // The skipped tests of a log with Windows line ends (MinGW's programs).
    Running{"test_sh_with_a_crlf_log", "test.sh", "", ready, 0, suite_ran, "",
            test_sh_runs, "", "ctest-crlf"},
    // Where getconf cannot tell the processors, two jobs.
    Running{"test_sh_without_getconf", "test.sh", "", ready, 0, suite_ran, "",
            test_sh_runs, "", "getconf-fails"},
    // The suite's scratch files go to a directory of test.sh's own, where
    // the environment names no temporary directory as well.
    Running{"test_sh_without_tmpdir", "test.sh", "", ready, 0, suite_ran, "",
            test_sh_runs, "", "", User::root, "", "", &debian, false, false},
    Running{"test_sh_all", "test.sh", "--all", gate_suites, 0, gates_passed, "",
            gate_runs.c_str(), no_locale, "", User::without_sudo},
    Running{"test_sh_all_installing_the_tools", "test.sh", "--all",
            "cmake make compiler eigen gtest german-locale", 0, gates_passed,
            "clang++ clang-tidy clang-format valgrind shellcheck",
            gate_runs.c_str()},
    Running{"test_sh_all_on_a_bare_machine", "test.sh", "--all",
            "german-locale", 0, gates_passed,
            "cmake make compiler eigen gtest clang++ clang-tidy clang-format "
            "valgrind shellcheck",
            gate_runs.c_str()},
    // A gate whose build fails stops the gates: the first one's, after
    // the gates that run on the tree.
    Running{"test_sh_all_where_the_first_build_fails", "test.sh", "--all",
            gate_suites, 1,
            "\n== format: clang-format\n\n== shell: shellcheck\n\n"
            "== g++: warnings as errors, the default linkage (static where it "
            "links), the suite\n",
            "", gcc_build_runs.c_str(), no_locale, "build-fails-gcc",
            User::without_sudo},
    Running{"test_sh_all_where_a_build_fails", "test.sh", "--all", gate_suites,
            1,
            "...gcc: 1 passed, 0 failed, 1 skipped\n"
            "\n"
            "== clang++: warnings as errors, dynamic linkage, the suite\n",
            "", clang_build_runs.c_str(), no_locale, "build-fails-clang",
            User::without_sudo},
    // So does a suite that fails.
    Running{"test_sh_all_with_a_failing_test", "test.sh", "--all", gate_suites,
            8,
            "...skipped: Suite.skips/a: no such thing here\n"
            "gcc: 0 passed, 1 failed, 1 skipped\n",
            "", gcc_runs.c_str(), no_locale, "ctest-fails", User::without_sudo},
    Running{"test_sh_platforms", "test.sh", "--platforms i386", ready, 0, "",
            "", "tests/platforms.sh i386"},
    Running{"test_sh_with_an_unknown_option", "test.sh", "--foo", "", 2, "", "",
            ""},
    Running{"test_sh_all_with_more", "test.sh", "--all --foo", "", 2, "", "",
            ""},
    Running{"test_sh_all_after_more", "test.sh", "--foo --all", "", 2, "", "",
            ""},
    Running{"test_sh_with_an_empty_argument", "test.sh", "''", "", 2, "", "",
            ""}),
  case_name<Running>);

// ./test.sh sent a signal while its suite runs (the signal reaches the
// script alone, as from kill; started as a job of its own, so that it does
// not ignore an interrupt as a background command does): it waits for ctest
// to end, then removes its temporary directory and exits with the signal's
// status, rather than leave ctest running on its own or go on.
struct Signal
{
  const char *name;
  int status; // 128 and the signal's number
};

void PrintTo(const Signal &s, std::ostream *os) { *os << s.name; }

class Terminated : public InTree<Signal>
{
};

TEST_P(Terminated, WaitsForTheSuiteAndCleansUp)
{
  const Signal &s = GetParam();
  lay_out();
  on(debian);
  as(User::root);
  with("3.25.1", "3.25.1", split(everything));
  failing("ctest-waits");
  stand_in("ctest");

  const Outcome o =
    in_sandbox({BASH, "-c",
                R"(set -m; bash "$1" >/dev/null 2>&1 & pid=$!
        while kill -0 "$pid" && [[ ! -e $FEM1D_SANDBOX/ctest-started ]]; do
          sleep 0.05
        done
        kill -"$2" "$pid"; status=0; wait "$pid" || status=$?
        echo "status $status"
        if [[ -e $FEM1D_SANDBOX/ctest-ended ]]; then echo "ctest ended"; fi)",
                "terminate", (work / "test.sh").string(), s.name},
               "");
  EXPECT_EQ(o.out, "status " + std::to_string(s.status) + "\nctest ended\n")
    << o.err;
  EXPECT_TRUE(fs::is_empty(tmp));
}

INSTANTIATE_TEST_SUITE_P(Signals, Terminated,
                         testing::Values(Signal{"TERM", 143},
                                         Signal{"INT", 130},
                                         Signal{"HUP", 129}),
                         case_name<Signal>);

// suite, called as tests/platforms.sh calls it, outside the temporary
// directory of ./test.sh: it leaves nothing in the temporary directory.
class SuiteAlone : public Script
{
};

TEST_F(SuiteAlone, LeavesNoTemporaryFile)
{
  as(User::root);
  stand_in("ctest");
  const Outcome o = call({"suite", "default"}, "");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(unmarked(o.out.substr(o.out.find('\n') + 1)),
            "100% tests passed, 0 tests failed out of 2\n"
            "skipped: Suite.skips/a: no such thing here\n"
            "default: 1 passed, 0 failed, 1 skipped\n");
  fs::remove(tmp / "a-test's-scratch-file"); // the stand-in suite's own
  EXPECT_TRUE(fs::is_empty(tmp));
}

// The German locale that the suite's locale check needs, made the way of
// Debian or of Ubuntu, by the /etc/os-release and /etc/locale.gen of the
// sandbox.
struct LocaleMachine
{
  const char *name;
  User user;
  const char *os_release;
  const char *locale_gen; // before, or nullptr where there is none
  const char *asked;      // the calls expected, apart by "|"
  const char *after;      // locale.gen after, or nullptr where it is none
  const char *lines;      // the fem1d: lines expected, apart by "|"
  const char *package_manager = "apt-get";
  const char *locales = "C\nC.utf8\nPOSIX"; // what locale -a lists
  const char *generator = "bin";            // where locale-gen is, if at all
  const char *knobs = "";                   // how the stand-ins fail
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
  if (*m.generator != '\0')
    {
      fs::create_directories(fs::path(sandbox.path) / m.generator);
      stand_in_at(fs::path(sandbox.path) / m.generator / "locale-gen");
    }
  for (const std::string &knob : split(m.knobs))
    if (knob == "tee-fails") // the only way to fail to write for root
      {
        fs::remove(bin / "tee"); // a link to the real one, which stays
        std::ofstream(bin / "tee") << "#!/bin/sh\nexit 1\n";
        fs::permissions(bin / "tee", fs::perms::owner_exec,
                        fs::perm_options::add);
      }
    else
      write(knob, "");
  write("os-release", m.os_release);
  if (m.locale_gen != nullptr)
    std::ofstream(fs::path(sandbox.path) / "locale.gen") << m.locale_gen;

  const Outcome o = call({"provide_comma_locale", sandbox.path + "/os-release",
                          sandbox.path + "/locale.gen"},
                         "");

  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, ""); // locale-gen's messages go to standard error
  EXPECT_EQ(calls(), lines_of(m.asked));
  EXPECT_EQ(said(o.err), lines_of(m.lines)) << o.err;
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
                  "locale-gen", enabled, making},
    LocaleMachine{"debian_line_added_through_sudo", User::with_sudo, debian_12,
                  "# en_US.UTF-8 UTF-8\n", "sudo locale-gen",
                  "# en_US.UTF-8 UTF-8\nde_DE.UTF-8 UTF-8\n", making},
    // Debian keeps locale-gen in /usr/sbin, which a user's PATH lacks.
    LocaleMachine{"debian_locale_gen_off_the_path", User::with_sudo, debian_12,
                  commented, "sudo locale-gen", enabled, making, "apt-get",
                  "C\nPOSIX", "sbin"},
    // The locales package, which set_up installs, is missing.
    LocaleMachine{"debian_without_locale_gen", User::root, debian_12, commented,
                  "", commented,
                  "fem1d: making the de_DE.UTF-8 locale | fem1d: could not "
                  "make the de_DE.UTF-8 locale: the test that needs it skips",
                  "apt-get", "C\nPOSIX", ""},
    LocaleMachine{"ubuntu", User::root_without_sudo, ubuntu_24, nullptr,
                  "locale-gen de_DE.UTF-8", nullptr, making},
    LocaleMachine{"ubuntu_derivative", User::with_sudo,
                  "ID=linuxmint\nID_LIKE=\"ubuntu debian\"", nullptr,
                  "sudo locale-gen de_DE.UTF-8", nullptr, making},
    LocaleMachine{"without_root_or_sudo", User::without_sudo, debian_12,
                  commented, "", commented,
                  "fem1d: not making the de_DE.UTF-8 locale, which needs root "
                  "or sudo: the test that needs it skips"},
    LocaleMachine{"already_there", User::root, debian_12, commented, "",
                  commented, "", "apt-get", "C\nde_DE.utf8\nPOSIX"},
    LocaleMachine{"sudo_refused", User::with_sudo, debian_12, commented, "",
                  commented,
                  "fem1d: making the de_DE.UTF-8 locale | fem1d: could not "
                  "make the de_DE.UTF-8 locale: the test that needs it skips",
                  "apt-get", "C\nPOSIX", "bin", "sudo-refuses"},
    LocaleMachine{"sudo_refused_line_missing", User::with_sudo, debian_12,
                  "# en_US.UTF-8 UTF-8\n", "", "# en_US.UTF-8 UTF-8\n",
                  "fem1d: making the de_DE.UTF-8 locale | fem1d: could not "
                  "make the de_DE.UTF-8 locale: the test that needs it skips",
                  "apt-get", "C\nPOSIX", "bin", "sudo-refuses"},
    LocaleMachine{"locale_gen_not_written", User::root, debian_12, commented,
                  "", commented,
                  "fem1d: making the de_DE.UTF-8 locale | fem1d: could not "
                  "make the de_DE.UTF-8 locale: the test that needs it skips",
                  "apt-get", "C\nPOSIX", "bin", "tee-fails"},
    LocaleMachine{"debian_line_already_enabled", User::root, debian_12, enabled,
                  "locale-gen", enabled, making},
    LocaleMachine{"already_there_spelled_utf_8", User::root, debian_12,
                  commented, "", commented, "", "apt-get",
                  "C\nde_DE.UTF-8\nPOSIX"},
    LocaleMachine{"not_debian", User::root, "ID=fedora", nullptr, "", nullptr,
                  "", "dnf"}),
  case_name<LocaleMachine>);

// The set-up's probe project, run by this machine's CMake and compiler: an
// Eigen of 3.3, the oldest that the build takes, counts as there.
class Probe : public RunsTools
{
protected:
  ScratchDir prefix; // where the Eigen that it is to find is installed
};

TEST_F(Probe, TakesEigenFromThreeThreeOn)
{
#ifdef _WIN32
  GTEST_SKIP() << "the set-up runs in a POSIX shell: on Windows, MSYS2's";
#endif
  if (std::string(BASH).empty())
    GTEST_SKIP() << "no bash on this machine: the set-up needs it";
  const fs::path config = fs::path(prefix.path) / "share" / "eigen3" / "cmake";
  fs::create_directories(config);
  std::ofstream(config / "Eigen3Config.cmake") << "";
  std::ofstream(config / "Eigen3ConfigVersion.cmake")
    << "set(PACKAGE_VERSION 3.3.0)\nset(PACKAGE_VERSION_COMPATIBLE TRUE)\n";

  const Outcome o =
    run({BASH, "-c", R"(source "$1" && missing_build_pieces eigen)", "probe",
         std::string(SOURCE_DIR) + "/lib/setup.sh"},
        with_env({"Eigen3_ROOT=" + prefix.path}));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
}
