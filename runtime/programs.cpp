/*
 * Starts external programs without waiting for them, runs the modem handshake with the PLC, opens
 * the help and changes the page folder. StartProgram records each child it starts, and
 * ReapPrograms must be called repeatedly to collect the ended ones. ModemStep keeps its state in
 * two places, the modem word shared with the PLC and the form's countdown. Settings hold
 * Windows-1252 text, so paths are converted on their way to and from Qt.
 */
#include "runtime/programs.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QFileInfo>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <cstring>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "runtime/kovform.h"
#include "runtime/outputhooks.h"
#include "ui_kovform.h"

extern char** environ;

namespace {

constexpr int32_t kModemTextBytes = 18;  // words 2026..2034
constexpr uint16_t kModemRunningBit = 1;
constexpr uint16_t kModemRequestBit = 2;

// Children started and not yet collected. A pid stays here until waitpid has reported its end or
// no longer knows it.
std::vector<pid_t> StartedPrograms;

QString Ui8(const std::string& win1252) {
  return QString::fromStdString(Win1252ToUtf8(win1252));
}

// The printable characters of the modem text (PrintableText: codes 33 to
// 127): blanks, control characters and everything else a PLC may leave in
// the words stay out, and the text travels as one argument.
std::string ModemText() {
  uint8_t bytes[kModemTextBytes];
  for (int32_t i = 0; i < kModemTextBytes; ++i) {
    // Each word holds two characters, the low byte first: 0x3231 gives "12".
    const uint16_t w = GetWord(kWordModemText + i / 2);
    bytes[i] = static_cast<uint8_t>(i % 2 == 0 ? w & 0xFF : w >> 8);
  }
  return PrintableText(kModemTextBytes, bytes);
}

}  // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& args) {
  ReapPrograms();
  std::vector<std::string> strings;
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once the vector of strings is complete, because a growing vector
  // may move its strings. The null pointer ends the list.
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The program is used as a path and PATH is not searched. The error number is the return value,
  // not errno.
  const int rc = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (rc != 0) return rc;
  StartedPrograms.push_back(pid);
  return 0;
}

void ReapPrograms() {
  for (size_t i = 0; i < StartedPrograms.size();) {
    int status = 0;
    // Waits for the recorded pids one by one, not for any child, so the exit status of children
    // started elsewhere is left to their owners. A result of 0 means still running. After an erase
    // the next pid moves into slot i, so i stays.
    const pid_t r = ::waitpid(StartedPrograms[i], &status, WNOHANG);
    if (r == StartedPrograms[i] || (r < 0 && errno == ECHILD))
      StartedPrograms.erase(StartedPrograms.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

// Word 2 is a request: a successful start turns it into 1 and sets the countdown to 400. While
// both the countdown and bit 0 last, a new request (word 3) waits; if the PLC clears bit 0, the
// next request starts at once. The tick calls this only while the word is not 0, so the countdown
// stands still otherwise.
void ModemStep(TKovForm1& form) {
  // 1. 2.
  if (form.ModemCountdown > 0) --form.ModemCountdown;
  if (form.ModemCountdown > 0 && (GetWord(kWordModem) & kModemRunningBit)) return;
  // 3. 4.
  const uint16_t request = GetWord(kWordModem) & kModemRequestBit;
  // Drops the running bit and everything else but the request, so a finished run without a new
  // request leaves 0.
  SetWord(kWordModem, request);
  if (!request) return;
  // 5. 6. The number travels as one argument; an empty one starts nothing.
  const std::string text = ModemText();
  if (text.empty() || StartProgram(Vakiot.ModemExe, {text}) != 0) {
    // A failed start clears the request too, so it is not retried every tick.
    SetWord(kWordModem, 0);
    return;
  }
  SetWord(kWordModem, kModemRunningBit);
  form.ModemCountdown = kModemRunTicks;
}

void ExtApp1Click(TKovForm1&) {
  const int rc = StartProgram(ExtAppName, {});
  if (rc != 0)
    MessageBox("KovView", "Ohjelma " + Win1252ToUtf8(ExtAppName) + " ei aukea, virhe " + std::to_string(rc));
}

std::string HelpFileInstead;

std::string HelpFile() {
  return HelpFileInstead.empty() ? RunningProgramFile() + ".html" : HelpFileInstead;
}

namespace {

constexpr QSize kHelpWindowSize(720, 640);

// A panel without a desktop browser shows the help in a window of its own
// (one, kept beside the main window; not modal, so the display goes on;
// Esc closes it).
void ShowHelpWindow(TKovForm1& form, const QUrl& url) {
  // The window is found again by its object name. Closing only hides it, and the form owns it as
  // its parent.
  auto* browser = form.findChild<QTextBrowser*>(QStringLiteral("HelpWindow"));
  if (!browser) {
    browser = new QTextBrowser(&form);
    browser->setObjectName(QStringLiteral("HelpWindow"));
    browser->setWindowFlags(Qt::Window);
    browser->setWindowTitle(QStringLiteral("KovView - Ohje"));
    browser->resize(kHelpWindowSize);
    // A panel may have no window manager to close it with.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), browser);
    QObject::connect(close, &QShortcut::activated, browser, &QWidget::close);
  }
  // The source is set first, since the anchor is looked up in the loaded document.
  browser->setSource(url);
  if (url.hasFragment()) browser->scrollToAnchor(url.fragment());
  browser->show();
  browser->raise();
}

void OpenHelp(TKovForm1& form, const char* fragment) {
  const std::string file = HelpFile();
  if (!FileExists(file)) {
    MessageBox("KovView", "Ohjetiedostoa " + file + " ei löydy");
    return;
  }
  QUrl url = QUrl::fromLocalFile(QString::fromStdString(file));
  // The fragment is set apart from the path, so a # in a file name is not taken for an anchor.
  if (fragment) url.setFragment(QString::fromUtf8(fragment));
  if (!OpenUrl(url)) ShowHelpWindow(form, url);
}

}  // namespace

void OhjeItem1Click(TKovForm1& form) {
  OpenHelp(form, nullptr);
}

void Ohjelmatiedot1Click(TKovForm1& form) {
  OpenHelp(form, "ohjelmatiedot");
}

void Hakemisto1Click(TKovForm1& form) {
  TFileDialogRequest request;
  request.Caption = QStringLiteral("Hakemisto");
  request.Directory = Ui8(Vakiot.OletDir);
  request.FileName = QStringLiteral("Sivu1.grf");
  request.Filters = {QStringLiteral("Grafiikkatiedostot (*.grf)")};
  if (!RunFileDialog(&form, request)) return;
  // Only the folder of the chosen file counts: /plant/pages/Sivu1.grf gives /plant/pages/. The
  // closing slash is needed because page names are appended directly to OletDir.
  const std::string dir = Utf8ToWin1252(QFileInfo(request.FileName).absolutePath().toStdString()) + "/";
  Vakiot.OletDir = dir;
  WriteSetting("FILES", "OletDir", dir);
  form.OpenPage(true, GetWord(kWordPage));
}

void ConnectProgramCommands(TKovForm1& form) {
  Ui::TKovForm1* ui = form.Form();
  QObject::connect(ui->Reseptit1, &QAction::triggered, &form, [&form] { ExtApp1Click(form); });
  QObject::connect(ui->OhjeItem1, &QAction::triggered, &form, [&form] { OhjeItem1Click(form); });
  QObject::connect(ui->Ohjelmatiedot1, &QAction::triggered, &form, [&form] { Ohjelmatiedot1Click(form); });
  QObject::connect(ui->Hakemisto1, &QAction::triggered, &form, [&form] { Hakemisto1Click(form); });
}
