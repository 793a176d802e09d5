// The quality gates fail where they should. The commands of lib/gates.sh,
// the very ones that ./test.sh --all runs, are run on planted faults
// (tests/planted/) and on the same inputs without the fault, which they
// must pass, so that no case passes because its input is missing or
// broken; a gate whose tool is not installed is skipped. The gates that are
// builds of their own show it in those builds: the sanitize preset's
// sanitizers stop a faulty program, and the gate presets' warnings as
// errors stop a build with a planted warning.

#include "cases.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Words = std::vector<std::string>;

bool contains(const std::string &text, const std::string &part)
{
  return text.find(part) != std::string::npos;
}

// Runs a command of lib/gates.sh from the top of the tree, as ./test.sh
// --all does.
Outcome gate(const Words &words, const Invocation &how = {})
{
  Command command{BASH, "-c", R"(cd "$1" && . lib/gates.sh && "${@:2}")",
                  "bash", SOURCE_DIR};
  command.insert(command.end(), words.begin(), words.end());
  return run(command, how);
}

// Whether the shell finds the tool, as the gates' commands look for it.
bool installed(const std::string &tool)
{
  return run({BASH, "-c", R"(command -v "$1")", "bash", tool}).status == 0;
}

// The lines of a command's output.
Words lines(const std::string &text)
{
  Words found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    found.push_back(line);
  return found;
}

// A case that runs the gates' commands, which are bash and the build
// machine's tools.
template <typename Param>
using Gates = RunsScriptsWith<Param>;

// A compile database for the planted files of the static analysis gate, in
// a directory of its own: clang-tidy finds it only where it is told, with
// -p, as the gate tells it the clang build's.
void write_database(const std::string &dir)
{
  std::string source_dir;
  for (const char c : std::string(SOURCE_DIR))
    {
      if (c == '"' || c == '\\')
        source_dir += '\\';
      source_dir += c;
    }
  std::ofstream json(fs::path(dir) / "compile_commands.json");
  const char *separator = "[\n";
  for (const char *file : {"tidy_clean.cpp", "tidy_fault.cpp"})
    {
      const std::string path = std::string("tests/planted/") + file;
      json << separator << R"({"directory": ")" << source_dir
           << R"(", "file": ")" << path
           << R"(", "command": "c++ -std=c++17 -DFEM1D_PLANTED -c )" << path
           << R"("})";
      separator = ",\n";
    }
  json << "\n]\n";
}
} // namespace

// A gate's command on a planted fault, or on its input without the fault.
struct Planted
{
  const char *name;
  const char *tool;    // what the gate runs, which must be installed
  Words command;       // the gate's function and its arguments; "{database}":
                       // a compile database's directory, "{faults}": the
                       // program of tests/planted/faults.cpp
  const char *finding; // in what the gate writes, which fails; nullptr:
                       // the gate passes
};

void PrintTo(const Planted &p, std::ostream *os) { *os << p.name; }

class Planting : public Gates<Planted>
{
};

