// The operator's mouse and keys on the page, the page menus and the two
// passwords.
#include <QAction>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScrollBar>
#include <algorithm>
#include <bit>
#include <iterator>
#include <set>

#include "editor/devicedef.h"
#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "foundation/wordmem.h"
#include "page/drawcontext.h"
#include "page/graphobject.h"
#include "page/kovlist.h"
#include "page/pagelists.h"
#include "page/symbols.h"
#include "runtime/imageexport.h"
#include "runtime/devicedialog.h"
#include "runtime/kovform.h"
#include "runtime/imageedit.h"
#include "ui_kovform.h"

namespace {

constexpr int32_t kNoNearest = 100000;
constexpr int64_t kMaxPageWord = 0xFFFF;  // the largest value of word 2056

// Page numbers n for which a file "SIVU<n>" with any extension (or none)
// lies in dir, names compared without regard to case. The number is written
// as the page number is ("SIVU07" is no name of page 7).
std::set<int32_t> PagesOnDisk(const std::string& dir) {
  std::set<int32_t> pages;
  const QDir d(QString::fromStdString(LocateFile(dir)));
  for (const QFileInfo& f : d.entryInfoList(QDir::Files)) {
    const QString base = f.fileName().section(QLatin1Char('.'), 0, 0).toUpper();
    if (!base.startsWith(QLatin1String("SIVU")) || base.size() == 4) continue;
    bool ok = false;
    const QString digits = base.mid(4);
    const int n = digits.toInt(&ok);
    if (ok && n >= 0 && digits == QString::number(n)) pages.insert(n);
  }
  return pages;
}

}  // namespace

QPoint CursorKeyPoint(QPoint from, int key, Qt::KeyboardModifiers modifiers) {
  int step = kDefaultKeyStep;
  QPoint p = from;
  if (modifiers & Qt::ControlModifier) {
    step = 1;
  } else if (modifiers & Qt::ShiftModifier) {
    step = kShiftKeyStep;
  } else if (Vakiot.GridSize >= 1) {
    step = Vakiot.GridSize;
    p = QPoint(DrawContext.SnapToGrid(p.x()), DrawContext.SnapToGrid(p.y()));
  }
  if (key == Qt::Key_Left) p.rx() -= step;
  if (key == Qt::Key_Right) p.rx() += step;
  if (key == Qt::Key_Up) p.ry() -= step;
  if (key == Qt::Key_Down) p.ry() += step;
  return p;
}

void TKovForm1::MovePointer(QPoint pagePoint) {
  MousePoint = pagePoint;
  const QPoint window(pagePoint.x() - ScrollX(), pagePoint.y() - ScrollY());
  QCursor::setPos(PageArea->viewport()->mapToGlobal(window));
}

void TKovForm1::ShowPopup2(QPoint windowPos) {
  // A page with an alternative zoom has no page menu.
  if (AltZoom) return;
  Popup2->popup(PageArea->viewport()->mapToGlobal(windowPos));
}

void TKovForm1::ShowRightClickMenu(QPoint windowPos) {
  const int i = FindClickable(MousePoint.x(), MousePoint.y());
  const auto* set = i >= 0 ? dynamic_cast<const TSymSet*>(ClickableList[static_cast<size_t>(i)]) : nullptr;
  if (!set) {
    ShowPopup2(windowPos);
    return;
  }
  // A SET symbol: its device, memo and information file, when defined.
  ReadDeviceDefinition(PopVakiot.IniPath, DeviceAddressText(set->SetWord, set->SetMask), PopVakiot, PopVakiotLast);
  // In the device-definition mode the click belongs to the definition
  // dialog, no menu opens.
  if (DeviceDefMode) {
    DefineDevice(*this, windowPos);
    return;
  }
  Ui->Nimi1->setText(QString::fromStdString(Win1252ToUtf8(PopVakiot.DevName)));
  Ui->Nimi1->setVisible(!PopVakiot.DevName.empty());
  Ui->Muistio1->setVisible(!PopVakiot.Memo.empty());
  Ui->Laitetiedot1->setVisible(!PopVakiot.Info.empty());
  if (Ui->Nimi1->isVisible() || Ui->Muistio1->isVisible() || Ui->Laitetiedot1->isVisible())
    Popup1->popup(PageArea->viewport()->mapToGlobal(windowPos));
  else
    ShowPopup2(windowPos);
}

void TKovForm1::KovMouseDown(Qt::MouseButton button, QPoint windowPos) {
  if (DrawContext.ToolPaletteShown) return;
  // 1.
  RightDrag = false;
  MousePoint = QPoint(windowPos.x() + ScrollX(), windowPos.y() + ScrollY());
  if (ImageEditMouseDown(this, button, windowPos)) return;
  // 2. The corners of the export region belong to the image export.
  if (RegionSelect) return RegionClick(*this, MousePoint);
  if (button == Qt::RightButton) {
    // 4. The right-click menus.
    ShowRightClickMenu(windowPos);
    DragPoint = windowPos;
    RightDrag = true;
    return;
  }
  if (button == Qt::LeftButton || button == Qt::MiddleButton) {
    // 5. A page button opens its page at once.
    ClickAt(MousePoint.x(), MousePoint.y());
    ShowSaveItem();
    if (GetWord(kWordPage) != ShownPageWord)
      OpenPage(true, GetWord(kWordPage));
    else
      UpdateChangedTiles();
  }
}

