/*
 * Carries out the display's image export commands. Answers from the dialogs are kept in
 * ExportSettings and the clicked region in ModelEdit.SearchRect; ExportImage joins them into one
 * request for ExportPageImage and then reopens the page. A series takes the same path:
 * TallennaKuvasarja1Click sets the base name and count, and SaveNextImage writes one numbered
 * image per call. Whether a series runs is not stored separately but read from the visibility of
 * its menu items.
 */
#include "runtime/imageexport.h"

#include <QAction>
#include <QFileInfo>
#include <QScrollBar>
#include <algorithm>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "page/drawcontext.h"
#include "page/export.h"
#include "page/graphobject.h"
#include "runtime/kovform.h"
#include "runtime/outputhooks.h"
#include "ui_kovform.h"

TExportSettings ExportSettings;

namespace {

constexpr uint16_t kSeriesWaitBit = 2;  // word 2043 bit 1: the next image waits

QString Ui8(const std::string& win1252) {
  return QString::fromStdString(Win1252ToUtf8(win1252));
}

// The order matters: DialogFilter is a 1-based index into this list and goes into the export
// request as Filter.
const QStringList& ImageFilters() {
  static const QStringList filters = {
      QStringLiteral("Color Bitmap (*.bmp)"), QStringLiteral("Monochrome Bitmap (*.bmp)"),
      QStringLiteral("Color JPEG (*.jpg)"), QStringLiteral("Monochrome JPEG (*.jpg)")};
  return filters;
}

// More than looks: SeriesRunning reads this visibility as the state of the series.
void ShowSeriesItems(TKovForm1& form, bool visible) {
  form.Form()->TallennaSeuraava1->setVisible(visible);
  form.Form()->LopetaTallennus1->setVisible(visible);
}

void SetPrompt(TKovForm1& form, const char* text) {
  QAction* prompt = form.Form()->SymTekoTxt;
  prompt->setText(QString::fromUtf8(text));
  prompt->setVisible(text[0] != '\0');
}

// SaveImageDialog1 in OletDir.
bool RunSaveImageDialog(TKovForm1& form) {
  TFileDialogRequest request;
  request.Save = true;
  request.Caption = QStringLiteral("Tallenna kuva");
  request.Directory = Ui8(Vakiot.OletDir);
  request.FileName = Ui8(ExportSettings.DialogFileName);
  request.Filters = ImageFilters();
  request.FilterIndex = ExportSettings.DialogFilter;
  // Cancelling leaves the stored name and filter untouched.
  if (!RunFileDialog(&form, request)) return false;
  ExportSettings.DialogFileName = Utf8ToWin1252(request.FileName.toStdString());
  // An index outside the four filters falls back to the first.
  ExportSettings.DialogFilter =
      request.FilterIndex >= 1 && request.FilterIndex <= 4 ? request.FilterIndex : 1;
  return true;
}

}  // namespace

void OnTeeValinta(TKovForm1& form) {
  form.RegionSelect = true;
  // Left at -1 marks that the first corner is still awaited; RegionClick tells its two clicks
  // apart by it.
  ModelEdit.SearchRect.Left = -1;
  SetPrompt(form, "Vasen alanurkka");
}

void RegionClick(TKovForm1& form, QPoint p) {
  TKovRect& r = ModelEdit.SearchRect;
  if (r.Left == -1) {
    // Keeps the stored corner from looking like the -1 marker, which would make the second click
    // count as the first again.
    r.Left = std::max(0, p.x());
    r.Bottom = p.y();
    SetPrompt(form, "Oikea ylänurkka");
    return;
  }
  r.Right = p.x();
  r.Top = p.y();
  form.RegionSelect = false;
  SetPrompt(form, "");
  // The second corner must lie to the right of and above the first: (10, 80) then (60, 20) gives a
  // frame. Otherwise no frame is set, and ExportImage takes what the window shows.
  ModelEdit.SearchBoxOn = r.Left < r.Right && r.Top < r.Bottom;
  form.RepaintPage();
}

void MaaritaZoom1Click(TKovForm1&) {
  const std::optional<std::string> answer =
      InputBox("Kuvan zoomaus", "Anna zoom:", std::to_string(ExportSettings.ExportZoom));
  if (answer) ExportSettings.ExportZoom = StrToIntOrZero(*answer);
}

void JpgLaatu1Click(TKovForm1&) {
  const std::optional<std::string> answer =
      InputBox("JPG-kuvan laatu", "1..100", std::to_string(ExportSettings.JpegQuality));
  if (!answer) return;
  // 0 and 101 both give 75, while 1 and 100 are kept.
  const int32_t q = ParseIntDef(*answer, 75);
  ExportSettings.JpegQuality = q >= 1 && q <= 100 ? q : 75;
}

