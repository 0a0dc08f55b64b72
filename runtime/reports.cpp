/*
 * Connects an optional report library and the report menu items to the display. LoadReportLibrary
 * opens the library and hands it the start values and the word memory; after that Timer2Timer
 * calls its entry on each timeout until UnloadReportLibrary clears it. ReportBusy is set around
 * each call into the library. The menu items work without the library: they find report files
 * through settings and INI files and pass them to the viewer.
 */
#include "runtime/reports.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/programfiles.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "runtime/kovform.h"
#include "runtime/outputhooks.h"
#include "runtime/reportviewer.h"
#include "ui_kovform.h"

void* ReportLib = nullptr;
// Not null only while a library is loaded; the timer and ReportTimerWanted rely on this.
KovRapEntry ReportEntry = nullptr;

namespace {

QString Ui8(const std::string& win1252) {
  return QString::fromStdString(Win1252ToUtf8(win1252));
}

// Tells a folder from a file name by the last character alone, with either slash; the disk is not
// asked.
bool IsFolderSetting(const std::string& s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}

}  // namespace

bool LoadReportLibrary(TKovForm1& form) {
  ReportLib = nullptr;
  ReportEntry = nullptr;
  if (!ReportsOn || Vakiot.RapDll.empty() || !IsReportLibraryName(Vakiot.RapDll)) return false;
  form.ShowStartMessage(QString::fromUtf8("Käynnistetään Raporttiohjelma"));
  // RTLD_NOW makes unresolved symbols fail here, where the failure can be reported, and not in a
  // later call. RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
  ReportLib = ::dlopen(Vakiot.RapDll.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!ReportLib) {
    const char* why = ::dlerror();
    std::fprintf(stderr, "kovview: report library %s not loaded: %s\n", Vakiot.RapDll.c_str(),
                 why ? why : "");
    return false;
  }
  ::dlerror();
  void* entry = ::dlsym(ReportLib, KOV_RAP_ENTRY);
  if (!entry) {
    std::fprintf(stderr, "kovview: report library %s has no entry %s\n", Vakiot.RapDll.c_str(),
                 KOV_RAP_ENTRY);
    ::dlclose(ReportLib);
    ReportLib = nullptr;
    return false;
  }
  ReportEntry = reinterpret_cast<KovRapEntry>(entry);
  // The start values live for the three calls only.
  {
    // Copies, so the pointers in the value list stay valid even if a setting changes during the
    // calls.
    const std::string texts[4] = {Vakiot.OletDir, Vakiot.HalFile, Vakiot.RapDir, Vakiot.PrtFile};
    const KovRapValue values[KOV_RAP_VALUE_COUNT] = {
        {"OletDir", KOV_RAP_TEXT, texts[0].c_str(), 0}, {"HalFile", KOV_RAP_TEXT, texts[1].c_str(), 0},
        {"RapDir", KOV_RAP_TEXT, texts[2].c_str(), 0},  {"PrtFile", KOV_RAP_TEXT, texts[3].c_str(), 0},
        {"Kieli", KOV_RAP_INTEGER, "", Vakiot.Lang},    {"HalKpl", KOV_RAP_INTEGER, "", Vakiot.HalKpl}};
    const KovRapValue* list = values;
    int32_t statusWord = KOV_RAP_LINK_STATUS_WORD;
    form.ReportBusy = true;
    // The entry takes one pointer whose meaning depends on the code: here the address of the list
    // pointer, then that of an integer, then the word memory itself.
    ReportEntry(KOV_RAP_START, &list);
    ReportEntry(KOV_RAP_STATUS_WORD, &statusWord);
    ReportEntry(KOV_RAP_MEMORY, WordMem);
    form.ReportBusy = false;
  }
  return true;
}

// With callRunning set, library code is still on the call stack and closing the library could
// unmap the code it returns to. The handle is then forgotten and the library stays loaded.
void UnloadReportLibrary(bool callRunning) {
  ReportEntry = nullptr;
  if (ReportLib && !callRunning) ::dlclose(ReportLib);
  ReportLib = nullptr;
}

bool ReportTimerWanted() {
  return ReportsOn && ReportEntry != nullptr;
}

