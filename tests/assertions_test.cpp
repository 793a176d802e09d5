// fem1d relies on Eigen's run-time checks in every build type, Release
// included. This file is compiled with the program's own settings: if the
// build let NDEBUG through, the misuses below would run on silently.

#include "cases.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

using Eigen::MatrixXf;
using Eigen::VectorXf;

namespace
{
// Indices the optimiser cannot see through.
volatile Eigen::Index outside = 5;
volatile Eigen::Index three = 3;

struct Misuse
{
  const char *name;
  void (*act)();
  // What Eigen's assertion says, as one regular expression with one
  // alternative for each wording that the supported Eigen versions use.
  const char *message;
};

void PrintTo(const Misuse &m, std::ostream *os) { *os << m.name; }

void matrix_entry_past_the_last_row()
{
  MatrixXf K = MatrixXf::Zero(5, 5);
  K(outside, 0) = 1;
}

void matrix_entry_past_the_last_column()
{
  MatrixXf K = MatrixXf::Zero(5, 5);
  K(0, outside) = 1;
}

void vector_entry_past_the_end()
{
  VectorXf f = VectorXf::Zero(5);
  f(outside) = 1;
}

void right_hand_side_of_the_wrong_length()
{
  const MatrixXf K = MatrixXf::Identity(5, 5);
  const VectorXf f = VectorXf::Ones(three);
  const VectorXf x = K.colPivHouseholderQr().solve(f);
  EXPECT_EQ(x.size(), 5);
}
} // namespace

// Whether a dying program's standard error matches a regular expression.
// GoogleTest's own regular expressions have no alternatives on Windows, so
// the standard library's (ECMAScript) are used, alike on every platform.
class Says : public testing::MatcherInterface<const std::string &>
{
public:
  explicit Says(const char *pattern) : pattern_(pattern), regex_(pattern) {}

  bool
  MatchAndExplain(const std::string &err,
                  testing::MatchResultListener * /*listener*/) const override
  {
    return std::regex_search(err, regex_);
  }

  void DescribeTo(std::ostream *os) const override
  {
    *os << "says " << pattern_;
  }

private:
  std::string pattern_;
  std::regex regex_;
};

class EigenChecks : public testing::TestWithParam<Misuse>
{
};

TEST_P(EigenChecks, StopTheProgram)
{
  EXPECT_DEATH(GetParam().act(), testing::Matcher<const std::string &>(
                                   new Says(GetParam().message)));
}

INSTANTIATE_TEST_SUITE_P(
  Misuses, EigenChecks,
  testing::Values(
    Misuse{"matrix_row", matrix_entry_past_the_last_row, "row < rows\\(\\)"},
    Misuse{"matrix_column", matrix_entry_past_the_last_column,
           "col < cols\\(\\)"},
    Misuse{"vector_index", vector_entry_past_the_end, "index < size\\(\\)"},
    // Eigen 3.3 checks the row count of the right-hand side itself; from
    // 3.4 on, every solver's solve() checks it with a message.
    Misuse{"solve_size", right_hand_side_of_the_wrong_length,
           "invalid number of rows of the right hand side"
           "|rhs\\.rows\\(\\) == rows\\(\\)"}),
  case_name<Misuse>);
