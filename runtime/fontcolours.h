// "Muokkaa" > "Fontit" (ChooseFontEntry) and "Värit" (ChooseColours): one
// entry of the font table or the 16 page colours changed through the
// desktop's font and colour dialogs and written to the main settings file.
// Main thread.
#pragma once

#include <QFont>
#include <QRgb>
#include <array>
#include <functional>

class TKovForm1;

// The dialogs (tests replace them): true when accepted, the choice written
// back into the argument.
using TFontDialogHook = std::function<bool(QFont&)>;
using TColourDialogHook = std::function<bool(std::array<QRgb, 16>&)>;
extern TFontDialogHook FontDialogHook;
extern TColourDialogHook ColourDialogHook;

void ChooseFontEntry(TKovForm1& form);
void ChooseColours(TKovForm1& form);

// The one-line hook of TKovForm1.
void ConnectFontColours(TKovForm1* form);
