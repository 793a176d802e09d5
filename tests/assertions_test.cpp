// fem1d relies on Eigen's run-time checks in every build type, Release
// included. This file is compiled with the program's own settings: if the
// build let NDEBUG through, the misuses below would run on silently.

#include "cases.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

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
  const char *message; // what Eigen's assertion says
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

class EigenChecks : public testing::TestWithParam<Misuse>
{
};

TEST_P(EigenChecks, StopTheProgram)
{
  EXPECT_DEATH(GetParam().act(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
  Misuses, EigenChecks,
  testing::Values(
    Misuse{"matrix_row", matrix_entry_past_the_last_row, "row < rows\\(\\)"},
    Misuse{"matrix_column", matrix_entry_past_the_last_column,
           "col < cols\\(\\)"},
    Misuse{"vector_index", vector_entry_past_the_end, "index < size\\(\\)"},
    Misuse{"solve_size", right_hand_side_of_the_wrong_length,
           "invalid number of rows of the right hand side"}),
  case_name<Misuse>);