bool ExportImage(TKovForm1& form) {
  // 1. 2. The region in page coordinates: the search frame, else what the
  // window shows.
  const bool hadBox = ModelEdit.SearchBoxOn;
  TKovRect r{};
  if (hadBox) {
    r = ModelEdit.SearchRect;
  } else {
    const QSize view = form.Page()->viewport()->size();
    r = TKovRect{form.ScrollX(), form.ScrollY(), form.ScrollX() + view.width(),
                 form.ScrollY() + view.height()};
  }
  // The zooms are divisors below, so they are held to at least 1.
  const int32_t zx = std::max(1, DrawContext.ZoomX), zy = std::max(1, DrawContext.ZoomY);
  TExportRequest request;
  request.Page = form.ShownPage;
  request.HasRegion = true;
  // Takes the display's zoom out of the region: x 300 at 150 percent becomes 200. The export's own
  // zoom travels separately in the request.
  request.Left = MulDiv(r.Left, 100, zx);
  request.Right = MulDiv(r.Right, 100, zx);
  request.Top = MulDiv(r.Top, 100, zy);
  request.Bottom = MulDiv(r.Bottom, 100, zy);
  request.Zoom = ExportSettings.ExportZoom;
  request.Filter = ExportSettings.DialogFilter;
  request.Quality = ExportSettings.JpegQuality;
  request.FileName = ExportSettings.DialogFileName;
  // 3.-6.
  ModelEdit.SearchBoxOn = false;
  const TExportResult result = ExportPageImage(request);
  // 7. The page as it was, the region forgotten.
  form.OpenPage(true, form.ShownPage);
  // The page is reopened before this message, after a failure as well as a success.
  if (!result.Ok) MessageBox("KovView", "Kuvaa " + Win1252ToUtf8(result.Path) + " ei voitu tallentaa");
  return result.Ok;
}

void TallennaKuva1Click(TKovForm1& form) {
  if (RunSaveImageDialog(form)) ExportImage(form);
}

void TallennaKuvasarja1Click(TKovForm1& form) {
  const std::optional<std::string> answer = InputBox("Kuvasarjan Tallennus", "Kuvia kpl:", "0");
  if (!answer) return;
  const int32_t count = StrToIntOrZero(*answer);
  // A count of zero or less ends the command before the save dialog opens.
  if (count <= 0 || !RunSaveImageDialog(form)) return;
  const std::string& name = ExportSettings.DialogFileName;
  const size_t slash = name.find_last_of('/');
  // The search starts after the last slash, so a dot in a directory name does not cut the path. It
  // finds the first dot of the file name: "/a.b/kuva.v2.bmp" gives the base "/a.b/kuva".
  const size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
  ExportSettings.SeriesName = dot == std::string::npos ? name : name.substr(0, dot);
  ExportSettings.SeriesIndex = 1;
  ExportSettings.SeriesCount = count;
  // No image is written yet; the first one comes with SaveNextImage.
  ShowSeriesItems(form, true);
}

// Base "kuva" and index 3 give the name "kuva3", without an extension. It replaces DialogFileName,
// so the next save dialog starts from it.
void SaveNextImage(TKovForm1& form) {
  ExportSettings.DialogFileName = ExportSettings.SeriesName + std::to_string(ExportSettings.SeriesIndex);
  ExportImage(form);
  ++ExportSettings.SeriesIndex;
  // With a count of 2, the index is 3 after the second image and the series ends. Before that, the
  // wait bit is set for the next image.
  if (ExportSettings.SeriesIndex > ExportSettings.SeriesCount)
    LopetaTallennus1Click(form);
  else
    SetWordBits(kWordImageSeries, kSeriesWaitBit);
}

// Hiding the items is all that ends a series; the name and counters stay until the next one sets
// them.
void LopetaTallennus1Click(TKovForm1& form) {
  ShowSeriesItems(form, false);
}

bool SeriesRunning(TKovForm1& form) {
  return form.Form()->LopetaTallennus1->isVisible();
}

// Call it once per form, as a second call would make each command run twice. The form is the
// context of the connections, so they end with it and the captured reference cannot outlive it.
void ConnectExportCommands(TKovForm1& form) {
  Ui::TKovForm1* ui = form.Form();
  QObject::connect(ui->MaaritaRajat1, &QAction::triggered, &form, [&form] { OnTeeValinta(form); });
  QObject::connect(ui->MaaritaZoom1, &QAction::triggered, &form, [&form] { MaaritaZoom1Click(form); });
  QObject::connect(ui->JpgLaatu1, &QAction::triggered, &form, [&form] { JpgLaatu1Click(form); });
  QObject::connect(ui->TallennaKuva1, &QAction::triggered, &form, [&form] { TallennaKuva1Click(form); });
  QObject::connect(ui->TallennaKuvasarja1, &QAction::triggered, &form,
                   [&form] { TallennaKuvasarja1Click(form); });
  QObject::connect(ui->TallennaSeuraava1, &QAction::triggered, &form, [&form] { SaveNextImage(form); });
  QObject::connect(ui->LopetaTallennus1, &QAction::triggered, &form,
                   [&form] { LopetaTallennus1Click(form); });
}