void Timer2Timer(TKovForm1& form) {
  // The timer is stopped during the call, so a slow report cannot be entered again by its own
  // timer, and the interval counts from the end of the call. Closing is tested again afterwards
  // because it may have changed meanwhile.
  form.ReportTimer().stop();
  if (Closing || !ReportEntry) return;
  form.ReportBusy = true;
  ReportEntry(KOV_RAP_TICK, WordMem);
  form.ReportBusy = false;
  if (!Closing) form.ReportTimer().start();
}

// RAPORT.INI names the newest report, which lies in the same folder. With the setting /data/prt/
// and LastName=R12.TXT the result is /data/prt/R12.TXT. A setting that is not a folder uses the
// page folder's RAPORT.INI; without LastName only the folder is returned.
std::string LatestReportFile(const std::string& setting) {
  const std::string nameFile =
      IsFolderSetting(setting) ? NativeSeparators(setting) + "RAPORT.INI" : Vakiot.OletDir + "RAPORT.INI";
  const TIniFile ini(LocateFile(nameFile));
  return DirectoryOf(nameFile) + ini.ReadString("Names", "LastName", "");
}

void ShowLatestReport(TKovForm1& form, const std::string& setting, const char* caption) {
  const std::string report = LatestReportFile(setting);
  const std::string located = LocateFile(report);
  ShowReportFiles(&form, {Ui8(located)}, Ui8(DirectoryOf(report)), QString::fromUtf8(caption));
}

void InfoText1Click(TKovForm1& form) {
  ShowInfoText(&form, Ui8(LocateFile(Vakiot.InfoFile)));
}

std::string ServerReportDir() {
  const TIniFile ini(MainIniPath);
  std::string dir = NativeSeparators(ini.ReadString("NET", "ServerDir", ""));
  // The default must come before the tests below, since front and back need a string that is not
  // empty. A ServerDir of "raportit" becomes "raportit/" under ProgramDir.
  if (dir.empty()) dir = "/mnt/" + Vakiot.IPServer;
  if (dir.front() != '/') dir = ProgramDir + dir;  // relative: to the plant's folder
  if (dir.back() != '/') dir += '/';
  return AbsolutePath(dir);
}

void ServrapClick(TKovForm1& form) {
  std::string start = ServerReportDir();
  if (!DirectoryExists(start)) {
    MessageBox("KovView", "Kansiota " + Win1252ToUtf8(start) + " ei ole");
    // A missing server folder, such as a share that is not mounted, does not end the command: the
    // dialog starts in the program directory.
    start = ProgramDir;
  }
  TFileDialogRequest request;
  request.Caption = QStringLiteral("Palvelinkone");
  request.Directory = Ui8(start);
  if (RunFileDialog(&form, request))
    ShowReportFiles(&form, {request.FileName}, Ui8(start), QStringLiteral("Palvelinkone"));
  // The dialog may leave the current directory elsewhere; relative plant
  // paths mean the program directory.
  if (::chdir(ProgramDir.c_str()) != 0)
    std::fprintf(stderr, "kovview: cannot return to %s\n", ProgramDir.c_str());
}

// The handlers read the settings at each click, so a changed path applies without connecting
// again. The form is the context object, so the connections end with it and its captured reference
// is not used afterwards.
void ConnectReportCommands(TKovForm1& form) {
  Ui::TKovForm1* ui = form.Form();
  QObject::connect(&form.ReportTimer(), &QTimer::timeout, &form, [&form] { Timer2Timer(form); });
  QObject::connect(ui->Tuotanto1, &QAction::triggered, &form,
                   [&form] { ShowLatestReport(form, Vakiot.PrtFile, "Tuotanto"); });
  QObject::connect(ui->Halytykset1, &QAction::triggered, &form,
                   [&form] { ShowLatestReport(form, Vakiot.HalFile, "Hälytykset"); });
  QObject::connect(ui->Mittaukset1, &QAction::triggered, &form,
                   [&form] { ShowLatestReport(form, Vakiot.RapDir, "Mittaukset"); });
  QObject::connect(ui->InfoText1, &QAction::triggered, &form, [&form] { InfoText1Click(form); });
  QObject::connect(ui->Palvelinkone1, &QAction::triggered, &form, [&form] { ServrapClick(form); });
}
