// The runner that starts the programs under test hands each argument over
// intact, however it must be quoted on the way: on Windows a command line
// is one string that the child's C runtime splits again.

#include "cases.h"
#include "process.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
struct Argument
{
  const char *name;
  const char *text;
};

void PrintTo(const Argument &a, std::ostream *os) { *os << a.name; }
} // namespace

class Runner : public testing::TestWithParam<Argument>
{
};

// This test program started again, with the argument in a filter that
// matches no test: GoogleTest echoes the filter as it arrived.
TEST_P(Runner, HandsTheArgumentOverIntact)
{
  const std::string filter = std::string("none:") + GetParam().text;
  const Outcome o =
    run(target(PROCESS_TEST), with_args({"--gtest_filter=" + filter}));
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find(native("Google Test filter = " + filter + "\n")),
            std::string::npos)
    << o.out;
}

INSTANTIATE_TEST_SUITE_P(
  Arguments, Runner,
  testing::Values(Argument{"plain", "word"}, Argument{"spaces", "two  words "},
                  Argument{"quotes", "say \"hi\""},
                  Argument{"backslashes", "C:\\dir\\file"},
                  Argument{"backslash_before_quote", "a\\\"b"},
                  Argument{"trailing_backslashes", "dir\\\\"},
                  Argument{"tab", "a\tb"}),
  case_name<Argument>);
