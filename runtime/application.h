// The program start of kovview: settings, the application object, the main
// window and the event loop. Returns the process exit status.
#pragma once

int RunKovView(int argc, char** argv);
