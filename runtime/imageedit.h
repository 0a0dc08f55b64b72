// Background image editing, "Piirto" > "ImageMuokkaus" (outside the drawing
// mode): page clicks select the page's background images (repeated left
// clicks cycle through overlapping ones), a right click opens the image
// pop-up menu ("Peruuta", "Uusi Image", "Muuta kokoa", "Poista Image",
// "Lopeta Muokkaus"); "Muuta kokoa" takes two clicks (lower-left, then
// upper-right corner); the end asks "Tallennetaanko Imagemuutokset?" when
// the list changed. Main thread.
#pragma once

#include <QObject>
#include <QPoint>
#include <memory>
#include <string>

class QAction;
class QMenu;
class TKovForm1;
class TKovImageList;

class TImageEdit : public QObject {
 public:
  explicit TImageEdit(TKovForm1* form);
  ~TImageEdit() override;

  bool On() const { return Editing; }
  // The menu item: on, or off through End().
  void ImageMuokkausClick();
  void Start();
  // Ends image editing with the save question; false when it stays on (a
  // save that failed).
  bool End();

  // A page click while editing (page coordinates); false when editing is off.
  bool MouseDown(Qt::MouseButton button, QPoint pagePoint, QPoint windowPos);

  // The pop-up menu's items.
  void UusiImageClick();
  void MuutaKokoaClick();
  void PoistaImageClick();

  int Selected() const { return SelectedIndex; }
  bool Resizing() const { return ResizeStep != 0; }
  QMenu* Menu() const { return PopupMenu; }
  // The caption of the register save item while editing ("Muokkaus" and
  // "Image" by turns); called once a second.
  void SecondTick(int secondCount);

 private:
  TKovImageList* Images();
  std::string PageIni() const;
  void Select(QPoint p);
  void FrameOff();
  void ShowSelected();
  void ReopenPage();
  void SetCaption(const char* text);

  TKovForm1* Form;
  bool Editing = false;
  int SelectedIndex = -1;
  int ResizeStep = 0;  // 1: waiting for the lower-left corner, 2: the upper-right
  QPoint Corner;
  QPoint LastPoint;  // the pointer at the last click (where a new image goes)
  QMenu* PopupMenu = nullptr;
  QAction* NameItem = nullptr;
  QAction* ResizeItem = nullptr;
  QAction* DeleteItem = nullptr;
  std::unique_ptr<TKovImageList> OwnList;  // made by "Uusi Image" on a page without one
};

TImageEdit& ImageEditOf(TKovForm1* form);

// ---- One-line hooks of TKovForm1 and the drawing mode ----
void ConnectImageEdit(TKovForm1* form);
bool ImageEditMouseDown(TKovForm1* form, Qt::MouseButton button, QPoint windowPos);
// The drawing mode starts or the window closes: editing ends first; false
// keeps things as they are.
bool ImageEditEnd(TKovForm1* form);
bool ImageEditOn(const TKovForm1* form);
void ImageEditSecondTick(TKovForm1* form, int secondCount);