TEST_P(Planting, FailsOnTheFaultAlone)
{
  const Planted &p = GetParam();
  if (!installed(p.tool))
    GTEST_SKIP() << "no " << p.tool << " on the PATH: its gate is not checked";
  const ScratchDir database;
  write_database(database.path);
  Words command = p.command;
  std::replace(command.begin(), command.end(), std::string("{database}"),
               database.path);
  std::replace(command.begin(), command.end(), std::string("{faults}"),
               std::string(PLANTED_FAULTS));

  const Outcome o = gate(command);

  if (p.finding == nullptr)
    {
      EXPECT_EQ(o.status, 0) << o.out << o.err;
    }
  else
    {
      EXPECT_NE(o.status, 0) << o.out << o.err;
      EXPECT_TRUE(contains(o.out + o.err, p.finding))
        << "no \"" << p.finding << "\" in:\n"
        << o.out << o.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
  Gate, Planting,
  testing::Values(
    Planted{"format_clean",
            "clang-format",
            {"check_format", "tests/planted/format_clean.cpp"},
            nullptr},
    Planted{"format_fault",
            "clang-format",
            {"check_format", "tests/planted/format_fault.cpp"},
            "error: code should be clang-formatted"},
    Planted{"shell_clean",
            "shellcheck",
            {"check_shell", "tests/planted/shell_clean"},
            nullptr},
    Planted{"shell_fault",
            "shellcheck",
            {"check_shell", "tests/planted/shell_fault"},
            "SC2086"},
    // The planted files compile only with their compile database.
    Planted{"tidy_clean",
            "clang-tidy",
            {"tidy", "{database}", "1", "tests/planted/tidy_clean.cpp"},
            nullptr},
    // A warning that the committed .clang-tidy makes an error.
    Planted{"tidy_fault",
            "clang-tidy",
            {"tidy", "{database}", "1", "tests/planted/tidy_fault.cpp"},
            "[modernize-use-nullptr,-warnings-as-errors]"},
    Planted{"memcheck_clean", "valgrind", {"memcheck", "{faults}"}, nullptr},
    Planted{"memcheck_leak",
            "valgrind",
            {"memcheck", "{faults}", "leak"},
            "definitely lost"},
    Planted{"memcheck_read",
            "valgrind",
            {"memcheck", "{faults}", "read"},
            "Invalid read"}),
  case_name<Planted>);

namespace
{
// Whether a file is a shell script: by its name, or by the interpreter of
// its #! line.
bool is_shell_script(const fs::path &file)
{
  if (file.extension() == ".sh")
    return true;
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  if (line.rfind("#!", 0) != 0)
    return false;
  std::istringstream words(line.substr(2));
  std::string interpreter;
  words >> interpreter;
  interpreter = fs::path(interpreter).filename().string();
  if (interpreter == "env")
    words >> interpreter;
  return interpreter == "sh" || interpreter == "bash";
}

// The tree's files, relative to its top: the ones that git tracks, or
// every one but git's own and those of the build directories.
Words tracked_files()
{
  return lines(
    run({BASH, "-c", R"(cd "$1" && git ls-files)", "bash", SOURCE_DIR}).out);
}

Words all_files()
{
  Words files;
  const fs::path top(SOURCE_DIR);
  for (auto entry = fs::recursive_directory_iterator(top);
       entry != fs::recursive_directory_iterator(); ++entry)
    {
      const std::string name = entry->path().filename().string();
      // The build directories are at the top: build/, build-<preset>/.
      if (entry->is_directory()
          && (name == ".git"
              || (entry.depth() == 0 && name.rfind("build", 0) == 0)))
        entry.disable_recursion_pending();
      else if (entry->is_regular_file() && !entry->is_symlink())
        files.push_back(entry->path().lexically_relative(top).string());
    }
  return files;
}

// The shell scripts among the files.
Words shell_scripts(const Words &files)
{
  Words scripts;
  for (const std::string &file : files)
    if (is_shell_script(fs::path(SOURCE_DIR) / file))
      scripts.push_back(file);
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}
} // namespace

// Where the shell gate lists the scripts it checks.
struct Listing
{
  const char *name;
  bool clone; // in a git clone, or in a tree that git does not know
};

void PrintTo(const Listing &l, std::ostream *os) { *os << l.name; }

class ShellGate : public Gates<Listing>
{
};

// The shell gate checks every shell script of the project, whatever its
// name: .ci/run among them.
TEST_P(ShellGate, ListsEveryScript)
{
  const Listing &l = GetParam();
  const ScratchDir no_repository;
  Words expected;
  Words env;
  if (l.clone)
    {
      if (!installed("git"))
        GTEST_SKIP() << "no git on the PATH: a clone's list is not checked";
      if (run({BASH, "-c", R"(cd "$1" && git rev-parse)", "bash", SOURCE_DIR})
            .status
          != 0)
        GTEST_SKIP() << "the source tree is not a git clone";
      expected = shell_scripts(tracked_files());
    }
  else
    {
      // git, if it is there, finds no repository.
      env.push_back("GIT_DIR=" + no_repository.path);
      expected = shell_scripts(all_files());
    }

  const Outcome o = gate({"shell_scripts"}, with_env(env));

  ASSERT_EQ(o.status, 0) << o.err;
  Words listed;
  for (const std::string &line : lines(o.out))
    listed.push_back(line.rfind("./", 0) == 0 ? line.substr(2) : line);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
  EXPECT_TRUE(std::find(expected.begin(), expected.end(), ".ci/run")
              != expected.end());
}

INSTANTIATE_TEST_SUITE_P(Gate, ShellGate,
                         testing::Values(Listing{"in_a_clone", true},
                                         Listing{"outside_a_clone", false}),
                         case_name<Listing>);

#ifdef SANITIZED_FAULTS
// The sanitizers' gate: the planted program, built with the project's
// settings, is stopped at its fault, with the sanitizer's report.
struct Fault
{
  const char *name;
  const char *argument;
  const char *report; // nullptr: a clean run
};

void PrintTo(const Fault &f, std::ostream *os) { *os << f.name; }

class Sanitizers : public testing::TestWithParam<Fault>
{
};

TEST_P(Sanitizers, StopTheFault)
{
  const Fault &f = GetParam();
  const Outcome o =
    run(target(SANITIZED_FAULTS),
        with_args(*f.argument == '\0' ? Words{} : Words{f.argument}));

  if (f.report == nullptr)
    {
      EXPECT_EQ(o.status, 0) << o.err;
    }
  else
    {
      EXPECT_NE(o.status, 0) << o.err;
      EXPECT_TRUE(contains(o.err, f.report))
        << "no \"" << f.report << "\" in:\n"
        << o.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
  Gate, Sanitizers,
  testing::Values(
    Fault{"clean", "", nullptr},
    Fault{"read", "read", "AddressSanitizer: heap-buffer-overflow"},
    Fault{"leak", "leak", "LeakSanitizer: detected memory leaks"},
    Fault{"overflow", "overflow", "runtime error: signed integer overflow"}),
  case_name<Fault>);
#endif

#ifdef PLANTED_WARNING_BUILD
// The gates that make warnings errors: the planted warning stops this
// build, as an error; the same file without it builds.
class WarningsGate : public RunsTools
{
};

TEST_F(WarningsGate, StopsTheBuildOnAPlantedWarning)
{
  const auto build = [](const char *target) {
    return run({CMAKE_COMMAND}, with_args({"--build", PLANTED_WARNING_BUILD,
                                           "--target", target}));
  };

  const Outcome clean = build("planted_warning_clean");
  ASSERT_EQ(clean.status, 0) << clean.out << clean.err;
  const Outcome planted = build("planted_warning");
  EXPECT_NE(planted.status, 0) << planted.out << planted.err;
  EXPECT_TRUE(contains(planted.out + planted.err, WARNING_AS_ERROR))
    << "no \"" << WARNING_AS_ERROR << "\" in:\n"
    << planted.out << planted.err;
}
#endif
