// The report of fem1d as a user reads it: the built programs are run and
// their output is checked against the model; the cases of its surroundings
// compare a run with the program's own plain run, which the other cases
// check against the model.

#include "cases.h"
#include "model.h"
#include "process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <ostream>
#include <string>
#include <vector>

using Eigen::Index;

namespace
{
const Command fem1d = target(FEM1D);

#ifdef SIGPIPE
const int sigpipe = SIGPIPE;
#else
const int sigpipe = 13; // Windows has none; the cases that need it are skipped
#endif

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

// The lines of a text, each without the platform's line end. A stray "\r"
// stays part of its line.
std::vector<std::string> lines(const std::string &text)
{
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(eol, start)) != std::string::npos;
       start = end + eol.size())
    result.push_back(text.substr(start, end - start));
  if (start < text.size())
    result.push_back(text.substr(start));
  return result;
}

// Whether this process's C library knows the locale and writes a decimal
// comma in it.
bool c_library_writes_comma(const char *name)
{
  const bool comma = std::setlocale(LC_NUMERIC, name) != nullptr
                     && *std::localeconv()->decimal_point == ',';
  std::setlocale(LC_NUMERIC, "C");
  return comma;
}

// Why the locale with a comma for the decimal point cannot be tried here, or
// "" when it can.
std::string without_comma_locale(const char *name)
{
#ifdef _WIN32
  return c_library_writes_comma(name)
           ? ""
           : "the Windows C runtime does not know this locale";
#else
  const std::string gates = "; ./test.sh --all checks this case in its "
                            "dynamically linked gates (the clang and "
                            "sanitize presets)";
  if (!c_library_writes_comma(name))
    return "not installed" + gates
           + ", and on Debian and Ubuntu makes this locale for them, as root "
             "or through sudo";
  // Asked of a program linked as fem1d is, not of this test.
  const Outcome probe =
    run(target(LOCALE_PROBE),
        with_env({std::string("LC_ALL=") + name, std::string("LANG=") + name}));
  if (probe.status == 0 && probe.out == "1,5\n")
    return "";
  if (probe.status == 0 && probe.out == "1.5\n")
    return "installed, but a program linked the way fem1d is still writes a "
           "decimal point in it, as std::locale(\"\") does where glibc and "
           "libstdc++ are linked statically"
           + gates;
  return "installed, but a program linked the way fem1d is cannot take it: "
         "tests/locale_probe.cpp exited with status "
         + std::to_string(probe.status) + gates;
#endif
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
  const std::string blocks = native(GetParam().blocks);
  const Outcome o = run(target(GetParam().program));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out.substr(0, blocks.size()), blocks);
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
  const Outcome o = run(target(GetParam().program));
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(model::system_part(o.out),
            native(model::system_blocks(GetParam().n)));
}

TEST_P(Report, HasThreeBlocksOfOneLinePerNodeAndNothingElse)
{
  const std::size_t nodes = static_cast<std::size_t>(GetParam().n) + 1;
  const Outcome o = run(target(GetParam().program));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  ASSERT_GE(o.out.size(), eol.size());
  EXPECT_EQ(o.out.substr(o.out.size() - eol.size()), eol);

  const std::vector<std::string> all = lines(o.out);
  ASSERT_EQ(all.size(), 3 * (nodes + 1));
  EXPECT_EQ(all[0], "Here is the matrix K:");
  EXPECT_EQ(all[nodes + 1], "Here is the vector f:");
  EXPECT_EQ(all[2 * (nodes + 1)], "The solution is:");
  // The solution block is right-aligned like the others.
  const std::size_t first_x = (2 * (nodes + 1)) + 1;
  for (std::size_t r = first_x; r < all.size(); ++r)
    EXPECT_EQ(all[r].size(), all.back().size()) << "line " << r + 1;
}

// The exact solution is x(r) = r p / (2 h^2); the printed one meets it
// within the rounding of a single-precision solve.
TEST_P(Report, SolvesForTheExactSolution)
{
  const Index n = GetParam().n;
  const Outcome o = run(target(GetParam().program));
  ASSERT_EQ(o.status, 0) << o.err;

  const double tolerance = model::tolerance(n);
  const Eigen::VectorXd exact = model::exact(n);
  const std::vector<double> x = model::solution(o.out);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(n + 1));
  for (Index r = 0; r <= n; ++r)
    EXPECT_NEAR(x[static_cast<std::size_t>(r)], exact(r), tolerance)
      << "x(" << r << ")";
}

INSTANTIATE_TEST_SUITE_P(Builds, Report, testing::ValuesIn(builds()),
                         case_name<Build>);

// German writes numbers with a decimal comma; this is its name for the C
// library of the platform.
#ifdef _WIN32
const char *const german = "German_Germany.1252";
#else
const char *const german = "de_DE.UTF-8";
#endif

