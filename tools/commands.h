// The command families of kovtool. Each takes the arguments after its own
// name (argv[0] is the command name) and returns the process exit status.
#pragma once

#include <cstring>
#include <string>

// True when the command is asked for its usage alone ("--help" or "-h" as its
// only argument): the usage then goes to stdout with status 0.
inline bool AsksForHelp(int argc, char** argv) {
  return argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"));
}

int WordsCommand(int argc, char** argv);   // words get|set|watch|send
int PageCommand(int argc, char** argv);    // page dump|build|copy
int RenderCommand(int argc, char** argv);  // render --settings --page --out
int PlcSimCommand(int argc, char** argv);  // plc-sim
int PlcSimArcnetCommand(int argc, char** argv);  // plc-sim --arcnet
int AsmCommand(int argc, char** argv);     // asm pc|plc|sub
int GatewayCommand(int argc, char** argv); // gateway --settings
int UpdCommand(int argc, char** argv);     // upd --settings --pages
// page shift-words FILE ...: argv[0] is "shift-words". Called by PageCommand.
int PageShiftWordsCommand(int argc, char** argv);
// Page files read as the editor reads them: zoom 100, no origin, group names
// kept (page copy and shift-words).
void ReadPagesAsTheEditor();

// words send: lives with the links, because it talks to a running display's
// block-write mailbox. Called by WordsCommand.
int WordsSendCommand(int argc, char** argv);

// The settings stem of FILE.INI (LoadSettings adds ".INI"), made absolute.
std::string SettingsStem(const std::string& file);
