// Files that plants made on Windows name as Windows programs and libraries:
// the report library (FILES RapDll), the modem program (FILES ModemExe) and
// the external program (EXTAPP Name). On Linux they are shared objects and
// executables; these rules find the file that stands for the Windows name.
#pragma once

#include <string>

// The report library for the RapDll value made absolute (program directory
// + value, separators mapped): "X.DLL" (any case) -> "X.so", then "libX.so"
// in the same folder, then both beside the running program (programBinDir,
// ends with "/"); a name ending ".so" as given. Found case-insensitively.
// "" when no such regular file exists or the name is neither.
std::string ReportLibraryFile(const std::string& rapDllPath, const std::string& programBinDir);

// True when the name ends ".DLL" or ".so" (any case): a report library name.
bool IsReportLibraryName(const std::string& name);

// The program for a Windows program name made absolute: a name ending ".EXE"
// (any case) is that file when it is a regular executable file, else the
// name without ".EXE"; "" when neither exists and is executable.
std::string ProgramFileFor(const std::string& exePath);
