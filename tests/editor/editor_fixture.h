// The editor tests' fixture: a drawing thread on fresh page lists, a view
// that records what the thread showed, and Post, which hands one event to
// the thread the way the main window does (fields first, EventPending last)
// and serves the thread's synchronous calls until it waits again.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "editor/piirtothread.h"
#include "foundation/settings.h"
#include "page/colours.h"
#include "page/drawcontext.h"
#include "page/kovlist.h"
#include "page/pagelists.h"
#include "page/primitives.h"
#include "page/symbols.h"

inline void EnsureEditorGuiApp() {
  static QGuiApplication* app = [] {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "editor_test";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}

class TRecordingView : public TEditorView {
 public:
  void ShowPrompt(const std::string& text) override {
    TEditorView::ShowPrompt(text);
    std::string t = text;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    Prompts.push_back(t);
  }
  void SetCancelMoveEnabled(bool on) override { CancelMoveEnabled = on; }
  void SetSymbolPictureMode(bool on) override { PictureMode = on; }
  void PlaceCursor(int32_t x, int32_t y) override {
    CursorX = x;
    CursorY = y;
  }
  void CanvasChanged() override { ++CanvasChanges; }
  std::string LastPrompt() const { return Prompts.empty() ? std::string() : Prompts.back(); }

  std::vector<std::string> Prompts;
  bool CancelMoveEnabled = false;
  bool PictureMode = false;
  int32_t CursorX = -1, CursorY = -1;
  int CanvasChanges = 0;
};

class EditorFixture : public ::testing::Test {
 public:
  static constexpr auto kDeadline = std::chrono::seconds(30);

  void SetUp() override {
    EnsureEditorGuiApp();
    ResetSettings();
    ResetColourAndFontTables();
    ResetPageLists();
    RegisterSymbolClasses();
    EditorState.Reset();
    GraphList = new TKovList;
    SymList = new TKovList;
    EnsureDeletionLists();
    Canvas = QImage(800, 600, QImage::Format_RGB32);
    Canvas.fill(Qt::white);
    DrawContext.SetWindowTarget(&Canvas);
    DrawContext.GridTicked = false;
    DrawContext.ScrollX = DrawContext.ScrollY = 0;
  }
  void TearDown() override {
    StopThread();
    DrawContext.SetWindowTarget(nullptr);
    ResetPageLists();
    EditorState.Reset();
  }

  void StartThread() {
    Thread = std::make_unique<TPiirtoThread>(View);
    PiirtoThread = Thread.get();
    Thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return Thread->IdleAfter(0); }));
  }
  void StopThread() {
    if (!Thread) return;
    Thread->Stop();
    PiirtoThread = nullptr;
    Thread.reset();
  }

  // Serves the thread's calls until pred holds or the deadline passes.
  template <class F>
  bool WaitUntil(F pred) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
      Thread->Sync().DrainFor(std::chrono::milliseconds(5));
      if (pred()) return true;
    }
    return false;
  }

  // One event; x < 0 keeps the mouse where it was.
  void Post(int code, uint8_t button = kButtonKey, uint8_t shift = 0, int x = -1, int y = -1) {
    const int n = Thread->EventsTaken();
    ASSERT_TRUE(WaitUntil([&] { return Thread->IdleAfter(n); })) << "thread busy before event " << code;
    EditorState.EventShift = shift;
    EditorState.EventButton = button;
    if (x >= 0) {
      EditorState.MouseX = x;
      EditorState.MouseY = y;
    }
    EditorState.EventCode = code;
    EditorState.EventPending.store(true, std::memory_order_release);
    ASSERT_TRUE(WaitUntil([&] { return Thread->IdleAfter(n + 1); })) << "event " << code << " not served";
  }
  void Click(int x, int y, uint8_t button = kButtonLeft, uint8_t shift = 0) { Post(0, button, shift, x, y); }
  void Key(int code, uint8_t shift = 0) { Post(code, kButtonKey, shift); }
  void Text(const std::string& s) {
    for (char c : s) Key(static_cast<unsigned char>(c));
  }
  // The palette's tool button (what SpeedButtonsClick leaves for the thread).
  void Tool(int type) { EditorState.ToolType = type; }
  // The SYM button: symbol mode on, Enter posted so that the shape loop ends.
  void SymbolModeOn() {
    EditorState.SymbolMode = true;
    EditorState.ToolType = kToolSymbolMode;
    EditorState.NewSymbolType = kToolSymbolMode;
    EditorState.CurSym.KindMask = 255;
    Key(kKeyEnter);
  }

  template <class T>
  T* Graph(int i) {
    return dynamic_cast<T*>(GraphList->At(i));
  }
  template <class T>
  T* Sym(int i) {
    return dynamic_cast<T*>(SymList->At(i));
  }
  void AddRect(int x, int y, int x2, int y2) {
    auto* r = new TGraphRect;
    r->X = static_cast<int16_t>(x), r->Y = static_cast<int16_t>(y);
    r->X2 = static_cast<int16_t>(x2), r->Y2 = static_cast<int16_t>(y2);
    r->LineColour = 1;
    r->LineWidth = 1;
    GraphList->Add(r);
  }

  QImage Canvas;
  TRecordingView View;
  std::unique_ptr<TPiirtoThread> Thread;
};
