// The report of fem1d as a user reads it: the built programs are run and
// their output is checked against the model, never against their own output.

#include "cases.h"
#include "process.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <csignal>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

using Eigen::Index;
using Eigen::MatrixXf;

namespace
{
// A build of the program and the element count it was built for.
struct Build
{
  const char *name;
  const char *program;
  Index n;
};

void PrintTo(const Build &b, std::ostream *os) { *os << b.name; }

// The test-only builds, and fem1d itself when it was configured with an
// element count of its own.
std::vector<Build> builds()
{
  std::vector<Build> b{
    {"n2", FEM1D_2, 2},
    {"n3", FEM1D_3, 3},
    {"n4", FEM1D_4, 4},
    {"n12", FEM1D_12, 12},
  };
  if (std::none_of(b.begin(), b.end(),
                   [](const Build &x) { return x.n == FEM1D_ELEMENTS; }))
    b.push_back({"configured", FEM1D, FEM1D_ELEMENTS});
  return b;
}

// The stiffness matrix of n elements, entry by entry: the unit row that
// holds node 0, d below the diagonal, 2h and d on and above it for the
// interior nodes, and h for the last node.
MatrixXf stiffness(Index n)
{
  const float h = static_cast<float>(n);
  const float d = -h;
  MatrixXf K = MatrixXf::Zero(n + 1, n + 1);
  K(0, 0) = 1;
  for (Index r = 1; r <= n; ++r)
    K(r, r - 1) = d;
  for (Index r = 1; r <= n - 1; ++r)
    {
      K(r, r) = 2 * h;
      K(r, r + 1) = d;
    }
  K(n, n) = h;
  return K;
}

// The load vector of n elements: p / (2h) at the last node, zero elsewhere.
MatrixXf load(Index n)
{
  MatrixXf f = MatrixXf::Zero(n + 1, 1);
  f(n, 0) = 10.0F / (2.0F * static_cast<float>(n));
  return f;
}

// A labelled block as the report prints it: every entry in the stream's
// default format, right-aligned to the widest one, separated by a space.
// Written out here rather than left to Eigen, whose printing is under test.
std::string block(const std::string &label, const MatrixXf &M)
{
  auto text = [](float v) {
    std::ostringstream s;
    s << v;
    return s.str();
  };
  std::size_t width = 0;
  for (Index i = 0; i < M.rows(); ++i)
    for (Index j = 0; j < M.cols(); ++j)
      width = std::max(width, text(M(i, j)).size());

  std::ostringstream s;
  s << label << '\n';
  for (Index i = 0; i < M.rows(); ++i)
    {
      for (Index j = 0; j < M.cols(); ++j)
        s << (j == 0 ? "" : " ") << std::setw(static_cast<int>(width))
          << text(M(i, j));
      s << '\n';
    }
  return s.str();
}

const std::string solution_label = "The solution is:\n";

// The first two blocks of a report, K and f: everything before the solution.
std::string system_blocks(const std::string &report)
{
  return report.substr(0, report.find(solution_label));
}

// The entries of the solution block, as printed.
std::vector<double> solution(const std::string &report)
{
  const std::size_t label = report.find(solution_label);
  std::istringstream in(report.substr(label + solution_label.size()));
  std::vector<double> x;
  for (double v = 0; in >> v;)
    x.push_back(v);
  return x;
}

std::vector<std::string> lines(const std::string &text)
{
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}
} // namespace

// The built-in model and the two-element model, written out in full.
struct WrittenOut
{
  const char *name;
  const char *program;
  const char *blocks;
};

void PrintTo(const WrittenOut &w, std::ostream *os) { *os << w.name; }

class WrittenOutReport : public testing::TestWithParam<WrittenOut>
{
};

TEST_P(WrittenOutReport, PrintsTheSystemCharacterForCharacter)
{
  const Outcome o = run(GetParam().program);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, std::string(GetParam().blocks).size()),
            GetParam().blocks);
}

INSTANTIATE_TEST_SUITE_P(Models, WrittenOutReport,
                         testing::Values(WrittenOut{"n4", FEM1D_4,
                                                    "Here is the matrix K:\n"
                                                    " 1  0  0  0  0\n"
                                                    "-4  8 -4  0  0\n"
                                                    " 0 -4  8 -4  0\n"
                                                    " 0  0 -4  8 -4\n"
                                                    " 0  0  0 -4  4\n"
                                                    "Here is the vector f:\n"
                                                    "   0\n"
                                                    "   0\n"
                                                    "   0\n"
                                                    "   0\n"
                                                    "1.25\n"
                                                    "The solution is:\n"},
                                         WrittenOut{"n2", FEM1D_2,
                                                    "Here is the matrix K:\n"
                                                    " 1  0  0\n"
                                                    "-2  4 -2\n"
                                                    " 0 -2  2\n"
                                                    "Here is the vector f:\n"
                                                    "  0\n"
                                                    "  0\n"
                                                    "2.5\n"
                                                    "The solution is:\n"}),
                         case_name<WrittenOut>);

