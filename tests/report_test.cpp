// The report of fem1d as a user reads it: the built programs are run and
// their output is checked against the model, never against their own output.

#include "process.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// A build of the program and the element count it was built for.
struct Build
{
  const char *name;
  const char *program;
  int n;
};

void PrintTo(const Build &b, std::ostream *os)
{
  *os << b.name;
}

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

std::string build_name(const testing::TestParamInfo<Build> &info)
{
  return info.param.name;
}

using Rows = std::vector<std::vector<float>>;

// The stiffness matrix of n elements, entry by entry: the unit row that
// holds node 0, d below the diagonal, 2h and d on and above it for the
// interior nodes, and h for the last node.
Rows stiffness(int n)
{
  const float h = static_cast<float>(n);
  const float d = -h;
  Rows K(n + 1, std::vector<float>(n + 1, 0.0F));
  K[0][0] = 1;
  for (int r = 1; r <= n; ++r)
    K[r][r - 1] = d;
  for (int r = 1; r <= n - 1; ++r)
    {
      K[r][r] = 2 * h;
      K[r][r + 1] = d;
    }
  K[n][n] = h;
  return K;
}

// The load vector of n elements: p / (2h) at the last node, zero elsewhere.
Rows load(int n)
{
  Rows f(n + 1, std::vector<float>{0.0F});
  f[n][0] = 10.0F / (2.0F * static_cast<float>(n));
  return f;
}

// A labelled block as the report prints it: every entry in the stream's
// default format, right-aligned to the widest one, separated by a space.
std::string block(const std::string &label, const Rows &rows)
{
  auto text = [](float v) {
    std::ostringstream s;
    s << v;
    return s.str();
  };
  std::size_t width = 0;
  for (const auto &row : rows)
    for (float v : row)
      width = std::max(width, text(v).size());

  std::ostringstream s;
  s << label << '\n';
  for (const auto &row : rows)
    {
      for (std::size_t j = 0; j < row.size(); ++j)
        s << (j == 0 ? "" : " ") << std::setw(static_cast<int>(width))
          << text(row[j]);
      s << '\n';
    }
  return s.str();
}

std::vector<std::string> lines(const std::string &text)
{
  std::vector<std::string> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    result.push_back(line);
  return result;
}

// The first two blocks of a report: K and f.
std::string system_blocks(const std::string &report, int n)
{
  std::string blocks;
  const std::vector<std::string> all = lines(report);
  for (int i = 0; i < 2 * (n + 2) && i < static_cast<int>(all.size()); ++i)
    blocks += all[i] + '\n';
  return blocks;
}

// The entries of the solution block, as printed.
std::vector<double> solution(const std::string &report, int n)
{
  std::vector<double> x;
  const std::vector<std::string> all = lines(report);
  for (std::size_t i = 2 * (n + 2) + 1; i < all.size(); ++i)
    x.push_back(std::strtod(all[i].c_str(), nullptr));
  return x;
}
} // namespace

// The built-in model and the two-element model, written out in full.
struct WrittenOut
{
  const char *name;
  const char *program;
  const char *blocks;
};

void PrintTo(const WrittenOut &w, std::ostream *os)
{
  *os << w.name;
}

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

INSTANTIATE_TEST_SUITE_P(
  Models, WrittenOutReport,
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
  [](const testing::TestParamInfo<WrittenOut> &info) {
    return std::string(info.param.name);
  });

class Report : public testing::TestWithParam<Build>
{
};

TEST_P(Report, PrintsTheAssembledSystem)
{
  const int n = GetParam().n;
  const Outcome o = run(GetParam().program);
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(system_blocks(o.out, n),
            block("Here is the matrix K:", stiffness(n))
              + block("Here is the vector f:", load(n)));
}