// Nothing from outside the program reaches the report: not its arguments,
// not the environment (the locale included), not standard input.
struct Surroundings
{
  const char *name;
  Invocation how;
  const char *locale = nullptr; // a comma-decimal locale that the case needs
};

void PrintTo(const Surroundings &s, std::ostream *os) { *os << s.name; }

class Isolation : public testing::TestWithParam<Surroundings>
{
};

TEST_P(Isolation, LeavesTheReportUnchanged)
{
  const char *locale = GetParam().locale;
  // Without the locale, a program that printed numbers in the user's
  // locale would pass unseen.
  if (locale != nullptr)
    if (const std::string why = without_comma_locale(locale); !why.empty())
      GTEST_SKIP() << locale << ": " << why;

  const Outcome plain = run(fem1d, with_env({"LC_ALL=C", "LANG=C"}));
  const Outcome o = run(fem1d, GetParam().how);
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
                 with_env({std::string("LC_ALL=") + german,
                           std::string("LANG=") + german}),
                 german},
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

// The Windows C runtime knows no error number for a write to a pipe whose
// reader is gone (ERROR_NO_DATA) and reports it as EINVAL.
#ifdef _WIN32
const char *const closed_pipe_message =
  "fem1d: write error: Invalid argument\n";
#else
const char *const closed_pipe_message = "fem1d: write error: Broken pipe\n";
#endif

class WriteError : public testing::TestWithParam<WriteFault>
{
};

TEST_P(WriteError, IsReportedAndFailsTheRun)
{
  const WriteFault &w = GetParam();
  if (const char *why = unavailable(w.how))
    GTEST_SKIP() << why;
  const Outcome o = run(fem1d, w.how);
  EXPECT_EQ(o.status, w.status);
  EXPECT_EQ(o.signal, w.signal);
  EXPECT_EQ(o.err, native(w.message));
}

INSTANTIATE_TEST_SUITE_P(
  Outputs, WriteError,
  testing::Values(WriteFault{"full_disk", with_output(Output::full), 1, 0,
                             "fem1d: write error: No space left on device\n"},
                  WriteFault{"closed_output", with_output(Output::closed), 1, 0,
                             "fem1d: write error: Bad file descriptor\n"},
                  WriteFault{"closed_pipe", with_output(Output::broken_pipe),
                             -1, sigpipe, ""},
                  WriteFault{"closed_pipe_with_sigpipe_ignored",
                             with_output(Output::broken_pipe, true), 1, 0,
                             closed_pipe_message}),
  case_name<WriteFault>);

// check_report, which judges the reports that the suite cannot run, on the
// reports of the test-only builds and on its element count.
struct Checking
{
  const char *name;
  std::vector<std::string> args;
  const char *report_of; // the program whose report it reads, or nullptr
  int status;
  const char *message; // how standard error starts
};

void PrintTo(const Checking &c, std::ostream *os) { *os << c.name; }

class CheckReport : public testing::TestWithParam<Checking>
{
};

TEST_P(CheckReport, JudgesTheReportOrGivesItsUsage)
{
  const Checking &c = GetParam();
  Invocation how = with_args(c.args);
  if (c.report_of != nullptr)
    how.input = run(target(c.report_of)).out;
  const Outcome o = run(target(CHECK_REPORT), how);
  EXPECT_EQ(o.status, c.status) << o.err;
  // What follows the verdict on a wrong report quotes the report.
  const std::string message = native(c.message);
  EXPECT_EQ(c.status == 1 ? o.err.substr(0, message.size()) : o.err, message);
}

const char *const usage = "usage: check_report <elements> < report\n";

INSTANTIATE_TEST_SUITE_P(
  Counts, CheckReport,
  testing::Values(Checking{"right_report", {"4"}, FEM1D_4, 0, ""},
                  Checking{"fewest_elements", {"2"}, FEM1D_2, 0, ""},
                  Checking{"other_count",
                           {"3"},
                           FEM1D_4,
                           1,
                           "check_report: the K and f blocks differ"},
                  Checking{"no_count", {}, nullptr, 2, usage},
                  Checking{"two_counts", {"4", "4"}, nullptr, 2, usage},
                  Checking{"trailing_letter", {"4x"}, nullptr, 2, usage},
                  Checking{"word", {"x"}, nullptr, 2, usage},
                  Checking{"empty", {""}, nullptr, 2, usage},
                  Checking{"negative", {"-4"}, nullptr, 2, usage},
                  Checking{"one", {"1"}, nullptr, 2, usage},
                  Checking{"past_int", {"2147483647"}, nullptr, 2, usage},
                  Checking{
                    "past_long", {"99999999999999999999"}, nullptr, 2, usage}),
  case_name<Checking>);
