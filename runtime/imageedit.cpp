/*
 * Runs an editing state over the page's background images: clicks pick an entry of the list that
 * DrawContext points to, the pop-up menu adds, resizes or deletes, and ending the state saves the
 * list or reads it again. SelectedIndex and ResizeStep decide what the next click means, and the
 * frame round the selection is drawn through EditorState. The list can be replaced when a page
 * opens, so it is fetched anew through Images(). The free functions at the end find the form's
 * editor by object name and pass calls on to it.
 */
#include "runtime/imageedit.h"

#include <QAction>
#include <QMenu>

#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "page/drawcontext.h"
#include "page/editorstate.h"
#include "page/images.h"
#include "runtime/kovform.h"
#include "runtime/outputhooks.h"
#include "ui_kovform.h"

namespace {

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The right and bottom edges lie outside, so two images that share an edge never both claim a
// click.
bool Contains(const TKovRect& r, QPoint p) {
  return p.x() >= r.Left && p.x() < r.Right && p.y() >= r.Top && p.y() < r.Bottom;
}

}  // namespace

TImageEdit::TImageEdit(TKovForm1* form) : QObject(form), Form(form) {
  // ImageEditOf and ImageEditOn find the editor by this name, so the three must agree.
  setObjectName(QStringLiteral("ImageEdit"));
  PopupMenu = new QMenu(form);
  PopupMenu->setObjectName(QStringLiteral("ImagePopup1"));
  // The first item names the selected image; its index is the selection.
  NameItem = PopupMenu->addAction(QString());
  NameItem->setEnabled(false);
  PopupMenu->addSeparator();
  // Has no handler: choosing it just closes the menu.
  PopupMenu->addAction(QStringLiteral("Peruuta"));
  connect(PopupMenu->addAction(QStringLiteral("Uusi Image")), &QAction::triggered, this,
          [this] { UusiImageClick(); });
  ResizeItem = PopupMenu->addAction(QStringLiteral("Muuta kokoa"));
  connect(ResizeItem, &QAction::triggered, this, [this] { MuutaKokoaClick(); });
  DeleteItem = PopupMenu->addAction(QStringLiteral("Poista Image"));
  connect(DeleteItem, &QAction::triggered, this, [this] { PoistaImageClick(); });
  PopupMenu->addSeparator();
  connect(PopupMenu->addAction(QStringLiteral("Lopeta Muokkaus")), &QAction::triggered, this,
          [this] { End(); });
}

// DrawContext holds a plain pointer, so it must not outlive the list owned here. A list that came
// from elsewhere is left in place.
TImageEdit::~TImageEdit() {
  if (OwnList && DrawContext.Images == OwnList.get()) DrawContext.Images = nullptr;
}

// Gives the list the page uses, or null when it has none. DrawContext's pointer decides: an own
// list it no longer points to is freed here, so a result must not be kept across the opening of a
// page.
TKovImageList* TImageEdit::Images() {
  if (OwnList && DrawContext.Images != OwnList.get()) OwnList.reset();  // the page was opened again
  return DrawContext.Images;
}

// Page 7 gives SIVU7.INI in OletDir. The path is in Windows-1252, so the messages convert it
// first.
std::string TImageEdit::PageIni() const {
  return LocateFile(Vakiot.OletDir + "SIVU" + std::to_string(Form->ShownPage) + ".INI");
}

void TImageEdit::SetCaption(const char* text) {
  QAction* prompt = Form->Form()->SymTekoTxt;
  prompt->setText(Q(text));
  prompt->setVisible(text[0] != '\0');
}

void TImageEdit::ImageMuokkausClick() {
  if (Editing)
    End();
  else
    Start();
}

void TImageEdit::Start() {
  if (Editing || DrawContext.ToolPaletteShown) return;
  Editing = true;
  SelectedIndex = -1;
  ResizeStep = 0;
  NameItem->setText(QString());
  // setChecked does not emit triggered, so this cannot run ImageMuokkausClick again.
  Form->Form()->ImageMuokkaus1->setChecked(true);
  Form->UpdateMenuState();
}

// Answers true when editing is already off, so callers can ask without checking first. Cancel in
// the question does not mean "go on editing": it drops the changes and ends. Only a failed save
// returns false, with Editing and the selection kept so that the operator can try again.
bool TImageEdit::End() {
  if (!Editing) return true;
  FrameOff();
  TKovImageList* images = Images();
  if (images && images->Changed) {
    const TMsgAnswer a =
        MessageBox("KovView", "Tallennetaanko Imagemuutokset?", TMsgButtons::OkCancel, TMsgAnswer::Ok);
    if (a == TMsgAnswer::Ok) {
      if (!images->Save(PageIni())) {
        ShowWarning("Kuvamuutoksia ei voitu tallentaa: " + Win1252ToUtf8(PageIni()));
        return false;
      }
    } else {
      // The changes are discarded: the page's files give the images again.
      images->Changed = false;
      Editing = false;
      ReopenPage();
    }
  }
  Editing = false;
  SelectedIndex = -1;
  ResizeStep = 0;
  SetCaption("");
  Form->Form()->ImageMuokkaus1->setChecked(false);
  Form->Form()->SaveRek1->setText(QString());
  Form->UpdateMenuState();
  return true;
}

