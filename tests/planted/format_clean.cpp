// The function of format_fault.cpp as the committed .clang-format lays it
// out: the formatting gate passes it.
int twice(int x) { return 2 * x; }
