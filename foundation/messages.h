// Message and input boxes without a user interface library: the program
// installs handlers (the runtime shows Qt dialogs), tests install handlers
// that record what was asked and give scripted answers. Texts are UTF-8;
// convert Windows-1252 texts with Win1252ToUtf8 (foundation/textutil.h).
//
// With no handler installed, the text goes to stderr and the default answer
// comes back (the default text for an input box). Handlers are called on the
// thread that asks; the program's handler must bring the box to the main
// thread itself when a link thread asks.
#pragma once

#include <functional>
#include <optional>
#include <string>

enum class TMsgButtons { Ok, YesNo, YesNoCancel, OkCancel };
enum class TMsgAnswer { Ok, Yes, No, Cancel };

struct TMessageRequest {
  std::string Caption;
  std::string Text;
  TMsgButtons Buttons = TMsgButtons::Ok;
  TMsgAnswer Default = TMsgAnswer::Ok;
};
struct TInputRequest {
  std::string Caption;
  std::string Prompt;
  std::string Default;
  bool Masked = false;  // password entry
};

using TMessageHandler = std::function<TMsgAnswer(const TMessageRequest&)>;
using TInputHandler = std::function<std::optional<std::string>(const TInputRequest&)>;

// A stop asked from outside the program (SIGTERM, SIGINT): from then on no
// box is shown, also with a handler installed. A message goes to stderr and
// its default answer comes back, an input box is cancelled, so neither the
// rest of the start-up nor the shutdown waits for an operator. Any thread.
void RequestStop();
bool StopRequested();
// Tests start again from a program that was not asked to stop.
void ResetStopRequest();

// Installs (or, with empty functions, removes) the handlers.
void SetMessageHandler(TMessageHandler handler);
void SetInputHandler(TInputHandler handler);

// A message or a question. Default: the answer without a handler (and the
// default button); when not given, Ok for Ok, Yes for the questions.
TMsgAnswer MessageBox(const std::string& caption, const std::string& text, TMsgButtons buttons = TMsgButtons::Ok);
TMsgAnswer MessageBox(const std::string& caption, const std::string& text, TMsgButtons buttons, TMsgAnswer def);
// The warning box of the program: caption "Varoitus", one OK button.
void ShowWarning(const std::string& text);
// The text entered, or none when cancelled.
std::optional<std::string> InputBox(const std::string& caption, const std::string& prompt, const std::string& def,
                                    bool masked = false);
