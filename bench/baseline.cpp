// The floor under fem1d's run time: a program that writes the same 18-line
// report, block by block and flushed like fem1d's, but assembles and solves
// nothing. It is built with fem1d's compiler, flags and linkage, so the
// difference between the two is the cost of the model itself.

#include <iostream>

int main()
{
  std::cout << "Here is the matrix K:\n"
               " 1  0  0  0  0\n"
               "-4  8 -4  0  0\n"
               " 0 -4  8 -4  0\n"
               " 0  0 -4  8 -4\n"
               " 0  0  0 -4  4\n"
            << std::flush;
  std::cout << "Here is the vector f:\n"
               "   0\n"
               "   0\n"
               "   0\n"
               "   0\n"
               "1.25\n"
            << std::flush;
  std::cout << "The solution is:\n"
               "-2.40675e-07\n"
               "      0.3125\n"
               "    0.624999\n"
               "    0.937499\n"
               "        1.25\n"
            << std::flush;
  return 0;
}
