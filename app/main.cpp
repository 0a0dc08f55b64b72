// kovview: the operator display. All logic lives in the libraries; this is
// only the entry point.
#include "runtime/application.h"

int main(int argc, char** argv) { return RunKovView(argc, argv); }
