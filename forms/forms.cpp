// Compiles every generated form once, so that a broken layout fails here and
// the headers exist before runtime/ and editor/ include them.
#include "ui_dialogform2.h"
#include "ui_editform1.h"
#include "ui_kovform.h"
#include "ui_siirtoform.h"
#include "ui_startform.h"
