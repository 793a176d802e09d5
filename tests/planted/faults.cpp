// Planted for the gates that watch a running program (memcheck, the
// sanitizers): a run makes the fault that its argument names, and no other.
// "leak" drops a heap block without freeing it, "read" reads one element
// past a heap block's end, "overflow" takes a signed int past INT_MAX
// (undefined behaviour); with no argument, the run frees what it allocated
// and reads within bounds. memcheck finds the first two, AddressSanitizer
// and UndefinedBehaviorSanitizer all three.
#include <climits>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
  const char *const fault = argc > 1 ? argv[1] : "";
  const int size = 4;
  // volatile: the optimiser keeps every access to the block as written.
  int *volatile block = new int[size]();
  int value = block[std::strcmp(fault, "read") == 0 ? size : size - 1];
  if (std::strcmp(fault, "overflow") == 0)
    value = INT_MAX - 1 + argc; // argc is 2: one past INT_MAX
  std::printf("%d\n", value);
  if (std::strcmp(fault, "leak") == 0)
    block = nullptr;
  delete[] block;
  return 0;
}
