/*
 * Routes message and input requests to replaceable handlers, falling back to stderr and a ready
 * answer. Each box copies its handler under the shared mutex, then calls the copy after unlocking.
 * The stop flag is a separate atomic, read before a handler is called.
 */
#include "foundation/messages.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

std::mutex HandlerLock;
TMessageHandler MessageHandler;
TInputHandler InputHandler;

std::atomic<bool> Stopping{false};

// YesNoCancel gives Yes, so an unanswered question counts as agreed unless the caller passes its
// own def.
TMsgAnswer FirstButton(TMsgButtons buttons) {
  return buttons == TMsgButtons::Ok || buttons == TMsgButtons::OkCancel ? TMsgAnswer::Ok : TMsgAnswer::Yes;
}

}  // namespace

// Takes no lock and does not interrupt a handler already running; only later boxes see the flag.
void RequestStop() { Stopping.store(true, std::memory_order_release); }
bool StopRequested() { return Stopping.load(std::memory_order_acquire); }
void ResetStopRequest() { Stopping.store(false, std::memory_order_release); }

void SetMessageHandler(TMessageHandler handler) {
  std::lock_guard<std::mutex> g(HandlerLock);
  MessageHandler = std::move(handler);
}

void SetInputHandler(TInputHandler handler) {
  std::lock_guard<std::mutex> g(HandlerLock);
  InputHandler = std::move(handler);
}

TMsgAnswer MessageBox(const std::string& caption, const std::string& text, TMsgButtons buttons) {
  return MessageBox(caption, text, buttons, FirstButton(buttons));
}

TMsgAnswer MessageBox(const std::string& caption, const std::string& text, TMsgButtons buttons, TMsgAnswer def) {
  TMessageHandler handler;
  {
    std::lock_guard<std::mutex> g(HandlerLock);
    // Calling the handler under this non-recursive lock would deadlock if it opened another box.
    handler = MessageHandler;
  }
  if (handler && !StopRequested()) return handler(TMessageRequest{caption, text, buttons, def});
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
  return def;
}

void ShowWarning(const std::string& text) { MessageBox("Varoitus", text, TMsgButtons::Ok); }

std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt, const std::string& def,
                                    bool masked) {
  TInputHandler handler;
  {
    std::lock_guard<std::mutex> g(HandlerLock);
    handler = InputHandler;
  }
  // Returns nullopt, not def, so the caller cannot mistake a stop for accepted text.
  if (StopRequested()) {
    std::fprintf(stderr, "%s: %s (cancelled: the program stops)\n", caption.c_str(), prompt.c_str());
    return std::nullopt;
  }
  if (handler) return handler(TInputRequest{caption, prompt, def, masked});
  std::fprintf(stderr, "%s: %s\n", caption.c_str(), prompt.c_str());
  return def;
}
