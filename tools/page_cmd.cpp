#include <cstdio>

#include "tools/commands.h"

// Placeholder until this command family is built.
int PageCommand(int, char** argv) {
  std::fprintf(stderr, "kovtool: %s is not available in this build\n", argv[0]);
  return 1;
}
