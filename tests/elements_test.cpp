// What configuring and compiling fem1d accept. The element count is chosen
// when fem1d is built. A value that does not make a model (fewer than two
// elements, not a whole number, n + 1 past the range of int) is refused,
// both by CMake and by the compiler. A model that the single-precision solve
// cannot carry, or that needs more memory than the machine has, is built
// with a warning. The test suite is built where GoogleTest is found and
// BUILD_TESTING allows it.
//
// A new build directory costs CMake a search for the compiler and a trial
// link; configuring one again costs a fraction of that. So most cases
// configure fem1d again in one build directory that the suite keeps
// (CONFIGURED_DIR), one case at a time (ctest runs them in turn), and each
// first forgets what the cases set there, so that none depends on which ran
// before. The cases that are about a first configure get a new directory.

#include "cases.h"
#include "model.h"
#include "process.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace
{
const std::string main_cpp = std::string(SOURCE_DIR) + "/main.cpp";

const char *const refusal =
  "FEM1D_ELEMENTS must be a whole number from 2 to 2147483646";
const char *const inaccurate = "fewer than two correct digits";
const char *const too_big = "bytes of memory";

// Preprocesses main.cpp by hand for a model of the given element count. The
// bounds are an #error of the preprocessor, so preprocessing alone shows a
// refusal as well as an acceptance, without the compiler parsing Eigen.
Outcome preprocess(const std::string &elements)
{
  return run(
    {CXX_COMPILER},
    with_args({"-std=c++17", "-E", "-Wfatal-errors", "-I", EIGEN_INCLUDE_DIR,
               "-DFEM1D_ELEMENTS=" + elements, main_cpp}));
}

// Whether what a command wrote says the message. CMake wraps its messages,
// so any run of white space counts as one space.
bool says(const std::string &text, const char *message)
{
  std::string flowing;
  for (const char c : text)
    {
      const bool space = c == ' ' || c == '\n';
      if (!space)
        flowing += c;
      else if (!flowing.empty() && flowing.back() != ' ')
        flowing += ' ';
    }
  return flowing.find(message) != std::string::npos;
}

// Configures fem1d in the directory with the given arguments.
Outcome configure(const std::string &build, std::vector<std::string> args)
{
  args.insert(args.begin(), {"-S", SOURCE_DIR, "-B", build});
  return run({CMAKE_COMMAND}, with_args(args));
}

// Configures the kept build directory as a case's first configure: what any
// case sets there is forgotten first, so that for the cases the directory
// is as good as new.
Outcome configure_kept(std::vector<std::string> args)
{
  args.insert(args.begin(), {"-U", "FEM1D_ELEMENTS", "-U", "BUILD_TESTING",
                             "-U", "CMAKE_DISABLE_FIND_PACKAGE_GTest"});
  return configure(CONFIGURED_DIR, args);
}

// Where a case configures: in the kept build directory, or in a new one.
enum class Dir : std::uint8_t
{
  kept,
  fresh,
};

// Configures fem1d where the case says, as its first configure there.
Outcome configure_in(Dir dir, const std::vector<std::string> &args)
{
  if (dir == Dir::kept)
    return configure_kept(args);
  const ScratchDir fresh;
  return configure(fresh.path, args);
}
} // namespace

// What configuring with an element count does: refuse it, or accept it
// with or without a warning.
struct Configuring
{
  const char *name;
  const char *elements; // nullptr: not given
  bool accepted;
  std::vector<std::string> messages; // each must be in what cmake says
  Dir dir = Dir::kept;
  // Empty where a row leaves them out; the braces keep GCC's and Clang's
  // -Wmissing-field-initializers quiet about such rows.
  // NOLINTBEGIN(readability-redundant-member-init)
  std::vector<std::string> more{};   // further cmake arguments
  std::vector<std::string> absent{}; // none may be in what cmake says
  // NOLINTEND(readability-redundant-member-init)
};

void PrintTo(const Configuring &c, std::ostream *os) { *os << c.name; }

class Configure : public RunsToolsWith<Configuring>
{
};

