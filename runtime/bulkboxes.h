// The bulk page changes of the drawing mode, "Piirto" > "Sivumuutokset":
// the word and colour change box MuutaWBox1 with its rule list, the symbol
// change box MuutaSymBox1 (also the word change's "Filter" strip), the font
// change box MuutaFontBox, "Scand.merkit" "Win -> Dos" / "Dos -> Win" and the
// "Valmis" report. The boxes live inside the main window; the changes
// themselves are editor/bulkchange's. Main thread.
#pragma once

#include <QObject>
#include <memory>
#include <string>

class QAction;
class QFrame;
class QMenu;
class TDrawMode;
class TKovForm1;
namespace Ui {
class TMuutaWBox1;
class TMuutaSymBox1;
class TMuutaFontBox;
}  // namespace Ui

class TBulkBoxes : public QObject {
 public:
  enum TMode { mNone = 0, mWords = 1, mColours = 2 };

  TBulkBoxes(TKovForm1* form, TDrawMode* mode);
  ~TBulkBoxes() override;

  // The menu items.
  void WordChangeClick();
  void ColourChangeClick();
  void SymbolChangeClick();
  void FontChangeClick();
  // "Win -> Dos" (toDos) and "Dos -> Win": the page read again from its files
  // with the conversion on; unsaved edits are lost, the page is marked changed.
  void ScandClick(bool toDos);

  // The box's buttons.
  void AddRuleClick();  // the arrow MuutaW1
  void RuleClicked(int row);
  void FilterClicked(bool on);
  void MuutaClick();  // "Muuta" of the word/colour box
  void PeruutaClick();
  void SymMuutaClick();
  void FontMuutaClick();

  // The drawing mode starts: the box forgets its mode; it ends: every box hides.
  void DrawingStarted();
  void DrawingEnded();

  TMode Mode() const { return BoxMode; }
  QFrame* WordBox() const { return WBox; }
  QFrame* SymBox() const { return SBox; }
  QFrame* FontBox() const { return FBox; }
  Ui::TMuutaWBox1* WordForm() const { return WUi.get(); }
  Ui::TMuutaSymBox1* SymForm() const { return SUi.get(); }
  Ui::TMuutaFontBox* FontForm() const { return FUi.get(); }
  QMenu* Menu() const { return ChangesMenu; }

  // Where "WrdMuut.txt" and "ColMuut.txt" live: the running program's
  // directory (tests point it elsewhere). Ends with "/".
  std::string RuleDir;

 private:
  void CreateMenu();
  bool AddFieldsAsRule();
  void SaveRules();
  void Report(int32_t count, bool always);
  void HideWordBoxes();

  TKovForm1* Form;
  TDrawMode* Draw;
  TMode BoxMode = mNone;
  QFrame* WBox = nullptr;
  QFrame* SBox = nullptr;
  QFrame* FBox = nullptr;
  std::unique_ptr<Ui::TMuutaWBox1> WUi;
  std::unique_ptr<Ui::TMuutaSymBox1> SUi;
  std::unique_ptr<Ui::TMuutaFontBox> FUi;
  QMenu* ChangesMenu = nullptr;
};

// The window's bulk boxes (made with the drawing mode's menus).
TBulkBoxes& BulkBoxesOf(TKovForm1* form);
void ConnectBulkBoxes(TKovForm1* form);