TEST_P(Report, HasThreeBlocksOfOneLinePerNodeAndNothingElse)
{
  const int n = GetParam().n;
  const Outcome o = run(GetParam().program);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  ASSERT_FALSE(o.out.empty());
  EXPECT_EQ(o.out.back(), '\n');

  const std::vector<std::string> all = lines(o.out);
  ASSERT_EQ(all.size(), 3U * static_cast<std::size_t>(n + 2));
  EXPECT_EQ(all[0], "Here is the matrix K:");
  EXPECT_EQ(all[n + 2], "Here is the vector f:");
  EXPECT_EQ(all[2 * (n + 2)], "The solution is:");
  // The solution block is right-aligned like the others.
  for (int r = 1; r <= n + 1; ++r)
    EXPECT_EQ(all[2 * (n + 2) + r].size(), all[2 * (n + 2) + 1].size())
      << "line " << r << " of the solution block";
}

// The exact solution is x(r) = r p / (2 h^2). A backward-stable solve in
// single precision meets it to within a small multiple of cond(K) times the
// unit roundoff, relative to the size of x; printing to six significant
// digits adds at most 5e-7 relative.
TEST_P(Report, SolvesForTheExactSolution)
{
  const int n = GetParam().n;
  const Outcome o = run(GetParam().program);
  ASSERT_EQ(o.status, 0) << o.err;

  Eigen::MatrixXd K(n + 1, n + 1);
  const Rows rows = stiffness(n);
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      K(i, j) = rows[i][j];
  const Eigen::VectorXd s = K.jacobiSvd().singularValues();
  const double cond = s(0) / s(n);

  const double h = n;
  const double x_max = n * 10 / (2 * h * h);
  const double tolerance = 10 * (n + 1) * cond * (FLT_EPSILON / 2) * x_max
                           + 5e-7 * x_max;

  const std::vector<double> x = solution(o.out, n);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(n + 1));
  for (int r = 0; r <= n; ++r)
    EXPECT_NEAR(x[r], r * 10 / (2 * h * h), tolerance) << "x(" << r << ")";
}

INSTANTIATE_TEST_SUITE_P(Builds, Report, testing::ValuesIn(builds()), build_name);

// Nothing from outside the program reaches the report: not its arguments,
// not the environment (the locale included), not standard input.
struct Surroundings
{
  const char *name;
  Invocation how;
};

void PrintTo(const Surroundings &s, std::ostream *os)
{
  *os << s.name;
}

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
    Surroundings{"help_option", {{"--help"}}},
    Surroundings{"element_count_argument", {{"-n", "8"}}},
    Surroundings{"many_arguments", {{"8", "16", "K", "f", "x", ""}}},
    Surroundings{"german_locale", {{}, {"LC_ALL=de_DE.UTF-8", "LANG=de_DE.UTF-8"}}},
    Surroundings{"element_count_variable", {{}, {"FEM1D_ELEMENTS=8"}}},
    Surroundings{"standard_input", {{}, {}, "8\n1.5\nquit\n"}}),
  [](const testing::TestParamInfo<Surroundings> &info) {
    return std::string(info.param.name);
  });

// A report that cannot be written must not pass for a success.
struct WriteFault
{
  const char *name;
  Invocation how;
  int status;          // expected exit status, -1 for a signal
  int signal;          // expected signal, or 0
  const char *message; // expected standard error
};

void PrintTo(const WriteFault &w, std::ostream *os)
{
  *os << w.name;
}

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
  testing::Values(
    WriteFault{"full_disk", {{}, {}, "", Output::full}, 1, 0,
               "fem1d: write error: No space left on device\n"},
    WriteFault{"closed_output", {{}, {}, "", Output::closed}, 1, 0,
               "fem1d: write error: Bad file descriptor\n"},
    WriteFault{"closed_pipe", {{}, {}, "", Output::broken_pipe}, -1, SIGPIPE,
               ""},
    WriteFault{"closed_pipe_with_sigpipe_ignored",
               {{}, {}, "", Output::broken_pipe, true}, 1, 0,
               "fem1d: write error: Broken pipe\n"}),
  [](const testing::TestParamInfo<WriteFault> &info) {
    return std::string(info.param.name);
  });