TEST_P(Configure, ElementCount)
{
  const Configuring &c = GetParam();
  std::vector<std::string> args{"-DBUILD_TESTING=OFF"};
  if (c.elements != nullptr)
    args.push_back(std::string("-DFEM1D_ELEMENTS=") + c.elements);
  args.insert(args.end(), c.more.begin(), c.more.end());
  const Outcome o = configure_in(c.dir, args);

  EXPECT_EQ(o.status == 0, c.accepted) << o.err;
  for (const std::string &m : c.messages)
    EXPECT_TRUE(says(o.err, m.c_str())) << "no \"" << m << "\" in:\n" << o.err;
  for (const std::string &m : c.absent)
    EXPECT_FALSE(says(o.err, m.c_str())) << "\"" << m << "\" in:\n" << o.err;
  if (c.accepted && c.messages.empty())
    {
      EXPECT_FALSE(says(o.err, "Warning")) << o.err;
    }
  // A count that makes no model is refused before CMake looks for a
  // compiler, which a new build directory would otherwise show first.
  if (!c.accepted && c.dir == Dir::fresh)
    {
      EXPECT_FALSE(says(o.out, "compiler identification")) << o.out;
    }
}

// A count that makes no model is refused before CMake looks for a compiler:
// the refused counts are tried in new build directories, where that search
// would come first, and one of them again in the kept one. The accuracy
// warning starts where the accuracy study puts a relative error of 1 % in
// the printed solution (docs/accuracy.md) and estimates the error as
// growing as n^2 from there: (n / 1079)^2 percent to the nearest whole one,
// 100 % at 10790 elements.
// The memory warning judges the machine that configures, so a cross build,
// which runs on another, gets none; CMAKE_SYSTEM_NAME counts only in a new
// build directory.
INSTANTIATE_TEST_SUITE_P(
  Values, Configure,
  testing::Values(
    Configuring{"one", "1", false, {refusal}, Dir::fresh},
    Configuring{"zero", "0", false, {refusal}, Dir::fresh},
    Configuring{"negative", "-3", false, {refusal}, Dir::fresh},
    Configuring{"word", "four", false, {refusal}, Dir::fresh},
    Configuring{"fraction", "2.5", false, {refusal}, Dir::fresh},
    Configuring{"empty", "", false, {refusal}, Dir::fresh},
    Configuring{"plus_sign", "+4", false, {refusal}, Dir::fresh},
    Configuring{"past_int", "2147483647", false, {refusal}, Dir::fresh},
    Configuring{"past_int_with_zeros",
                "00000000000000000000000000002147483647",
                false,
                {refusal},
                Dir::fresh},
    Configuring{"one_configured_before", "1", false, {refusal}},
    Configuring{"default", nullptr, true, {}},
    Configuring{"two", "2", true, {}},
    Configuring{"last_accurate", "1079", true, {}},
    Configuring{"first_inaccurate", "1080", true, {inaccurate, "about 1 %"}},
    Configuring{"rounded_up", "1525", true, {inaccurate, "about 2 %"}},
    Configuring{"far_past_accurate", "8192", true, {inaccurate, "about 58 %"}},
    Configuring{"no_digit_left", "10790", true, {inaccurate, "about 100 %"}},
    Configuring{
      "past_no_digit_left", "10791", true, {inaccurate, "above 100 %"}},
    Configuring{
      "largest", "2147483646", true, {inaccurate, "above 100 %", too_big}},
    Configuring{"largest_cross_built",
                "2147483646",
                true,
                {inaccurate},
                Dir::fresh,
                {"-DCMAKE_SYSTEM_NAME=" SYSTEM_NAME},
                {too_big}}),
  case_name<Configuring>);

// Whether the test suite is built: by CMake's convention, where
// BUILD_TESTING is ON (its default) and GoogleTest is found. Without
// GoogleTest, the program alone is built unless the tests were asked for.
struct Testing
{
  const char *name;
  std::vector<std::string> args;
  bool accepted;
  bool tests;          // whether the build has tests for ctest to run
  const char *message; // what cmake must say, or nullptr
  // An earlier configure's arguments, if any; braced as above.
  // NOLINTNEXTLINE(readability-redundant-member-init)
  std::vector<std::string> before{};
};

void PrintTo(const Testing &t, std::ostream *os) { *os << t.name; }

class TestSuite : public RunsToolsWith<Testing>
{
};

