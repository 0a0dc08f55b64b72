#include <cstdio>

#include "tools/commands.h"

// Placeholder until the block-write mailbox client is built.
int WordsSendCommand(int, char**) {
  std::fprintf(stderr, "kovtool: words send is not available in this build\n");
  return 1;
}
