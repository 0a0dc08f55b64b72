#include "runtime/application.h"

#include <fcntl.h>
#include <signal.h>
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
#include <memory>
#include <mutex>

#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "runtime/kovform.h"

namespace {

int SignalPipe[2] = {-1, -1};
// Set on the main thread when SIGTERM or SIGINT arrived.
bool TerminationRequested = false;

void OnTerminationSignal(int) {
  const int saved = errno;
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
  if (request.Buttons == TMsgButtons::Ok) {
    ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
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
  if (SignalPipe[0] < 0 && ::pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char buffer[16];
    while (::read(SignalPipe[0], buffer, sizeof buffer) > 0) {
    }
    // A box left open (a message during start-up, an input box) is closed
    // first: the stop must not wait for an operator.
    TerminationRequested = true;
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
  struct sigaction sa = {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

bool TerminationWasRequested() { return TerminationRequested; }

int RunKovView(int argc, char** argv) {
  // 1. Settings (and with them the word memory) before any window.
  ResetColourAndFontTables();
  TLoadSettingsOptions options;
  options.ReadColoursAndFonts = [](bool mainFile, const std::string& iniPath, bool dosFont) {
    if (dosFont) UseDosFonts();
    ReadColoursAndFonts(mainFile, iniPath);
  };
  LoadSettings(RunningProgramFile(), argc > 1 ? argv[1] : "", options);
  // 2.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KovView"));
  SetMessageHandler(ShowQtMessage);
  SetInputHandler(ShowQtInput);
  InstallTerminationSignals();
  // 3. The main window runs the start-up procedure to its end.
  int status = 0;
  {
    TKovForm1 form;
    form.Kov1Create();
    if (!Closing && !TerminationRequested) {
      // Without a window manager "maximised" is only a wish: the window
      // takes the screen's free area itself.
      if (QScreen* screen = form.screen()) form.setGeometry(screen->availableGeometry());
      form.showMaximized();
      status = app.exec();
    }
    form.Kov1Destroy();
  }
  SetMessageHandler({});
  SetInputHandler({});
  return status;
}
