// The answering side of the reverse arrangement in a process of its own:
// a reverse client (the links' TKovRClientThread) dialling the display's
// reverse server at 127.0.0.1:PORT, with its own word memory (section SHM)
// holding words 100..109 = 1000..1009. Prints "ready" once started; ends
// when its stdin closes, or after a minute at the latest.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "links/netlinks.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kov_e2e_rclient SHM PORT\n");
    return 2;
  }
  ShmName = argv[1];
  MaxWord = 18431;
  CreateWordMemory();
  for (int i = 0; i < 10; ++i) SetWord(100 + i, static_cast<uint16_t>(1000 + i));
  {
    TKovRClientThread client("127.0.0.1", static_cast<uint16_t>(std::atoi(argv[2])), "");
    client.Start();
    std::printf("ready\n");
    std::fflush(stdout);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{0, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      if (read(0, &c, 1) <= 0) break;
    }
  }
  FreeWordMemory();
  return 0;
}
