// kovtool plc-sim --arcnet: a display's ARCNET link and a simulated PLC on a
// simulated segment, in this one process, against the word memory of a
// plant's settings. The link is the display's own TArcThread with
// "ARCNET.UPD" as its poll list and "SET.UPD" as its write list; its
// adapter (chosen by --adapter) drives a software controller, and the PLC
// node answers from its own image. A kovview started without a link on the
// same settings shows the polled words; the block-write mailbox (words
// 1998-2000) carries writes from any process to the simulated PLC.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/arcsim.h"
#include "links/arcthread.h"
#include "tools/cmdnumber.h"
#include "tools/commands.h"

namespace {

// The signal handler writes this flag and the main loop polls it; volatile std::sig_atomic_t is a
// type a handler may assign to. Nothing here sets it back to 0.
volatile std::sig_atomic_t ArcStop = 0;
void OnArcSignal(int) {
  ArcStop = 1;
}

const char* const kArcHelp =
    "usage: kovtool plc-sim --arcnet --settings KOV.INI [options]\n"
    "\n"
    "Runs the display's ARCNET link on a simulated segment with a simulated\n"
    "PLC, in this process, on the word memory of the settings (OletDir's\n"
    "ARCNET.UPD is polled). Prints \"ready\" once the link runs.\n"
    "\n"
    "  --adapter KIND   direct, dev, lpt or usb (default direct)\n"
    "  --word N=V       the PLC's word N starts as V (repeatable)\n"
    "  --animate        the PLC's word 102 counts up every 100 ms\n"
    "  --verbose        the link's counters on stderr every second\n";

}  // namespace