void TImageEdit::ReopenPage() {
  // The images as the page's settings file gives them (the page's other
  // settings stay as read when the page opened).
  SelectedIndex = -1;
  if (TKovImageList* images = Images()) {
    // Only the entries are replaced. The list object stays where it is, so DrawContext's pointer
    // and the list's owner remain valid.
    TKovImageList fresh(PageIni(), Vakiot.OletDir, Form->ShownPage);
    images->Entries = std::move(fresh.Entries);
    images->Changed = false;
  }
  Form->RepaintPage();
}

void TImageEdit::FrameOff() {
  if (!EditorState.SearchBoxOn) return;
  EditorState.SearchBoxOn = false;
  Form->RepaintPage();
}

void TImageEdit::ShowSelected() {
  TKovImageList* images = Images();
  // The list may have shrunk or gone since the index was set; a stale index falls back to "nothing
  // selected" here.
  if (!images || SelectedIndex < 0 || SelectedIndex >= images->Count()) {
    SelectedIndex = -1;
    NameItem->setText(QString());
    return;
  }
  const auto& e = images->Entries[static_cast<size_t>(SelectedIndex)];
  NameItem->setText(QString::fromStdString(Win1252ToUtf8(BaseName(e.Path))));
  // The frame is a copy of the rectangle, so code that changes the image's rectangle must set it
  // again, as MouseDown does.
  EditorState.SearchRect = e.Image.ImageRect;
  EditorState.SearchBoxOn = true;
  Form->RepaintPage();
}

void TImageEdit::Select(QPoint p) {
  FrameOff();
  TKovImageList* images = Images();
  const int n = images ? images->Count() : 0;
  // The search starts after the current selection and wraps round. With three images and number 1
  // selected it tries 2, 0, 1: an overlapping image gets its turn, and the current one is kept if
  // it is alone under the pointer. An empty list never reaches the modulo.
  const int first = SelectedIndex >= 0 ? SelectedIndex + 1 : 0;
  SelectedIndex = -1;
  for (int k = 0; k < n; ++k) {
    const int i = (first + k) % n;
    if (Contains(images->Entries[static_cast<size_t>(i)].Image.ImageRect, p)) {
      SelectedIndex = i;
      break;
    }
  }
  ShowSelected();
}

// Returns true for every click while editing, which keeps the click from the page's symbols and
// menus in KovMouseDown. During a resize either button sets a corner.
bool TImageEdit::MouseDown(Qt::MouseButton button, QPoint p, QPoint windowPos) {
  if (!Editing) return false;
  LastPoint = p;
  if (ResizeStep == 1) {
    Corner = p;
    ResizeStep = 2;
    SetCaption("Oikea ylänurkka");
    return true;
  }
  if (ResizeStep == 2) {
    ResizeStep = 0;
    SetCaption("");
    TKovImageList* images = Images();
    if (images && SelectedIndex >= 0 && SelectedIndex < images->Count()) {
      // Left and bottom from the first click, right and top from the second,
      // as given.
      TKovRect& r = images->Entries[static_cast<size_t>(SelectedIndex)].Image.ImageRect;
      // Clicks at (10, 80) and then (60, 20) give Left 10, Top 20, Right 60, Bottom 80.
      r = TKovRect{Corner.x(), p.y(), p.x(), Corner.y()};
      images->Changed = true;
      EditorState.SearchRect = r;
      EditorState.SearchBoxOn = true;
    }
    Form->RepaintPage();
    return true;
  }
  // A right click keeps an existing selection, so the menu acts on the image reached by left
  // clicks even where several overlap. Without a selection it picks one first.
  if (button == Qt::LeftButton || SelectedIndex < 0) Select(p);
  if (button == Qt::RightButton) {
    ResizeItem->setEnabled(SelectedIndex >= 0);
    DeleteItem->setEnabled(SelectedIndex >= 0);
    // popup() returns at once; the items run later through their connections. It needs the window
    // position, not the scrolled page point.
    PopupMenu->popup(Form->Page()->viewport()->mapToGlobal(windowPos));
  }
  return true;
}

