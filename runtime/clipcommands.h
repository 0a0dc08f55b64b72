// The drawing mode's object-level menu commands: "Kopioi", "Liitä" and
// "Korvaa sisältö" (with the desktop's clipboard beside the editor's own),
// the "Poistot" items with the deletion file pair, and the components
// ("Koonti", "Lisää", "Hajota", "Nimi ...", "Hae", "Avaa...", "Tallenna")
// in the "Piirto" menu, the "Komponentit" menu and the editing pop-up menu.
//
// The commands run on the main thread and change the page lists directly:
// the drawing thread touches a list only inside its synchronous calls, which
// run on this thread too, and sees the result at its next event. What is
// enabled follows the menu table (runtime/menustate.cpp), fed by
// EditorMenuConditions. Main thread.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include "editor/components.h"

class QAction;
class QMenu;
class TGraphGroup;
class TKovForm1;
class TKovList;
struct TMenuConditions;
enum class TMenuRule : uint8_t;

// The desktop clipboard's format of one page object (the WriteObject bytes).
inline constexpr const char* kObjectMimeType = "application/x-kovview-object";

class TClipCommands : public QObject {
 public:
  // Adds the items to the form's menus and to the editing pop-up menu.
  TClipCommands(TKovForm1* form, QMenu* editPopup);
  ~TClipCommands() override;

  // ---- Commands (each checks its own menu rule first) ----
  void KopioiClick();
  void LiitaClick();
  void KorvaaSisaltoClick();
  void PoistaClick();  // "Poista kaikki" and "Poista hakuruudusta"
  void PalautaKaikkiClick();
  void TallennaPoistotClick();
  void NoudaPoistotClick();
  void TyhjennaPoistotClick();
  void KoontiClick();
  void LisaaClick();
  void HajotaClick();
  void NimiClick();
  void HaeClick();
  void AvaaClick();
  void TallennaKompClick();

  // ---- Hooks of the drawing mode ----
  // Before the pop-up menu opens: states, check marks.
  void Refresh();
  // The drawing mode is about to end: assembly off (a group with members
  // joins the page, before the page is saved).
  void EndAssembly();
  // The drawing mode ended: fetching off, the library forgotten.
  void ModeEnded();
  // The window tick: the "Komponentit" caption during assembly, and the
  // pick of a fetched component once the thread handled an event.
  void Tick();
  // "Peruuta siirto" follows the drawing thread.
  void SetCancelMoveEnabled(bool on);
  // Keys the page area got that belong here (Ctrl+A, and Ctrl+C/V/W when
  // their items were disabled as the menu last opened); true when taken.
  bool Key(int code);

  // ---- State (menu rules, tests) ----
  bool Allowed(TMenuRule rule) const;
  // askDesktop: whether the desktop's clipboard is asked (a round trip to
  // the display server) or only what its change signal told.
  void FillConditions(TMenuConditions& s, bool askDesktop = true) const;
  bool Assembly() const { return AssemblyOn; }
  bool Fetching() const { return FetchingOn; }
  TGraphGroup* GroupUnderAssembly() const { return NewGroup.get(); }
  TKovList* Library() const { return CompList.get(); }
  const std::string& LibraryFile() const { return CompFile; }
  TEditorClipboard& Clipboard() { return Clip; }
  // The list the page repaint shows instead of the page while fetching.
  TKovList* Fetched() const { return FetchingOn ? CompList.get() : nullptr; }

  // File dialogs (tests replace them): the chosen file, or empty.
  std::function<std::string(const std::string& dir, const std::string& proposal)> ChooseSaveFile;
  std::function<std::string(const std::string& dir, const std::string& proposal)> ChooseOpenFile;

 private:
  QAction* Add(QMenu* menu, const char* text, const std::string& name, void (TClipCommands::*fn)());
  void AddSeparator(QMenu* menu);
  void CopyToClipboards(TGraphObject& object);
  void CreateMenus(QMenu* editPopup);
  void Changed();  // after a command: menu states again
  void DrawAtOnce(TGraphObject* object, bool shown);
  void Park();
  void Select(TKovList* list, int index);
  bool SystemClipboardHasObject() const;
  bool TakeSystemClipboard();
  void AssemblyOff();
  void FetchOn();
  void FetchOff();
  void RememberCompDir(const std::string& file);
  TGraphGroup* GroupConcerned() const;
  TGraphGroup* SelectedGroup() const;
  TGraphObject* SelectedObject() const;

  TKovForm1* Form;
  TEditorClipboard Clip;
  // The desktop clipboard holds an object that came after the last copy.
  bool SystemNewer = false;
  bool AssemblyOn = false;
  std::unique_ptr<TGraphGroup> NewGroup;
  std::unique_ptr<TKovList> CompList;
  std::string CompFile;
  bool FetchingOn = false;
  TKovList* RememberedList = nullptr;
  int FetchTaken = 0;
  int TickCount = 0;
  uint32_t LastSignature = 0;
  bool CancelMove = false;

  QAction* KorvaaMain = nullptr;
  QAction* PeruutaMain = nullptr;
  QAction* PeruutaPopup = nullptr;
  QAction* KoontiItems[2] = {};
  QAction* HaeItems[2] = {};
  QMenu* KompMenu = nullptr;
  QMenu* Popup = nullptr;
  QAction* PopupFirst = nullptr;
};

// The commands of the window (made with the drawing mode's menus), or nullptr.
TClipCommands* ClipCommandsOf(const TKovForm1* form);
// The menu table's view of the commands' state (nothing without them).
void EditorMenuConditions(const TKovForm1* form, TMenuConditions& s);
// The list the page repaint shows instead of the page (fetching), or nullptr.
TKovList* FetchedComponents(const TKovForm1* form);