void TKovForm1::KovMouseMove(Qt::MouseButtons buttons, QPoint windowPos) {
  if (DrawContext.ToolPaletteShown) return;
  // 1.
  MousePoint = QPoint(windowPos.x() + ScrollX(), windowPos.y() + ScrollY());
  // 2. Right-button scrolling: the page follows the mouse.
  if (RightDrag && PageArea->viewport()->rect().contains(DragPoint)) {
    if (buttons & Qt::RightButton) {
      SetScroll(ScrollX() + DragPoint.x() - windowPos.x(), ScrollY() + DragPoint.y() - windowPos.y());
      DragPoint = windowPos;
    } else {
      RightDrag = false;
    }
    return;
  }
  // 3. The pointing hand over clickable symbols.
  const bool over = FindClickable(MousePoint.x(), MousePoint.y()) >= 0;
  if (over != HandCursor) {
    HandCursor = over;
    if (over)
      PageArea->viewport()->setCursor(Qt::PointingHandCursor);
    else
      PageArea->viewport()->unsetCursor();
  }
}

void TKovForm1::FormMouseUp() {
  RightDrag = false;
}

void TKovForm1::KovKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (DrawContext.ToolPaletteShown) return;
  switch (key) {
    case Qt::Key_CapsLock:
      CapsLockOn = !CapsLockOn;
      break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
      MovePointer(CursorKeyPoint(MousePoint, key, modifiers));
      break;
    case Qt::Key_End: {
      if (modifiers & Qt::ControlModifier) break;
      int32_t x = 0, y = 0, best = kNoNearest;
      if (GraphList) GraphList->NearestPoint(x, y, best, MousePoint.x(), MousePoint.y(), true);
      if (SymList) SymList->NearestPoint(x, y, best, MousePoint.x(), MousePoint.y(), GraphList == nullptr);
      if (best < kNoNearest) MovePointer(QPoint(x, y));
      break;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      ClickAt(MousePoint.x(), MousePoint.y());
      // The search frame (an export region among others) goes with the
      // repaint below.
      ModelEdit.SearchBoxOn = false;
      ShowSaveItem();
      if (GetWord(kWordPage) != ShownPageWord)
        OpenPage(true, GetWord(kWordPage));
      else
        RepaintPage();
      break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      // Only the pages on disk are looked at, so a large MaxSivu costs
      // nothing; the page word holds 16 bits, so no page above 65535 is a
      // candidate.
      const std::set<int32_t> pages = PagesOnDisk(Vakiot.OletDir);
      const int32_t shown = GetWord(kWordPage);
      int32_t found = -1;
      if (key == Qt::Key_PageUp) {
        const int64_t last = std::min<int64_t>(int64_t{Vakiot.MaxSivu} + 1, kMaxPageWord);
        const auto next = pages.upper_bound(shown);
        if (next != pages.end() && *next <= last) found = *next;
      } else {
        const auto next = pages.lower_bound(shown);
        if (next != pages.begin()) found = *std::prev(next);
      }
      if (found >= 0) {
        SetWord(kWordPage, static_cast<uint16_t>(found));
        OpenPage(true, found);
      }
      break;
    }
    default:
      break;
  }
}

void TKovForm1::KovKeyUp(int key) {
  if (DrawContext.ToolPaletteShown) return;
  if (key == Qt::Key_Tab && GetWord(kWordPage) != PrevPageWord) {
    SetWord(kWordPage, PrevPageWord);
    OpenPage(true, GetWord(kWordPage));
  }
}

void TKovForm1::Sivulle1Click() {
  const std::optional<std::string> answer = InputBox("", "Mene sivulle:", std::to_string(GetWord(kWordPage)));
  if (!answer) return;
  SetWord(kWordPage, static_cast<uint16_t>(StrToIntOrZero(*answer)));
}

void TKovForm1::PassWord2Click() {
  // A cancelled box answers its default "0", as an input box does: cancelling
  // locks the panel again unless no password is set.
  const std::string answer = InputBox("Salasana", "Anna muokkauksen salasana", "0", true).value_or("0");
  ChangeAllowed = StrToIntOrZero(answer) == Vakiot.PassWord;
  UpdateMenuState();
}

void TKovForm1::PassWord1Click() {
  const std::string answer = InputBox("Salasana", "Anna muokkauksen salasana", "0", true).value_or("0");
  SetEditingOpen(StrToIntOrZero(answer) == Vakiot.MuokPasW);
}

void TKovForm1::Keybrd1Click() {
  SymbolMenu.Keyboard = Ui->Keybrd1->isChecked();
}

void TKovForm1::PopUp1Click() {
  if (DeviceDefMode) {
    Ui->SymTekoTxt->setText(QString());
    Ui->SymTekoTxt->setVisible(false);
    DeviceDefMode = false;
    Ui->PopUp1->setText(QStringLiteral("Laitemäärittelyt"));
  } else if (!DrawContext.ToolPaletteShown) {
    Ui->SymTekoTxt->setText(QStringLiteral("LAITEMÄÄRITTELYT, KLIKKAA HIIREN OIKEALLA NAPILLA"));
    Ui->SymTekoTxt->setVisible(true);
    DeviceDefMode = true;
    Ui->PopUp1->setText(QStringLiteral("Lopeta laitemäärittely"));
  }
}
