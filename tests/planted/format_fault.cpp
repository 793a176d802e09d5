// Planted for the formatting gate: the product is written without the
// spaces around its operator that the committed .clang-format puts there.
// format_clean.cpp is the same function as clang-format writes it.
int twice(int x) { return 2*x; }
