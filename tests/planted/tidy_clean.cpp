// The function of tidy_fault.cpp with nullptr: the static analysis gate
// passes it, with its compile command, which defines FEM1D_PLANTED.
#ifndef FEM1D_PLANTED
#error "no compile command for this file: FEM1D_PLANTED is not defined"
#endif

int *nothing() { return nullptr; }
