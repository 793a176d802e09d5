// Runs a program the way a user would from a shell, and keeps what it wrote.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Where the child's standard output goes.
enum class Output : std::uint8_t
{
  captured,    // a file that the test reads back
  full,        // /dev/full: every write fails with ENOSPC
  closed,      // no descriptor (on Windows: no handle) 1 at all
  broken_pipe, // a pipe whose reader is gone; SIGPIPE as ignore_sigpipe says
};

struct Invocation
{
  std::vector<std::string> args; // after the command's own words
  std::vector<std::string> env;  // NAME=value in place of ours; NAME: none
  std::string input;             // standard input
  Output output = Output::captured;
  bool ignore_sigpipe = false; // start with SIGPIPE ignored (POSIX)
};

struct Outcome
{
  std::string out; // standard output, when captured
  std::string err; // standard error
  int status = -1; // exit status, or -1 when a signal ended the run
  int signal = 0;  // the signal that ended the run, or 0
};

// A command: the program's absolute path, and any words before the
// invocation's arguments. A program built for another platform is started
// through its emulator: {"/usr/bin/qemu-aarch64", "-L", ..., program}.
using Command = std::vector<std::string>;

Outcome run(const Command &command, const Invocation &how = {});

// The command that starts a program built by this build: the emulator that
// runs the target's programs on this machine, if any (TARGET_EMULATOR, its
// words joined by "|"), then the program.
Command target(const std::string &program);

// Why this platform cannot start the child as the invocation asks, or
// nullptr when it can: a system without /dev/full (macOS, Windows) has no
// full device, and Windows has no SIGPIPE.
const char *unavailable(const Invocation &how);

// The line end that the platform's programs write in text mode.
#ifdef _WIN32
inline const std::string eol = "\r\n";
#else
inline const std::string eol = "\n";
#endif

// Text as the platform's programs write it: every "\n" becomes eol.
inline std::string native(const std::string &text)
{
  std::string result;
  for (const char c : text)
    if (c == '\n')
      result += eol;
    else
      result += c;
  return result;
}

// A scratch directory, removed afterwards. It is made in the temporary
// directory that the environment names (TMPDIR on POSIX systems, TMP or TEMP
// on Windows), under a name that no other directory there has.
struct ScratchDir
{
  std::string path;
  ScratchDir()
  {
    std::filesystem::path dir;
    do
      dir = std::filesystem::temp_directory_path()
            / ("fem1d-test-" + std::to_string(std::random_device{}()));
    while (!std::filesystem::create_directory(dir));
    path = dir.string();
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  ScratchDir(ScratchDir &&) = delete;
  ScratchDir &operator=(ScratchDir &&) = delete;
};

// A test that runs CMake or the compiler. A cross build runs on another
// machine than the tools it was configured with: there the build machine's
// own suite runs these tests.
class RunsTools : public testing::Test
{
protected:
  void SetUp() override
  {
#ifdef FEM1D_CROSSCOMPILING
    GTEST_SKIP() << "a cross build: CMake, the compiler and the shell belong "
                    "to the build machine, whose own suite runs this test";
#endif
  }
};

template <typename Param>
class RunsToolsWith : public RunsTools,
                      public testing::WithParamInterface<Param>
{
};

#ifdef BASH
// A test that runs the project's shell scripts, with this machine's bash
// (BASH, empty where the build found none), and not on Windows, whose shell
// for them is MSYS2's.
template <typename Param>
class RunsScriptsWith : public RunsToolsWith<Param>
{
protected:
  void SetUp() override
  {
    RunsTools::SetUp();
    if (testing::Test::IsSkipped())
      return;
#ifdef _WIN32
    GTEST_SKIP() << "the scripts run in a POSIX shell: on Windows, MSYS2's";
#endif
    if (std::string(BASH).empty())
      GTEST_SKIP() << "no bash on this machine: the scripts need it";
  }
};
#endif

// Invocations that differ from a plain run in one respect.
inline Invocation with_args(std::vector<std::string> args)
{
  Invocation how;
  how.args = std::move(args);
  return how;
}

inline Invocation with_env(std::vector<std::string> env)
{
  Invocation how;
  how.env = std::move(env);
  return how;
}

inline Invocation with_input(std::string input)
{
  Invocation how;
  how.input = std::move(input);
  return how;
}

inline Invocation with_output(Output output, bool ignore_sigpipe = false)
{
  Invocation how;
  how.output = output;
  how.ignore_sigpipe = ignore_sigpipe;
  return how;
}
