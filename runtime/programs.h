// Other programs the display starts and the help: the modem program on the
// PLC's request (word 2025), the external program "Reseptit", the help file
// ("Ohje", F1, "Ohjelmatiedot") and the change of the page folder
// ("Hakemisto"). Main thread.
#pragma once

#include <cerrno>
#include <string>
#include <vector>

class TKovForm1;

// Ticks the modem program counts as running after its start (100 s).
constexpr int kModemRunTicks = 400;

// Starts program with the arguments (argv[1..]) as a new process through
// posix_spawn, never through a shell, and without waiting. 0 when started,
// else the error number. Ended children are reaped by ReapPrograms.
int StartProgram(const std::string& program, const std::vector<std::string>& args);
// Collects the programs that have ended (called on every refresh tick).
void ReapPrograms();

// The refresh tick's modem step (while ModemExeOn and word 2025 != 0).
void ModemStep(TKovForm1& form);
// "Reseptit".
void ExtApp1Click(TKovForm1& form);

// The help file: the program's file name with ".html", opened in the
// desktop's browser; without one, in a help window of the program.
std::string HelpFile();
// Another help file in place of the program's (tests); empty: the program's.
extern std::string HelpFileInstead;
void OhjeItem1Click(TKovForm1& form);       // "Ohje" (F1): the contents
void Ohjelmatiedot1Click(TKovForm1& form);  // "Ohjelmatiedot": its first topic
void Hakemisto1Click(TKovForm1& form);

void ConnectProgramCommands(TKovForm1& form);