TEST_P(TestSuite, IsBuiltWhereGoogleTestIsFoundAndAllowed)
{
  const Testing &t = GetParam();
  Outcome o;
  if (t.before.empty())
    o = configure_kept(t.args);
  else
    {
      const Outcome first = configure_kept(t.before);
      ASSERT_EQ(first.status, 0) << first.out << first.err;
      o = configure(CONFIGURED_DIR, t.args);
    }
  const std::string said = o.out + o.err;

  EXPECT_EQ(o.status == 0, t.accepted) << said;
  if (t.message != nullptr)
    {
      EXPECT_TRUE(says(said, t.message)) << "no \"" << t.message << "\" in:\n"
                                         << said;
    }
  if (!t.accepted)
    return;
  // Before the build, ctest lists each test program that is to be built
  // as one placeholder; with the tests off it lists none.
  const Outcome listed =
    run({CTEST_COMMAND}, with_args({"--test-dir", CONFIGURED_DIR, "-N"}));
  EXPECT_EQ(says(listed.out, "Total Tests: 0"), !t.tests) << listed.out;
}

const char *const no_googletest = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";

INSTANTIATE_TEST_SUITE_P(
  Switches, TestSuite,
  testing::Values(
    Testing{"default", {}, true, true, nullptr},
    Testing{"switched_off", {"-DBUILD_TESTING=OFF"}, true, false, nullptr},
    Testing{"without_googletest",
            {no_googletest},
            true,
            false,
            "fem1d: the tests are off: GoogleTest was not found"},
    Testing{"without_googletest_but_asked_for",
            {no_googletest, "-DBUILD_TESTING=ON"},
            false,
            false,
            "BUILD_TESTING is ON, but GoogleTest was not found"},
    Testing{"without_googletest_switched_off",
            {no_googletest, "-DBUILD_TESTING=OFF"},
            true,
            false,
            nullptr},
    // A build directory remembers what was asked for, and only that: the
    // default of an earlier configure is no request.
    Testing{"without_googletest_asked_for_later",
            {no_googletest, "-DBUILD_TESTING=ON"},
            false,
            false,
            "BUILD_TESTING is ON, but GoogleTest was not found",
            {no_googletest}},
    Testing{"without_googletest_again",
            {no_googletest},
            true,
            false,
            "fem1d: the tests are off: GoogleTest was not found",
            {no_googletest}},
    // A build directory whose tests are switched off lists none for ctest,
    // not those of its earlier configure.
    Testing{"switched_off_later",
            {"-DBUILD_TESTING=OFF"},
            true,
            false,
            nullptr,
            {"-DBUILD_TESTING=ON"}},
    Testing{"switched_off_stays_off",
            {},
            true,
            false,
            nullptr,
            {"-DBUILD_TESTING=OFF"}},
    Testing{"found_later",
            {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=OFF"},
            true,
            true,
            nullptr,
            {no_googletest}}),
  case_name<Testing>);

// A compile by hand, written for GCC's and Clang's command line; with
// another compiler the tests say so and skip.
class ByHand : public RunsTools
{
protected:
  void SetUp() override
  {
    RunsTools::SetUp();
    const char *const why = BY_HAND_SKIPPED; // empty where it can be done
    if (!IsSkipped() && *why != '\0')
      GTEST_SKIP() << why;
  }
};

// The same bounds, on a compile by hand: the preprocessor refuses or
// accepts the count before the compiler proper sees any of it.
struct Compiling
{
  const char *name;
  const char *elements;
  bool accepted;
};

void PrintTo(const Compiling &c, std::ostream *os) { *os << c.name; }

class Compile : public ByHand, public testing::WithParamInterface<Compiling>
{
};

TEST_P(Compile, ElementCount)
{
  const Outcome o = preprocess(GetParam().elements);
  EXPECT_EQ(o.status == 0, GetParam().accepted) << o.err;
  EXPECT_EQ(says(o.err, refusal), !GetParam().accepted) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
  Preprocessed, Compile,
  testing::Values(Compiling{"one", "1", false}, Compiling{"zero", "0", false},
                  Compiling{"negative", "-3", false},
                  Compiling{"word", "four", false},
                  Compiling{"past_int", "2147483647", false},
                  Compiling{"two", "2", true},
                  Compiling{"largest", "2147483646", true}),
  case_name<Compiling>);

class HandCompile : public ByHand
{
};

// Compiled by hand with no element count at all, main.cpp is the built-in
// model of 4 elements. The build compiles it so (BY_HAND, from
// tests/CMakeLists.txt): only C++17 and Eigen's headers, none of the
// build's flags.
TEST_F(HandCompile, WithoutAnElementCountBuildsTheBuiltInModel)
{
  const Outcome o = run({BY_HAND});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(model::system_part(o.out), native(model::system_blocks(4)));
}
