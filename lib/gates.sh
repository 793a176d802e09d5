# shellcheck shell=bash
# The commands of the quality gates that run a tool on the tree or on a
# program, which ./test.sh sources and runs with --all, and which the suite
# runs on planted faults (tests/planted/) to show that each gate fails.
# check_format, check_shell, tidy and memcheck take what they check as
# arguments and answer with their exit status, the findings where each tool
# writes them; shell_scripts prints the list of scripts. The commands are
# run from the top of the tree, where the committed .clang-format and
# .clang-tidy are found.

# check_format <file>...: clang-format's verdict, with the committed
# .clang-format: a file that it would change fails.
check_format() {
  clang-format --dry-run --Werror "$@"
}

# Every shell script of the project: the tracked ones in a clone, the ones
# outside the build directories at its top (build/, build-<preset>/)
# otherwise; one a line.
shell_scripts() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files '*.sh' .ci/run
  else
    find . -path './build*' -prune -o -type f \( -name '*.sh' -o -path ./.ci/run \) -print
  fi
}

# check_shell <script>...: shellcheck with its default checks, following
# the scripts' sources.
check_shell() {
  shellcheck --external-sources "$@"
}

# tidy <build dir> <jobs> <file>...: clang-tidy with the committed
# .clang-tidy, which makes every finding an error, on each file with the
# compile commands of the build directory, <jobs> files at a time.
tidy() {
  local build=$1 jobs=$2
  shift 2
  printf '%s\n' "$@" | xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet
}

# memcheck <program> [argument...]: valgrind's memcheck on a run of a
# dynamically linked program (memcheck cannot follow the allocations of a
# static one), whose standard output is dropped: any error, or any
# definitely or indirectly lost block, fails.
memcheck() {
  valgrind --quiet --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect "$@" >/dev/null
}
