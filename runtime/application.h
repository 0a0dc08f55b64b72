// The program start of kovview: settings, the application object, the
// message service's dialogs, the main window and the event loop. Returns the
// process exit status.
#pragma once

#include "foundation/messages.h"

int RunKovView(int argc, char** argv);

// The message service's handlers as Qt dialogs (Finnish buttons; input boxes
// masked for passwords). A thread other than the main thread is served on
// the main thread.
TMsgAnswer ShowQtMessage(const TMessageRequest& request);
std::optional<std::string> ShowQtInput(const TInputRequest& request);
// SIGTERM and SIGINT close the main window as "Lopeta" does; the handler only
// notes the stop (RequestStop: no further box) and writes a byte into a pipe
// that the main thread watches once the application object exists. Called
// before it (the signals only) and after it (the watch).
void InstallTerminationSignals();
// True once SIGTERM or SIGINT asked the program to stop (main thread): the
// editor then keeps unsaved changes aside instead of asking.
bool TerminationWasRequested();
