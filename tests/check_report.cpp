// check_report <n>: checks a report of fem1d for n elements, read from
// standard input, as the test suite does: the K and f blocks character for
// character, the solution within the tolerance of a single-precision solve.
// Line ends may be "\n" or the "\r\n" of Windows. Meant for a program that
// was built for, and run on, another platform than the suite's.
//
// Exits 0 when the report is right; otherwise says what is wrong on
// standard error and exits 1. An element count that is missing, or is not a
// whole number from 2 to 2147483646 (the counts that fem1d builds for), gets
// its usage line and exit status 2.

#include "model.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace
{
// The element count that an argument gives, or 0 where it gives none: only
// digits, and a count that fem1d builds for.
Eigen::Index element_count(const char *arg)
{
  const char *end = arg + std::strlen(arg);
  unsigned long long n = 0; // no sign is taken
  const auto [rest, error] = std::from_chars(arg, end, n);
  return error == std::errc() && rest == end && n >= 2 && n <= 2147483646
           ? static_cast<Eigen::Index>(n)
           : 0;
}
} // namespace

int main(int argc, char **argv)
{
  const Eigen::Index n = argc == 2 ? element_count(argv[1]) : 0;
  if (n == 0)
    {
      std::cerr << "usage: check_report <elements> < report\n";
      return 2;
    }

  std::string report;
  for (std::istreambuf_iterator<char> c(std::cin), end; c != end; ++c)
    if (*c != '\r')
      report += *c;

  const std::string expected = model::system_blocks(n);
  if (model::system_part(report) != expected)
    {
      std::cerr << "check_report: the K and f blocks differ; expected:\n"
                << expected << "got:\n"
                << report;
      return 1;
    }

  const std::vector<double> x = model::solution(report);
  if (x.size() != static_cast<std::size_t>(n + 1) || report.back() != '\n')
    {
      std::cerr << "check_report: the solution block is not " << n + 1
                << " lines:\n"
                << report;
      return 1;
    }
  const double tolerance = model::tolerance(n);
  int wrong = 0;
  const Eigen::VectorXd exact = model::exact(n);
  for (Eigen::Index r = 0; r <= n; ++r)
    {
      const double printed = x[static_cast<std::size_t>(r)];
      if (!(std::abs(printed - exact(r)) <= tolerance))
        {
          std::cerr << "check_report: x(" << r << ") = " << printed
                    << ", exact " << exact(r) << ", tolerance " << tolerance
                    << '\n';
          ++wrong;
        }
    }
  return wrong == 0 ? 0 : 1;
}
