// The command families of kovtool. Each takes the arguments after its own
// name (argv[0] is the command name) and returns the process exit status.
#pragma once

int WordsCommand(int argc, char** argv);   // words get|set|watch|send
int PageCommand(int argc, char** argv);    // page dump|build|copy
int RenderCommand(int argc, char** argv);  // render --settings --page --out
int PlcSimCommand(int argc, char** argv);  // plc-sim
int AsmCommand(int argc, char** argv);     // asm pc|plc|sub

// words send: lives with the links, because it talks to a running display's
// block-write mailbox. Called by WordsCommand.
int WordsSendCommand(int argc, char** argv);
