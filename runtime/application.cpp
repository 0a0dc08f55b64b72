#include "runtime/application.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "runtime/instancelock.h"
#include "runtime/kovform.h"

namespace {

int SignalPipe[2] = {-1, -1};
// Set on the main thread when SIGTERM or SIGINT arrived.
bool TerminationRequested = false;

void OnTerminationSignal(int) {
  const int saved = errno;
  RequestStop();  // a lock-free atomic store: no further box from here on
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(SignalPipe[1], &byte, 1);
  errno = saved;
}

constexpr int kAskPollMs = 50;  // how often a waiting thread looks at Closing

bool OnMainThread() {
  return !qApp || QThread::currentThread() == qApp->thread();
}

// A box asked by another thread (a link thread's network error) is shown by
// the main thread. The asking thread waits for the answer, but gives up with
// the default as soon as the shutdown begins, so a main thread that is
// ending the threads never waits for a thread that waits for a box.
template <typename F>
auto OnMain(F f) -> decltype(f()) {
  using TResult = decltype(f());
  if (OnMainThread()) return f();
  struct TPending {
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;
    TResult Result{};
  };
  auto pending = std::make_shared<TPending>();
  QMetaObject::invokeMethod(
      qApp,
      [pending, f] {
        TResult r{};
        if (!Closing) r = f();
        std::lock_guard<std::mutex> lock(pending->Lock);
        pending->Result = r;
        pending->Finished = true;
        pending->Done.notify_all();
      },
      Qt::QueuedConnection);
  std::unique_lock<std::mutex> lock(pending->Lock);
  while (!pending->Finished && !Closing) pending->Done.wait_for(lock, std::chrono::milliseconds(kAskPollMs));
  return pending->Finished ? pending->Result : TResult{};
}

}  // namespace

namespace {

TMsgAnswer ShowMessageBox(const TMessageRequest& request) {
  QMessageBox box;
  box.setWindowTitle(QString::fromStdString(request.Caption));
  box.setText(QString::fromStdString(request.Text));
  box.setIcon(request.Buttons == TMsgButtons::Ok ? QMessageBox::Warning : QMessageBox::Question);
  QPushButton* ok = nullptr;
  QPushButton* yes = nullptr;
  QPushButton* no = nullptr;
  QPushButton* cancel = nullptr;
  if (request.Buttons == TMsgButtons::Ok || request.Buttons == TMsgButtons::OkCancel) {
    ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    if (request.Buttons == TMsgButtons::OkCancel)
      cancel = box.addButton(QStringLiteral("Peruuta"), QMessageBox::RejectRole);
  } else {
    yes = box.addButton(QStringLiteral("Kyllä"), QMessageBox::YesRole);
    no = box.addButton(QStringLiteral("Ei"), QMessageBox::NoRole);
    if (request.Buttons == TMsgButtons::YesNoCancel)
      cancel = box.addButton(QStringLiteral("Peruuta"), QMessageBox::RejectRole);
  }
  QPushButton* def = request.Default == TMsgAnswer::No       ? no
                     : request.Default == TMsgAnswer::Cancel ? cancel
                     : request.Default == TMsgAnswer::Yes    ? yes
                                                             : ok;
  if (def) box.setDefaultButton(def);
  box.exec();
  const QAbstractButton* clicked = box.clickedButton();
  if (clicked && clicked == yes) return TMsgAnswer::Yes;
  if (clicked && clicked == no) return TMsgAnswer::No;
  if (clicked && clicked == ok) return TMsgAnswer::Ok;
  if (request.Buttons == TMsgButtons::Ok) return TMsgAnswer::Ok;
  return cancel ? TMsgAnswer::Cancel : TMsgAnswer::No;
}

}  // namespace

TMsgAnswer ShowQtMessage(const TMessageRequest& request) {
  // A notice from another thread (a network link's error) asks nothing: the
  // main thread shows it while the thread goes on, so a link keeps trying to
  // reconnect while the box stands unanswered.
  if (!OnMainThread() && request.Buttons == TMsgButtons::Ok) {
    QMetaObject::invokeMethod(
        qApp,
        [notice = request] {
          if (!Closing && !TerminationRequested) ShowMessageBox(notice);
        },
        Qt::QueuedConnection);
    return TMsgAnswer::Ok;
  }
  return OnMain([&request] { return ShowMessageBox(request); });
}

std::optional<std::string> ShowQtInput(const TInputRequest& request) {
  return OnMain([&request]() -> std::optional<std::string> {
    QInputDialog box;
    box.setWindowTitle(QString::fromStdString(request.Caption));
    box.setLabelText(QString::fromStdString(request.Prompt));
    box.setTextValue(QString::fromStdString(request.Default));
    box.setTextEchoMode(request.Masked ? QLineEdit::Password : QLineEdit::Normal);
    box.setOkButtonText(QStringLiteral("OK"));
    box.setCancelButtonText(QStringLiteral("Peruuta"));
    if (box.exec() != QDialog::Accepted) return std::nullopt;
    return box.textValue().toStdString();
  });
}

