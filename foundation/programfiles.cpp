/*
 * Maps names written for Windows to files on disk: a .DLL name to a shared object, an .EXE name to
 * an executable. Each public lookup checks the ending without regard to case, tries its candidate
 * paths in order of preference and takes the first that passes the regular-file test. An empty
 * string means that nothing was found.
 */
#include "foundation/programfiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/inifile.h"

namespace {

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = s[s.size() - tail.size() + i], b = tail[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

bool IsRegularFile(const std::string& path, bool executable) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !executable || ::access(path.c_str(), X_OK) == 0;
}

// The file found under its name, whatever its case; "" when none.
std::string Found(const std::string& path, bool executable) {
  const std::string located = LocateFile(path);
  return IsRegularFile(located, executable) ? located : std::string();
}

}  // namespace

bool IsReportLibraryName(const std::string& name) {
  return EndsWithNoCase(name, ".DLL") || EndsWithNoCase(name, ".SO");
}

std::string ReportLibraryFile(const std::string& rapDllPath, const std::string& programBinDir) {
  if (EndsWithNoCase(rapDllPath, ".SO")) return Found(rapDllPath, false);
  // A bare ".DLL" leaves no stem to build names from, so more than four characters are needed.
  if (!EndsWithNoCase(rapDllPath, ".DLL") || rapDllPath.size() <= 4) return "";
  const std::string stem = rapDllPath.substr(0, rapDllPath.size() - 4);
  const std::string folder = DirectoryOf(stem);
  const std::string base = stem.substr(folder.size());
  if (base.empty()) return "";
  // For "/p/REP.DLL" this tries "/p/REP.so" and "/p/libREP.so", then the same two names in
  // programBinDir.
  for (const std::string& dir : {folder, programBinDir}) {
    if (dir.empty()) continue;
    for (const std::string& name : {base + ".so", "lib" + base + ".so"}) {
      const std::string f = Found(dir + name, false);
      if (!f.empty()) return f;
    }
  }
  return "";
}

std::string ProgramFileFor(const std::string& exePath) {
  if (!EndsWithNoCase(exePath, ".EXE")) return "";
  std::string f = Found(exePath, true);
  // The .EXE file wins only when it can be executed; otherwise "/p/M.EXE" is tried as "/p/M".
  if (f.empty() && exePath.size() > 4) f = Found(exePath.substr(0, exePath.size() - 4), true);
  return f;
}
