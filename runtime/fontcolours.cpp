#include "runtime/fontcolours.h"

#include <QAction>
#include <QColorDialog>
#include <QFontDialog>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "page/colours.h"
#include "runtime/kovform.h"
#include "ui_kovform.h"

TFontDialogHook FontDialogHook;
TColourDialogHook ColourDialogHook;

namespace {

constexpr uint8_t kBold = 1, kItalic = 2, kUnderline = 4, kStrikeOut = 8;

bool RunFontDialog(TKovForm1& form, QFont& font) {
  if (FontDialogHook) return FontDialogHook(font);
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font, &form);
  if (ok) font = chosen;
  return ok;
}

bool RunColourDialog(TKovForm1& form, std::array<QRgb, 16>& colours) {
  if (ColourDialogHook) return ColourDialogHook(colours);
  for (int i = 0; i < 16; ++i)
    QColorDialog::setCustomColor(i, QColor::fromRgb(colours[static_cast<size_t>(i)]));
  QColorDialog dialog(&form);
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  for (int i = 0; i < 16; ++i) colours[static_cast<size_t>(i)] = QColorDialog::customColor(i).rgb();
  return true;
}

// The font and colour tables live in the parameter file (FILES ParFile +
// ".INI"), where the start-up reads them.
bool WriteParameter(const std::string& section, const std::string& key, const std::string& value) {
  if (IniWriteString(ParIniPath, section, key, value)) return true;
  MessageBox("Varoitus", "Tiedostoon " + ParIniPath + " ei voi kirjoittaa !");
  return false;
}
bool WriteParameter(const std::string& section, const std::string& key, int32_t value) {
  return WriteParameter(section, key, std::to_string(value));
}

}  // namespace

void ChooseFontEntry(TKovForm1& form) {
  const auto answer = InputBox("Fontin valinta", "Anna fontin indeksi 0..10:", "0");
  if (!answer) return;
  bool ok = false;
  const int n = QString::fromStdString(*answer).trimmed().toInt(&ok);
  if (!ok || n < 0 || n >= kFontCount) return;
  TKovFont& entry = FontTable[n];
  QFont font(QString::fromStdString(Win1252ToUtf8(entry.Name)));
  font.setPointSize(std::max(1, entry.Size[0]));
  font.setBold(entry.Style & kBold);
  font.setItalic(entry.Style & kItalic);
  font.setUnderline(entry.Style & kUnderline);
  font.setStrikeOut(entry.Style & kStrikeOut);
  if (!RunFontDialog(form, font)) return;
  entry.Name = Utf8ToWin1252(font.family().toStdString());
  entry.Style =
      static_cast<uint8_t>((font.bold() ? kBold : 0) | (font.italic() ? kItalic : 0) |
                           (font.underline() ? kUnderline : 0) | (font.strikeOut() ? kStrikeOut : 0));
  entry.Size[0] = std::max(1, font.pointSize());
  // The other sizes keep their proportions to the default entry's (a default
  // without a first size leaves them all at the first one).
  const TKovFont& d = DefaultFonts[n];
  for (int s = 1; s < kSizeCount; ++s)
    entry.Size[static_cast<size_t>(s)] =
        d.Size[0] != 0 ? MulDiv(entry.Size[0], d.Size[static_cast<size_t>(s)], d.Size[0]) : entry.Size[0];
  const std::string section = "Font" + std::to_string(n);
  // A failed write says so (WriteParameter's message) and ends the writing.
  if (WriteParameter(section, "Name", entry.Name) && WriteParameter(section, "Size", entry.Size[0]))
    WriteParameter(section, "Style", static_cast<int32_t>(entry.Style));
  form.RepaintPage();
}

void ChooseColours(TKovForm1& form) {
  std::array<QRgb, 16> colours{};
  for (int i = 0; i < kColourCount; ++i) colours[static_cast<size_t>(i)] = PageColours[i] & 0xFFFFFF;
  if (!RunColourDialog(form, colours)) return;
  // A failed write says so once (WriteParameter's message); the colours still
  // apply until the program ends.
  bool writing = true;
  for (int i = 0; i < kColourCount; ++i) {
    const QRgb c = colours[static_cast<size_t>(i)] | 0xFF000000u;
    if (writing && (c & 0xFFFFFF) != (PageColours[i] & 0xFFFFFF))
      writing = WriteParameter("Colors", "C" + std::to_string(i), static_cast<int32_t>(ColorRefFromRgb(c)));
    PageColours[i] = c;
  }
  // The background first, so the repaint clears the page with it.
  BackgroundColour = PageColours[0];
  form.RepaintPage();
}

void ConnectFontColours(TKovForm1* form) {
  QObject::connect(form->Form()->Fontit1, &QAction::triggered, form, [form] { ChooseFontEntry(*form); });
  QObject::connect(form->Form()->Varit1, &QAction::triggered, form, [form] { ChooseColours(*form); });
}