// Checks the options, loads the settings, puts the PLC node and the display's adapter on one
// segment, hands the adapter to the link thread and then sleeps in a loop until a signal. A
// refusal returns 1; --help and an end by signal return 0.
int PlcSimArcnetCommand(int argc, char** argv) {
  std::string settings, kind = "direct";
  bool animate = false, verbose = false;
  std::vector<std::pair<long, long>> words;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--arcnet") continue;
    if (a == "--help" || a == "-h") {
      std::fputs(kArcHelp, stdout);
      return 0;
    } else if (a == "--settings" && hasValue) {
      settings = argv[++i];
    } else if (a == "--adapter" && hasValue) {
      kind = argv[++i];
    } else if (a == "--word" && hasValue) {
      const std::string pair = argv[++i];
      // Splits at the first '=': "102=7" gives n = 102 and v = 7. Both must lie in 0..65535, since
      // they are narrowed further down without another check.
      const size_t eq = pair.find('=');
      long n = 0, v = 0;
      if (eq == std::string::npos || !ParseCommandNumber(pair.substr(0, eq).c_str(), n) ||
          !ParseCommandNumber(pair.substr(eq + 1).c_str(), v) || n < 0 || n > 65535 || v < 0 || v > 65535) {
        std::fprintf(stderr, "kovtool plc-sim: --word needs N=V with numbers 0..65535\n");
        return 1;
      }
      words.emplace_back(n, v);
    } else if (a == "--animate") {
      animate = true;
    } else if (a == "--verbose") {
      verbose = true;
    } else {
      std::fprintf(stderr, "kovtool plc-sim: unknown option '%s'\n%s", a.c_str(), kArcHelp);
      return 1;
    }
  }
  if (settings.empty() || !FileExists(settings)) {
    std::fprintf(stderr, "kovtool plc-sim: --arcnet needs --settings with an existing file\n%s", kArcHelp);
    return 1;
  }
  if (kind != "direct" && kind != "dev" && kind != "lpt" && kind != "usb") {
    std::fprintf(stderr, "kovtool plc-sim: unknown adapter '%s'\n", kind.c_str());
    return 1;
  }
  ResetSettings();
  TLoadSettingsOptions options;
  LoadSettings(RunningProgramFile(), SettingsStem(settings), options);
  // The mailbox counts and the failure counter below live in the word memory, so nothing is
  // started without it.
  if (!WordMem) {
    std::fprintf(stderr, "kovtool plc-sim: no word memory: %s\n", WordMemoryRefusal().c_str());
    return 1;
  }

  struct sigaction sa {};
  sa.sa_handler = OnArcSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  const auto own = static_cast<uint8_t>(Vakiot.OwnId);
  const auto sub = static_cast<uint8_t>(Vakiot.SubId);
  // Declared before the PLC and the adapter, so it is destroyed after them on each return path;
  // display is a plain pointer to one of its nodes.
  TArcSegment segment;
  TArcController* display = segment.AddNode();
  // The ids are mirrored: the PLC node is given (sub, own) where the adapters below are given
  // (own, sub).
  TSimArcPlc plc(segment, sub, own);
  plc.HexPrgAdr = HexPrgAdr;
  // Set before Start, so the node comes up with the starting values already in its image.
  for (const auto& [n, v] : words) plc.SetWord(static_cast<int32_t>(n), static_cast<uint16_t>(v));
  if (!plc.Start()) {
    std::fprintf(stderr, "kovtool plc-sim: the PLC node did not come up (node id %u)\n", sub);
    return 1;
  }
  std::unique_ptr<TArcnet> adapter;
  if (kind == "direct")
    adapter = std::make_unique<TArcnet>(std::make_unique<TArcControllerIo>(display), own, sub);
  else if (kind == "dev")
    adapter = std::make_unique<TArcnetDev>(std::make_unique<TArcControllerIo>(display), own, sub);
  else if (kind == "lpt")
    adapter = std::make_unique<TArcnetLpt>(std::make_unique<TArcLptModel>(display), own, sub);
  else
    adapter = std::make_unique<TArcnetUsb>(std::make_unique<TArcUsbModel>(display, own), own, sub);
  adapter->Create();
  if (!adapter->Ready) {
    std::fprintf(stderr, "kovtool plc-sim: Arcnet-korttivika: %s\n", adapter->Refusal.c_str());
    return 1;
  }
  // A list left null by the load becomes an empty poll list, so the link still runs but has
  // nothing listed to poll.
  TUpdListPtr list;
  LoadUpdateList(LocateFile(Vakiot.OletDir + "ARCNET.UPD"), true, list, kMaxPollBytes);
  ReplacePollList(list ? std::move(list) : std::make_unique<TUpdList>());
  LoadUpdateList(LocateFile(Vakiot.OletDir + "SET.UPD"), true, WriteList, kMaxSetBytes);
  // Cleared before the link starts, so that counts left in the word memory from earlier are gone
  // by then.
  SetWord(kBlockWriteCountWord, 0);
  SetWord(kBlockReadCountWord, 0);
  // The link takes over the adapter; the local pointer is null from here on.
  auto link = std::make_unique<TArcThread>(std::move(adapter), true);
  link->Start();
  std::printf("ready\n");
  // Stdout into a pipe is buffered in full, so without the flush a process waiting for "ready"
  // would not see it.
  std::fflush(stdout);
  uint16_t counter = 0;
  for (int64_t tick = 0; !ArcStop; ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The first value written is 1 and 65535 is followed by 0; a start value given with --word
    // 102=V is overwritten.
    if (animate) plc.SetWord(102, ++counter);
    // Ten ticks of 100 ms make a second; tick 0 prints too, so the first line comes after about
    // 100 ms.
    if (verbose && tick % 10 == 0)
      std::fprintf(stderr, "plc-sim: reads %lld writes %lld failures %u\n",
                   static_cast<long long>(plc.Reads.load()), static_cast<long long>(plc.Writes.load()),
                   GetWord(kFailCountWord));
  }
  // The link goes first, and with it the adapter, while the segment, the PLC, the poll list and
  // the word memory it works on still exist.
  link->Stop();
  link.reset();
  plc.Stop();
  ReplacePollList(nullptr);
  FreeWordMemory();
  return 0;
}
