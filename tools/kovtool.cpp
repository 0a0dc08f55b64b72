// kovtool: command-line companion of KovView for commissioning, scripts and
// tests. It opens the same word memory and files as the display.
#include <cstdio>
#include <cstring>

#include "tools/commands.h"

namespace {

// Picks a command by the first argument from one table, which also supplies the usage text, and
// returns that command's exit status.
struct TCommand {
  const char* Name;
  int (*Run)(int, char**);
  const char* Help;
};

const TCommand kCommands[] = {
    {"words", WordsCommand, "words [--settings FILE.INI] get|set|watch|send ..."},
    {"page", PageCommand, "page dump FILE | build TEXT OUT | copy IN OUT"},
    {"render", RenderCommand, "render --settings FILE.INI --page N --out IMAGE [--zoom PERCENT]"},
    {"plc-sim", PlcSimCommand, "plc-sim (--serial DEVICE | --tcp PORT) [options]"},
    {"asm", AsmCommand, "asm pc|plc|sub FILE [options]"},
    {"upd", UpdCommand, "upd --settings FILE.INI --pages A[-B] [--block T]"},
    {"gateway", GatewayCommand, "gateway --settings FILE.INI (Modbus TCP and MQTT over the word memory)"},
};

void Usage(FILE* out) {
  std::fprintf(out, "usage: kovtool COMMAND [ARGS]\n\ncommands:\n");
  for (const TCommand& c : kCommands) std::fprintf(out, "  %s\n", c.Help);
}

}  // namespace

int main(int argc, char** argv) {
  // The argc test comes first because argv[1] is null without arguments. A bare call prints the
  // usage as an error with status 1, a request for help with status 0.
  if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
    Usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 1 : 0;
  }
  // The program name is dropped: "kovtool asm pc X.PRG" has argc 4, and AsmCommand gets argc 3
  // with argv[0] "asm".
  for (const TCommand& c : kCommands)
    if (!std::strcmp(argv[1], c.Name)) return c.Run(argc - 1, argv + 1);
  std::fprintf(stderr, "kovtool: unknown command '%s'\n", argv[1]);
  Usage(stderr);
  return 1;
}
