// A plant for one runtime test: a temporary folder with KOV.INI (its own
// shared-memory name), page files written from their text form, REKIS.BIN,
// a recorder in place of the message and input boxes, and the real main
// window started on it offscreen.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"
#include "page/colours.h"
#include "page/pagelists.h"
#include "page/pagetext.h"
#include "page/symbols.h"
#include "runtime/kovform.h"
#include "tests/runtime/qt_app.h"

namespace kovtest {

// What the message service was asked, and the scripted answers it gives.
struct TRecorder {
  std::vector<TMessageRequest> Messages;
  std::vector<TInputRequest> Inputs;
  std::deque<TMsgAnswer> MessageAnswers;                // empty: the default answer
  std::deque<std::optional<std::string>> InputAnswers;  // empty: cancelled

  void Install() {
    SetMessageHandler([this](const TMessageRequest& r) {
      Messages.push_back(r);
      if (MessageAnswers.empty()) return r.Default;
      TMsgAnswer a = MessageAnswers.front();
      MessageAnswers.pop_front();
      return a;
    });
    SetInputHandler([this](const TInputRequest& r) -> std::optional<std::string> {
      Inputs.push_back(r);
      if (InputAnswers.empty()) return std::nullopt;
      auto a = InputAnswers.front();
      InputAnswers.pop_front();
      return a;
    });
  }
  bool Shown(const std::string& text) const {
    for (const auto& m : Messages)
      if (m.Text == text) return true;
    return false;
  }
};

inline std::string UniqueName(const char* stem) {
  static std::atomic<int> counter{0};
  return std::string(stem) + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

class TPlant {
 public:
  TPlant() {
    char pattern[] = "/tmp/kovrt_XXXXXX";
    const char* tmp = std::getenv("TMPDIR");
    std::string base = (tmp && *tmp) ? std::string(tmp) + "/kovrt_XXXXXX" : std::string(pattern);
    std::vector<char> buf(base.begin(), base.end());
    buf.push_back('\0');
    Dir = ::mkdtemp(buf.data());
    Dir += "/";
    ShmName = UniqueName("KovRtTest");
  }
  ~TPlant() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }

  // The main settings: FILES OletDir and MISC ShmName come first; extra
  // holds further sections and keys (lines separated by "\n").
  void WriteSettings(const std::string& extra = "", const std::string& misc = "") {
    std::string text = "[FILES]\r\nOletDir=" + Dir + "\r\n" + "[MISC]\r\nShmName=" + ShmName + "\r\n" + misc +
                       "\r\n" + extra + "\r\n";
    Write("KOV.INI", text);
  }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(Dir + name, std::ios::binary);
    f << bytes;
  }
  // A page file from its text form.
  void WritePage(const std::string& name, const std::string& text) const {
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(BuildPageText(text, bytes, error)) << name << ": " << error;
    Write(name, std::string(bytes.begin(), bytes.end()));
  }
  // REKIS.BIN with the given words set (the rest 0), MaxWord 18431.
  void WriteRegisters(const std::vector<std::pair<int, uint16_t>>& words, int maxWord = 18431) const {
    std::vector<uint8_t> bytes(static_cast<size_t>(maxWord + 1) * 2, 0);
    for (auto [n, v] : words) {
      bytes[static_cast<size_t>(n) * 2] = static_cast<uint8_t>(v & 0xFF);
      bytes[static_cast<size_t>(n) * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    Write("REKIS.BIN", std::string(bytes.begin(), bytes.end()));
  }
  // Word n of REKIS.BIN, or -1 when the file or the word is missing.
  int RegisterWord(int n) const {
    std::ifstream f(Dir + "REKIS.BIN", std::ios::binary);
    if (!f) return -1;
    f.seekg(static_cast<std::streamoff>(n) * 2);
    unsigned char b[2];
    if (!f.read(reinterpret_cast<char*>(b), 2)) return -1;
    return b[0] | (b[1] << 8);
  }
  bool Exists(const std::string& name) const { return std::filesystem::exists(Dir + name); }

  std::string Dir;  // ends with "/"
  std::string ShmName;
};

// Settings loaded from a plant, the recorder installed, the main window made
// and started; everything put back afterwards.
class TRuntimeTest : public ::testing::Test {
 protected:
  void TearDown() override { Stop(); }

  // Loads the plant's settings (then lets the test change flags) and runs
  // the start-up procedure.
  void Start(const std::function<void()>& adjust = {}) {
    TestApp();
    Recorder.Install();
    ResetSettings();
    ResetColourAndFontTables();
    TLoadSettingsOptions options;
    options.ReadColoursAndFonts = [](bool mainFile, const std::string& iniPath, bool) {
      ReadColoursAndFonts(mainFile, iniPath);
    };
    LoadSettings("", Plant.Dir + "KOV", options);
    if (adjust) adjust();
    Form = std::make_unique<TKovForm1>();
    Form->resize(800, 600);
    Form->Kov1Create();
    if (!Closing) {
      Form->show();
      QApplication::processEvents();
    }
  }
  void Stop() {
    if (Form) {
      Form->Kov1Destroy();
      Form.reset();
    }
    FreeWordMemory();
    ResetPageLists();
    ResetSettings();
    SetMessageHandler({});
    SetInputHandler({});
  }
  // Processes events until cond holds, at most timeoutMs.
  static bool WaitFor(const std::function<bool()>& cond, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
      if (t.elapsed() > timeoutMs) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QTest::qWait(5);
    }
    return true;
  }
  QWidget* Viewport() const { return Form->Page()->viewport(); }
  QRgb CanvasPixel(int x, int y) const { return Form->Canvas().pixel(x, y) & 0xFFFFFF; }

  QApplication* App = TestApp();
  TPlant Plant;
  TRecorder Recorder;
  std::unique_ptr<TKovForm1> Form;
};

// Page objects in the text form of page files, for the tests' pages.
// A filled rectangle: lower-left (x, y), upper-right (x2, y2), line and fill
// in one colour.
inline std::string FilledRect(int x, int y, int x2, int y2, int fill) {
  return "152 TGraphRect X=" + std::to_string(x) + " Y=" + std::to_string(y) +
         " LineColour=" + std::to_string(fill) + " FillColour=" + std::to_string(fill) +
         " Raster=1 Step=0 LineStyle=0 LineWidth=1 Button=0 X2=" + std::to_string(x2) +
         " Y2=" + std::to_string(y2) + "\n";
}
// A SET area from (left, top) to (right, bottom) on word, with the mask.
inline std::string SetArea(int word, int mask, int left, int top, int right, int bottom) {
  return "164 TSymSet SetWord=" + std::to_string(word) + " SetMask=" + std::to_string(mask) +
         " Left=" + std::to_string(left) + " Top=" + std::to_string(top) + " Right=" + std::to_string(right) +
         " ClickBlock=0 Bottom=" + std::to_string(bottom) + "\n";
}

}  // namespace kovtest
