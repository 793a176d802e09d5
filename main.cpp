// fem1d: the linear system of a one-dimensional model, assembled and solved.
//
// A segment of length L is cut into n equal elements with n + 1 nodes,
// numbered 0 to n. The value at node 0 is held at zero and a load p acts at
// the last node. The program assembles the stiffness matrix K and the load
// vector f in single precision, prints both, solves K x = f with a
// column-pivoting Householder QR decomposition and prints x.
//
// For the built-in model (n = 4, p = 10) the exact solution grows linearly
// from the held node to the loaded one:
//
//   x(r) = r p / (2 h^2),   x = (0, 0.3125, 0.625, 0.9375, 1.25).

// The element count is fixed when the program is built (CMake cache variable
// FEM1D_ELEMENTS). The model needs a first and a last element, and n + 1 must
// still fit in an int.
#ifndef FEM1D_ELEMENTS
#define FEM1D_ELEMENTS 4
#endif
#if !(FEM1D_ELEMENTS >= 2 && FEM1D_ELEMENTS <= 2147483646)
#error "FEM1D_ELEMENTS must be a whole number from 2 to 2147483646"
#endif

#include <Eigen/Dense>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <system_error>

using Eigen::MatrixXf;
using Eigen::VectorXf;

// Length of the segment. Every value below is written for the unit segment,
// where h = n is the reciprocal of the element length L / n.
const int L = 1;
static_assert(L == 1, "the assembly is written for a segment of unit length");

// Number of elements.
int n = FEM1D_ELEMENTS;

// Writes one block of the report: its label, the matrix in Eigen's default
// format and the newline that ends the block, then flushes it to the console.
// Returns 0 when the block went out, otherwise the errno of the failed write.
template <typename Block>
int report(const char *label, const Block &b)
{
  std::cout << label << b << '\n' << std::flush;
  if (std::cout)
    return 0;
  return errno != 0 ? errno : EIO;
}

int main()
{
  // Assembly. h is the stiffness of one element, d the coupling between
  // neighbouring nodes and p the load at the last node.
  const float h = static_cast<float>(n);
  const float d = 0 - h;
  const int p = 10;

  MatrixXf K = MatrixXf::Zero(n + 1, n + 1);
  VectorXf f = VectorXf::Zero(n + 1);

  // Row 0 is the unit row: together with f(0) = 0 it pins node 0 to zero.
  // Column 0 keeps its coupling below the diagonal, so K is not symmetric.
  K(0, 0) = 1;
  for (int i = 1; i <= n; ++i)
    K(0, i) = 0;

  // Each interior node couples to its two neighbours: 2h on the diagonal
  // (one h from each adjacent element) and d beside it.
  for (int i = 1; i <= n - 1; ++i)
    for (int j = 0; j <= n - 1; ++j)
      {
        if (i == j)
          {
            K(i, i) = 2 * h;
            K(i, i - 1) = d;
            K(i, i + 1) = d;
            K(i + 1, i) = d;
          }
        if (std::abs(i - j) > 1)
          K(i, j) = 0;
      }

  // The last node belongs to a single element, so its diagonal is h, half
  // the interior value.
  K(n, n) = h;

  // The only load sits at the last node: f(n) = p / (2h), 1.25 for n = 4.
  for (int k = 0; k <= n - 1; ++k)
    f(k) = 0;
  f(n) = static_cast<float>(p) / (2 * h);

  // The report: K and f go out before the solve begins.
  int error = report("Here is the matrix K:\n", K);
  if (error == 0)
    error = report("Here is the vector f:\n", f);

  // The decomposition lives only for the solve.
  const VectorXf x = K.colPivHouseholderQr().solve(f);

  if (error == 0)
    error = report("The solution is:\n", x);

  // The report is the program's only product: one that could not be written
  // out completely (a full disk, a closed descriptor) is not a success.
  if (error != 0)
    {
      std::cerr << "fem1d: write error: "
                << std::generic_category().message(error) << '\n';
      return 1;
    }
  return 0;
}
