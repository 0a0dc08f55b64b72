// TEditorView: what the drawing thread needs of the windows, run on the main
// thread inside the synchronous call. The program's view (runtime/) forwards
// to the tool palette and the main window; tests record the calls. Every
// default does nothing, so a view overrides only what it shows.
#pragma once

#include <cstdint>
#include <string>

class TEditorView {
 public:
  virtual ~TEditorView() = default;
  // The prompt label IlmTxt (UTF-8, already padded).
  virtual void ShowPrompt(const std::string& text) { Prompt = text; }
  virtual std::string PromptText() const { return Prompt; }
  // Enables the first n of the eight tool buttons, or disables all of them
  // except a pressed one.
  virtual void EnableTools(int n, bool on) { (void)n, (void)on; }
  // Shows the tool button of tag 1..8 pressed (7 = select).
  virtual void PressTool(int tag) { (void)tag; }
  // "Peruuta siirto" of the editing menu.
  virtual void SetCancelMoveEnabled(bool on) { (void)on; }
  // The SYM button reads "Valmis" while a SYM's picture is drawn.
  virtual void SetSymbolPictureMode(bool on) { (void)on; }
  // The palette's "Täytetty" button and the menu item "Painike" follow the
  // selected object.
  virtual void SetPaintDown(bool down) { (void)down; }
  virtual void SetButtonTicked(bool ticked) { (void)ticked; }
  // Moves the mouse cursor onto a page point (page coordinates).
  virtual void PlaceCursor(int32_t x, int32_t y) { (void)x, (void)y; }
  // Something was drawn into the window's canvas: show it.
  virtual void CanvasChanged() {}

 private:
  std::string Prompt;
};
