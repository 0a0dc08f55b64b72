// The report library and the report commands: the library named by FILES
// RapDll is loaded at start (start-up step 11), called every 100 ms by
// Timer2 and unloaded at shutdown; the "Raportit    " menu opens the reports
// it writes. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "reports/raportit.h"

class TKovForm1;

extern void* ReportLib;          // dlopen handle, nullptr when not loaded
extern KovRapEntry ReportEntry;  // "Raportit", nullptr when not found

// Start-up step 11: when ReportsOn and RapDll names a library (".DLL" or
// ".so"), shows "Käynnistetään Raporttiohjelma", loads it and makes the
// calls 0, 2 and 1. Any failure: no reports, no message; the reason goes to
// stderr. True when the entry was found.
bool LoadReportLibrary(TKovForm1& form);
// Shutdown step 3, after the wait for ReportBusy to clear. When a call is
// still running (the wait ran out), the entry is forgotten but the library
// stays mapped: unmapping it under a running call would crash the display
// on the call's return, and the process is ending anyway.
void UnloadReportLibrary(bool callRunning = false);
// A page opening starts Timer2 when this holds.
bool ReportTimerWanted();
// Timer2's handler: the periodic call with -1 and the word memory.
void Timer2Timer(TKovForm1& form);

// The report a viewer opens for a report setting (PrtFile, HalFile, RapDir):
// the name file is setting + "RAPORT.INI" when the setting is a folder, else
// OletDir + "RAPORT.INI"; the report is the name file's folder + its
// Names/LastName.
std::string LatestReportFile(const std::string& setting);

// "Tuotanto", "Hälytykset", "Mittaukset" (Raportit1Click), "Info Text",
// "Palvelinkone" (ServrapClick).
void ShowLatestReport(TKovForm1& form, const std::string& setting, const char* caption);
void InfoText1Click(TKovForm1& form);
void ServrapClick(TKovForm1& form);
// The folder "Palvelinkone" starts in: NET ServerDir (a folder where the
// server computer's shares are mounted; relative to the program directory),
// default "/mnt/" + IPServer.
std::string ServerReportDir();

void ConnectReportCommands(TKovForm1& form);