void InstallTerminationSignals() {
  static QSocketNotifier* notifier = nullptr;
  if (SignalPipe[0] < 0) {
    if (::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction sa = {};
    sa.sa_handler = OnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
  }
  // Without the application object the signal is only noted; its byte waits
  // in the pipe for the first event loop.
  if (!qApp || notifier) return;
  notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(qApp, &QObject::destroyed, [] { notifier = nullptr; });
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buffer[16];
    while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // A box left open (a message during start-up, an input box) is closed
    // first, and no further box is shown: the stop must not wait for an
    // operator, neither in the rest of the start-up nor in the shutdown.
    TerminationRequested = true;
    RequestStop();
    for (int i = 0; i < 16 && QApplication::activeModalWidget(); ++i) {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->reject();
      else
        modal->close();
    }
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = dynamic_cast<TKovForm1*>(w)) form->Lopeta1Click();
    // The window's close ends the event loop only when no other window is
    // left visible; a notice a link thread queued meanwhile must not keep
    // the program running.
    QCoreApplication::quit();
  });
}

namespace {

constexpr const char* kUsage =
    "usage: kovview [STEM]\n"
    "       kovview --help | --version\n"
    "\n"
    "The operator display. STEM names the main settings file without \".INI\"\n"
    "(found in any case of letters):\n"
    "  no STEM          kovview.INI beside the program\n"
    "  STEM without /   STEM.INI in the program's folder (kovview KOV)\n"
    "  STEM with a /    that file; its folder is then the program folder\n"
    "                   (kovview \"$PWD/KOV\" reads ./KOV.INI)\n"
    "\n"
    "Word memory: the shared memory /dev/shm/NAME, NAME from MISC ShmName\n"
    "(default KovViewWords1); made when missing, kept when the display ends.\n"
    "Lock of a serial or ARCNET link (one display a port):\n"
    "  $XDG_RUNTIME_DIR/kovview-_KovView_DEVICE.lock, without the variable\n"
    "  /tmp/kovview-UID/kovview-_KovView_DEVICE.lock (a folder of the user's own,\n"
    "  mode 0700; $TMPDIR in place of /tmp when set)\n"
    "\n"
    "Environment:\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  where the window appears\n"
    "  XDG_RUNTIME_DIR  the folder of the lock and Qt's runtime folder; when\n"
    "                   unset, Qt gets the private folder /tmp/kovview-runtime-UID\n"
    "  PATH             where the dial-up program is looked for\n";

// Answers --help and --version; true when the program ends here.
bool AnswerInfoArgument(int argc, char** argv) {
  if (argc < 2) return false;
  if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::printf("kovview %s\n", KOV_VERSION);
    return true;
  }
  return false;
}

// Qt wants a private runtime folder and says so on stderr when
// XDG_RUNTIME_DIR is missing (a service, a kiosk session without a login
// manager). The display makes its own: /tmp/kovview-runtime-UID, a real
// folder of this user that nobody else may enter; anything else there
// (another user's folder, a link) is left alone and the variable stays unset.
void GiveRuntimeFolder() {
  const char* current = std::getenv("XDG_RUNTIME_DIR");
  if (current && *current) return;
  const std::string dir = TInstanceLock::OwnRuntimeFolder();
  ::mkdir(dir.c_str(), 0700);
  struct stat st = {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 0077) != 0)
    return;
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
}

}  // namespace

bool TerminationWasRequested() { return TerminationRequested; }

int RunKovView(int argc, char** argv) {
  if (AnswerInfoArgument(argc, argv)) return 0;
  GiveRuntimeFolder();
  // A signal from the first moment on stops the program in order (once the
  // word memory exists, a stop must release it).
  InstallTerminationSignals();
  // 1. Settings (and with them the word memory) before any window.
  ResetColourAndFontTables();
  TLoadSettingsOptions options;
  options.ReadColoursAndFonts = [](bool mainFile, const std::string& iniPath, bool dosFont) {
    if (dosFont) UseDosFonts();
    ReadColoursAndFonts(mainFile, iniPath);
  };
  LoadSettings(RunningProgramFile(), argc > 1 ? argv[1] : "", options);
  RemoveSaveLeftovers(MainIniPath);
  // 2.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KovView"));
  SetMessageHandler(ShowQtMessage);
  SetInputHandler(ShowQtInput);
  InstallTerminationSignals();
  // The words of another user's section are never shown nor sent on.
  if (!WordMem && !WordMemoryRefusal().empty()) {
    std::fprintf(stderr, "kovview: %s\n", WordMemoryRefusal().c_str());
    ShowWarning(WordMemoryRefusal());
    SetMessageHandler({});
    SetInputHandler({});
    return 1;
  }
  // 3. The main window runs the start-up procedure to its end, or until a
  // signal asks the program to stop.
  int status = 0;
  {
    TKovForm1 form;
    form.Kov1Create();
    if (form.RefusedAsSecond) {
      // A second display on the same port: the first one goes on.
      std::fprintf(stderr, "kovview: Ohjelma on jo käynnissä (%s)\n", form.TitleText.c_str());
      status = 1;
    } else if (!Closing && !TerminationRequested && !StopRequested()) {
      // Without a window manager "maximised" is only a wish: the window
      // takes the screen's free area itself.
      if (QScreen* screen = form.screen()) form.setGeometry(screen->availableGeometry());
      form.showMaximized();
      status = app.exec();
    }
    form.Kov1Destroy();
    // The registers could not be written (a full or read-only disk): the
    // old file stays, and a service manager learns of it from the status.
    if (form.RegistersSaveFailed) status = 1;
  }
  // A refused second start ends without the shutdown; its section goes too.
  FreeWordMemory();
  SetMessageHandler({});
  SetInputHandler({});
  return status;
}
