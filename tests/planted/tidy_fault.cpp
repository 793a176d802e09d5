// Planted for the static analysis gate: 0 as a null pointer, which
// modernize-use-nullptr reports as a warning and the committed .clang-tidy
// makes an error. tidy_clean.cpp is the same function with nullptr. Both
// compile only with the compile command that the suite writes for them,
// which defines FEM1D_PLANTED: clang-tidy without it stops at the #error.
#ifndef FEM1D_PLANTED
#error "no compile command for this file: FEM1D_PLANTED is not defined"
#endif

int *nothing() { return 0; }