class Report : public testing::TestWithParam<Build>
{
};

TEST_P(Report, PrintsTheAssembledSystem)
{
  const Index n = GetParam().n;
  const Outcome o = run(GetParam().program);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(system_blocks(o.out), block("Here is the matrix K:", stiffness(n))
                                    + block("Here is the vector f:", load(n)));
}

TEST_P(Report, HasThreeBlocksOfOneLinePerNodeAndNothingElse)
{
  const std::size_t nodes = static_cast<std::size_t>(GetParam().n) + 1;
  const Outcome o = run(GetParam().program);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  ASSERT_FALSE(o.out.empty());
  EXPECT_EQ(o.out.back(), '\n');

  const std::vector<std::string> all = lines(o.out);
  ASSERT_EQ(all.size(), 3 * (nodes + 1));
  EXPECT_EQ(all[0], "Here is the matrix K:");
  EXPECT_EQ(all[nodes + 1], "Here is the vector f:");
  EXPECT_EQ(all[2 * (nodes + 1)], "The solution is:");
  // The solution block is right-aligned like the others.
  for (std::size_t r = 2 * (nodes + 1) + 1; r < all.size(); ++r)
    EXPECT_EQ(all[r].size(), all.back().size()) << "line " << r + 1;
}

// The exact solution is x(r) = r p / (2 h^2). A backward-stable solve in
// single precision meets it to within a small multiple of cond(K) times the
// unit roundoff, relative to the size of x; printing to six significant
// digits adds at most 5e-7 relative.
TEST_P(Report, SolvesForTheExactSolution)
{
  const Index n = GetParam().n;
  const Outcome o = run(GetParam().program);
  ASSERT_EQ(o.status, 0) << o.err;

  const Eigen::VectorXd s =
    stiffness(n).cast<double>().jacobiSvd().singularValues();
  const double cond = s(0) / s(n);

  const double h = static_cast<double>(n);
  const double p = 10;
  const double x_max = h * p / (2 * h * h);
  const double tolerance =
    10 * (h + 1) * cond * (FLT_EPSILON / 2) * x_max + 5e-7 * x_max;

  const std::vector<double> x = solution(o.out);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(n + 1));
  for (std::size_t r = 0; r < x.size(); ++r)
    EXPECT_NEAR(x[r], static_cast<double>(r) * p / (2 * h * h), tolerance)
      << "x(" << r << ")";
}

INSTANTIATE_TEST_SUITE_P(Builds, Report, testing::ValuesIn(builds()),
                         case_name<Build>);

// Nothing from outside the program reaches the report: not its arguments,
// not the environment (the locale included), not standard input.
struct Surroundings
{
  const char *name;
  Invocation how;
};

void PrintTo(const Surroundings &s, std::ostream *os) { *os << s.name; }

class Isolation : public testing::TestWithParam<Surroundings>
{
};

TEST_P(Isolation, LeavesTheReportUnchanged)
{
  const Outcome plain = run(FEM1D);
  const Outcome o = run(FEM1D, GetParam().how);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, plain.out);
}

INSTANTIATE_TEST_SUITE_P(
  Inputs, Isolation,
  testing::Values(
    Surroundings{"help_option", with_args({"--help"})},
    Surroundings{"element_count_argument", with_args({"-n", "8"})},
    Surroundings{"many_arguments", with_args({"8", "16", "K", "f", "x", ""})},
    Surroundings{"german_locale",
                 with_env({"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"})},
    Surroundings{"element_count_variable", with_env({"FEM1D_ELEMENTS=8"})},
    Surroundings{"standard_input", with_input("8\n1.5\nquit\n")}),
  case_name<Surroundings>);

// A report that cannot be written must not pass for a success.
struct WriteFault
{
  const char *name;
  Invocation how;
  int status;          // expected exit status, -1 for a signal
  int signal;          // expected signal, or 0
  const char *message; // expected standard error
};

void PrintTo(const WriteFault &w, std::ostream *os) { *os << w.name; }

class WriteError : public testing::TestWithParam<WriteFault>
{
};

TEST_P(WriteError, IsReportedAndFailsTheRun)
{
  const WriteFault &w = GetParam();
  const Outcome o = run(FEM1D, w.how);
  EXPECT_EQ(o.status, w.status);
  EXPECT_EQ(o.signal, w.signal);
  EXPECT_EQ(o.err, w.message);
}

INSTANTIATE_TEST_SUITE_P(
  Outputs, WriteError,
  testing::Values(WriteFault{"full_disk", with_output(Output::full), 1, 0,
                             "fem1d: write error: No space left on device\n"},
                  WriteFault{"closed_output", with_output(Output::closed), 1, 0,
                             "fem1d: write error: Bad file descriptor\n"},
                  WriteFault{"closed_pipe", with_output(Output::broken_pipe),
                             -1, SIGPIPE, ""},
                  WriteFault{"closed_pipe_with_sigpipe_ignored",
                             with_output(Output::broken_pipe, true), 1, 0,
                             "fem1d: write error: Broken pipe\n"}),
  case_name<WriteFault>);
