// The element count is chosen when fem1d is built. A value that does not
// make a model (fewer than two elements, not a whole number, n + 1 past the
// range of int) is refused, both by CMake and by the compiler.

#include "process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace
{
const std::string main_cpp = std::string(SOURCE_DIR) + "/main.cpp";

const char *const refusal =
  "FEM1D_ELEMENTS must be a whole number from 2 to 2147483646";

// A scratch directory for one configure, removed afterwards.
struct ScratchDir
{
  std::string path;
  ScratchDir()
  {
    const std::filesystem::path dir =
      std::filesystem::temp_directory_path()
      / ("fem1d-configure-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directory(dir);
    path = dir.string();
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
};

// Compiles main.cpp by hand, as far as the syntax check, for a model of the
// given element count.
Outcome compile(const std::string &elements)
{
  return run(
    {CXX_COMPILER},
    with_args({"-std=c++17", "-fsyntax-only", "-Wfatal-errors", "-I",
               EIGEN_INCLUDE_DIR, "-DFEM1D_ELEMENTS=" + elements, main_cpp}));
}
} // namespace

class ConfigureRefuses : public RunsProgramsWith<std::string>
{
};

TEST_P(ConfigureRefuses, ElementCount)
{
  const ScratchDir build;
  const Outcome o =
    run({CMAKE_COMMAND},
        with_args({"-S", SOURCE_DIR, "-B", build.path, "-DFEM1D_TESTS=OFF",
                   "-DFEM1D_ELEMENTS=" + GetParam()}));
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.err.find(refusal), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
  Values, ConfigureRefuses,
  testing::Values("1", "0", "-3", "four", "2.5", "", "+4", "2147483647",
                  "00000000000000000000000000002147483647"));

class CompileRefuses : public RunsProgramsWith<std::string>
{
};

TEST_P(CompileRefuses, ElementCount)
{
  const Outcome o = compile(GetParam());
  EXPECT_NE(o.status, 0);
  EXPECT_NE(o.err.find(refusal), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(Values, CompileRefuses,
                         testing::Values("1", "0", "-3", "four", "2147483647"));

class ElementCount : public RunsPrograms
{
};

TEST_F(ElementCount, AcceptsAWholeNumberFromTwoOn)
{
  const Outcome o = compile("2");
  EXPECT_EQ(o.status, 0) << o.err;
}
