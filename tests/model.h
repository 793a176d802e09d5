// The model that fem1d solves, written out independently of the program, and
// the report it must print. Shared by the test suite and by check_report,
// which checks a report that a program built elsewhere printed.
#pragma once

#include <Eigen/Dense>

#include <algorithm>
#include <cfloat>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

namespace model
{
using Eigen::Index;
using Eigen::MatrixXf;

const double p = 10;

// The stiffness matrix of n elements, entry by entry: the unit row that
// holds node 0, d below the diagonal, 2h and d on and above it for the
// interior nodes, and h for the last node.
inline MatrixXf stiffness(Index n)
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
inline MatrixXf load(Index n)
{
  MatrixXf f = MatrixXf::Zero(n + 1, 1);
  f(n, 0) = static_cast<float>(p) / (2.0F * static_cast<float>(n));
  return f;
}

// The exact solution of n elements: x(r) = r p / (2 h^2) at node r.
inline Eigen::VectorXd exact(Index n)
{
  const double h = static_cast<double>(n);
  return Eigen::VectorXd::LinSpaced(n + 1, 0, static_cast<double>(n))
         * (p / (2 * h * h));
}

// How far a printed solution entry may lie from the exact one. A
// backward-stable solve in single precision meets it to within a small
// multiple of cond(K) times the unit roundoff, relative to the size of x;
// printing to six significant digits adds at most 5e-6 relative.
inline double tolerance(Index n)
{
  const Eigen::VectorXd s =
    stiffness(n).cast<double>().jacobiSvd().singularValues();
  const double cond = s(0) / s(n);
  const double x_max = exact(n)(n);
  const double solve = 10 * static_cast<double>(n + 1) * cond * FLT_EPSILON / 2;
  const double printing = 5e-6;
  return (solve + printing) * x_max;
}

// A labelled block as the report prints it: every entry in the stream's
// default format, right-aligned to the widest one, separated by a space.
// Written out here rather than left to Eigen, whose printing is under test.
inline std::string block(const std::string &label, const MatrixXf &M)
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

// The first two blocks that fem1d prints for n elements.
inline std::string system_blocks(Index n)
{
  return block("Here is the matrix K:", stiffness(n))
         + block("Here is the vector f:", load(n));
}

// The label of the solution block, without its line end, which differs
// between platforms.
const std::string solution_label = "The solution is:";

// The first two blocks of a report, K and f: everything before the solution.
inline std::string system_part(const std::string &report)
{
  return report.substr(0, report.find(solution_label));
}

// The entries of the solution block, as printed.
inline std::vector<double> solution(const std::string &report)
{
  const std::size_t label = report.find(solution_label);
  if (label == std::string::npos)
    return {};
  std::istringstream in(report.substr(label + solution_label.size()));
  std::vector<double> x;
  for (double v = 0; in >> v;)
    x.push_back(v);
  return x;
}
} // namespace model