void TImageEdit::UusiImageClick() {
  TFileDialogRequest request;
  request.Directory = QString::fromStdString(Win1252ToUtf8(Vakiot.OletDir));
  request.Filters = {QStringLiteral("Imagetiedostot(*.wmf *.jpg *.bmp)")};
  if (!RunFileDialog(Form, request) || request.FileName.isEmpty()) return;
  TKovImageList* images = Images();
  // A page without images gets a list made here; DrawContext must point to it before ShowSelected,
  // which fetches it through Images().
  if (!images) {
    OwnList = std::make_unique<TKovImageList>();
    DrawContext.Images = images = OwnList.get();
  }
  images->Changed = true;
  int32_t number = -1;
  // Starting from -1, an empty list gives the first image index 0, and indices 0, 1 and 4 give 5.
  // Gaps are not filled.
  for (const auto& e : images->Entries) number = std::max(number, e.Image.Index);
  TKovImageList::TEntry entry;
  entry.Path = Utf8ToWin1252(request.FileName.toStdString());
  entry.Image.Index = number + 1;
  // A provisional 20 by 20 box at the last click, also a right click that opened the menu. The
  // resize started below lets two clicks set the real one.
  entry.Image.ImageRect = TKovRect{LastPoint.x(), LastPoint.y(), LastPoint.x() + 20, LastPoint.y() + 20};
  images->Entries.push_back(entry);
  SelectedIndex = images->Count() - 1;
  ShowSelected();
  MuutaKokoaClick();
}

void TImageEdit::MuutaKokoaClick() {
  if (SelectedIndex < 0) return;
  ResizeStep = 1;
  SetCaption("Vasen alanurkka");
}

// Deletion works through the file: the section is erased at once, not at End(), and the list is
// then read again. If the erasing fails, the list and selection stay as they were.
void TImageEdit::PoistaImageClick() {
  TKovImageList* images = Images();
  if (!images || SelectedIndex < 0 || SelectedIndex >= images->Count()) return;
  if (MessageBox("KovView", "Poistetaanko Image?", TMsgButtons::OkCancel, TMsgAnswer::Ok) != TMsgAnswer::Ok)
    return;
  const int32_t index = images->Entries[static_cast<size_t>(SelectedIndex)].Image.Index;
  // Index 0 has the bare section name IMAGE, index 3 has IMAGE3.
  const std::string section = index == 0 ? std::string("IMAGE") : "IMAGE" + std::to_string(index);
  const std::string ini = PageIni();
  // An image added but not yet saved has no OrigX in the file; there is nothing to erase, and the
  // rereading alone drops it.
  if (!IniReadString(ini, section, "OrigX", "").empty() && !IniEraseSection(ini, section)) {
    ShowWarning("Kuvaa ei voitu poistaa: " + Win1252ToUtf8(ini));
    return;
  }
  FrameOff();
  ReopenPage();
}

// Borrows the register save item for a blinking caption: odd seconds show "Image", even ones
// "Muokkaus". End() empties the text again.
void TImageEdit::SecondTick(int secondCount) {
  if (!Editing) return;
  QAction* item = Form->Form()->SaveRek1;
  item->setText(secondCount % 2 != 0 ? QStringLiteral("Image") : QStringLiteral("Muokkaus"));
  item->setVisible(true);
}

// ---- Hooks -------------------------------------------------------------------------------

TImageEdit& ImageEditOf(TKovForm1* form) {
  // Made on first use and owned by the form, which deletes it as its child.
  auto* edit = form->findChild<TImageEdit*>(QStringLiteral("ImageEdit"), Qt::FindDirectChildrenOnly);
  return edit ? *edit : *new TImageEdit(form);
}

void ConnectImageEdit(TKovForm1* form) {
  TImageEdit& edit = ImageEditOf(form);
  QAction* item = form->Form()->ImageMuokkaus1;
  item->setCheckable(true);
  QObject::connect(item, &QAction::triggered, &edit, [&edit] { edit.ImageMuokkausClick(); });
}

// The scroll offset turns the window point into a page point. Both are passed on: the page point
// for hits and corners, the window point for placing the menu.
bool ImageEditMouseDown(TKovForm1* form, Qt::MouseButton button, QPoint windowPos) {
  const QPoint p(windowPos.x() + form->ScrollX(), windowPos.y() + form->ScrollY());
  return ImageEditOf(form).MouseDown(button, p, windowPos);
}

bool ImageEditEnd(TKovForm1* form) {
  return ImageEditOf(form).End();
}

// Unlike ImageEditOf this creates nothing: a form without an editor is simply not editing.
bool ImageEditOn(const TKovForm1* form) {
  const auto* edit =
      form->findChild<const TImageEdit*>(QStringLiteral("ImageEdit"), Qt::FindDirectChildrenOnly);
  return edit && edit->On();
}

void ImageEditSecondTick(TKovForm1* form, int secondCount) {
  ImageEditOf(form).SecondTick(secondCount);
}
