// The remote program for the two-process network tests: its own word memory
// (section named by the first argument) with words 100..109 = 1000..1009,
// and either the normal server object behind a loopback listening socket
// ("serve": prints "ready PORT") or the reverse client dialling the test's
// reverse server ("rclient PORT": prints "ready 0"). Ends when its stdin
// closes, or after a minute at the latest.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "links/netlinks.h"
#include "links/netserver.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kov_net_peer SHM serve | SHM rclient PORT\n");
    return 2;
  }
  QCoreApplication app(argc, argv);
  ShmName = argv[1];
  MaxWord = 18431;
  CreateWordMemory();
  for (int i = 0; i < 10; ++i) SetWord(100 + i, static_cast<uint16_t>(1000 + i));

  std::unique_ptr<TKovServerThread> server;
  std::unique_ptr<TNetServerSocket> socket;
  std::unique_ptr<TKovRClientThread> rclient;
  std::string mode = argv[2];
  if (mode == "serve") {
    server = std::make_unique<TKovServerThread>();
    socket = std::make_unique<TNetServerSocket>(server.get(), TNetAllowList());
    if (!socket->Open(0, "127.0.0.1")) return 1;
    std::printf("ready %u\n", socket->Port());
  } else if (mode == "rclient" && argc > 3) {
    rclient = std::make_unique<TKovRClientThread>("127.0.0.1", static_cast<uint16_t>(std::atoi(argv[3])), "");
    rclient->Start();
    std::printf("ready 0\n");
  } else {
    return 2;
  }
  std::fflush(stdout);

  QSocketNotifier input(0, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char c;
    if (read(0, &c, 1) <= 0) app.quit();
  });
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  app.exec();
  rclient.reset();
  socket.reset();
  server.reset();
  FreeWordMemory();
  return 0;
}
