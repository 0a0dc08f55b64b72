/*
 * Carries out the editor's commands for copying and pasting, deletion lists, assembling groups and
 * fetching components from library files. A command typically checks its menu rule, acts on the
 * object that E.SelIndex points to in E.CurList, marks the page as modified and refreshes the
 * menus. Assembly gathers page objects into NewGroup until it ends and the group joins the page.
 * Fetching swaps E.CurList for the library list, and the periodic Tick notices the operator's
 * pick, copies it to the clipboard and swaps the page's list back.
 */
#include "runtime/clipcommands.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QMenu>
#include <QMimeData>

#include "editor/construct.h"
#include "editor/palette.h"
#include "editor/piirtothread.h"
#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "page/drawcontext.h"
#include "page/groups.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/symbols.h"
#include "runtime/drawmode.h"
#include "runtime/kovform.h"
#include "runtime/menustate.h"
#include "ui_kovform.h"

namespace {

TEditorState& E = EditorState;
using R = TMenuRule;

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QString Filter() {
  return Q("Grafiikkatiedostot (*.grf)");
}

// File names are held in Windows-1252 inside the program, so the dialog's answer is converted here
// and FromFileName goes the other way. A cancelled dialog gives an empty name, which the callers
// test for.
std::string ToFileName(const QString& f) {
  return Utf8ToWin1252(f.toStdString());
}

QString FromFileName(const std::string& f) {
  return QString::fromStdString(Win1252ToUtf8(f));
}

// CurList when it is one of the lists of the page being edited (a list of a
// page shown before may be gone), else nullptr.
TKovList* CurrentList(const TKovList* library) {
  // The shared pointer is read once, so the test and the result concern the same list. It is only
  // compared here, never followed, because the list behind it may no longer exist.
  TKovList* list = E.CurList;
  return list && (list == GraphList || list == SymList || list == library) ? list : nullptr;
}

bool PaletteShown() {
  return DrawContext.ToolPaletteShown;
}

}  // namespace

// The object SelIndex designates in CurList, or nullptr.
TGraphObject* TClipCommands::SelectedObject() const {
  TKovList* list = CurrentList(CompList.get());
  // A negative index covers both "nothing selected" and a parked selection (see Park), so neither
  // yields an object.
  const int sel = E.SelIndex;
  return list && sel >= 0 && sel < list->Count() ? (*list)[sel] : nullptr;
}

TClipCommands::TClipCommands(TKovForm1* form, QMenu* editPopup) : QObject(form), Form(form) {
  setObjectName(QStringLiteral("ClipCommands"));
  // Directory and proposal are joined without a separator, so the directory must end with a slash.
  // RememberCompDir stores it that way.
  ChooseSaveFile = [this](const std::string& dir, const std::string& proposal) {
    return ToFileName(QFileDialog::getSaveFileName(Form, QString(), FromFileName(dir + proposal), Filter()));
  };
  ChooseOpenFile = [this](const std::string& dir, const std::string& proposal) {
    return ToFileName(QFileDialog::getOpenFileName(Form, QString(), FromFileName(dir + proposal), Filter()));
  };
  CreateMenus(editPopup);
  // Another program (another display) copied an object after our own copy.
  if (QClipboard* cb = QGuiApplication::clipboard()) {
    connect(cb, &QClipboard::dataChanged, this, [this] {
      const QMimeData* m = QGuiApplication::clipboard()->mimeData();
      // A clipboard change without an object in it, such as copied text, leaves SystemNewer as it
      // was.
      if (!m || !m->hasFormat(QString::fromLatin1(kObjectMimeType))) return;
      const QByteArray b = m->data(QString::fromLatin1(kObjectMimeType));
      const std::vector<uint8_t> own = Clip.Bytes();
      // Our own copy raises this signal too. Equal bytes mean it is the object already held in
      // Clip, so only different contents count as newer. The sizes are compared first because
      // std::equal reads as many bytes as own has.
      SystemNewer = !(static_cast<size_t>(b.size()) == own.size() &&
                      std::equal(own.begin(), own.end(), reinterpret_cast<const uint8_t*>(b.constData())));
    });
  }
}

TClipCommands::~TClipCommands() = default;

// The menu owns the action. Without fn the item gets no handler here: the caption needs none, and
// "Peruuta siirto" is connected by its creator. A null position makes insertAction append.
QAction* TClipCommands::Add(QMenu* menu, const char* text, const std::string& name,
                            void (TClipCommands::*fn)()) {
  auto* a = new QAction(Q(text), menu);
  a->setObjectName(QString::fromStdString(name));
  // Into the pop-up menu in front of the drawing mode's own items.
  menu->insertAction(menu == Popup ? PopupFirst : nullptr, a);
  if (fn) connect(a, &QAction::triggered, this, [this, fn] { (this->*fn)(); });
  return a;
}

void TClipCommands::AddSeparator(QMenu* menu) {
  menu->insertSeparator(menu == Popup ? PopupFirst : nullptr);
}

void TClipCommands::CreateMenus(QMenu* popup) {
  auto* ui = Form->Form();
  Popup = popup;
  // Taken before anything is added, so that the new items land above the ones already in the
  // pop-up. In an empty pop-up it stays null and the items are appended.
  PopupFirst = popup->actions().isEmpty() ? nullptr : popup->actions().first();
  QMenu* piirto = ui->Piirto1;
  // "Komponentit": the menu bar's item opens the components' menu.
  KompMenu = new QMenu(Q("Komponentit"), Form);
  KompMenu->setObjectName(QStringLiteral("Komponentit1"));
  ui->Komponentit1->setMenu(KompMenu);
  QAction* caption = Add(popup, "KOMPONENTIT", "KomponentitTxt2", nullptr);
  caption->setEnabled(false);
  // The same items are made twice, first for the menu bar and then for the pop-up. The number at
  // the end keeps the object names apart, as in "Hae1" and "Hae2".
  for (int twin = 1; twin <= 2; ++twin) {
    QMenu* m = twin == 1 ? KompMenu : popup;
    const std::string n = std::to_string(twin);
    KoontiItems[twin - 1] = Add(m, "Koonti", "Koonti" + n, &TClipCommands::KoontiClick);
    KoontiItems[twin - 1]->setCheckable(true);
    QAction* lisaa = Add(m, "Lisää", "Lisaa" + n, &TClipCommands::LisaaClick);
    // Only the first twin gets the shortcut; the same keys on two active actions are ambiguous to
    // Qt, which then triggers neither.
    if (twin == 1) lisaa->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    Add(m, "Hajota", "Hajota" + n, &TClipCommands::HajotaClick);
    Add(m, twin == 1 ? "Nimi ..." : "Nimi...", "NimiKomp" + n, &TClipCommands::NimiClick);
    AddSeparator(m);
    HaeItems[twin - 1] = Add(m, "Hae", "Hae" + n, &TClipCommands::HaeClick);
    HaeItems[twin - 1]->setCheckable(true);
    Add(m, "Avaa...", "Avaa" + n, &TClipCommands::AvaaClick);
    Add(m, twin == 1 ? "Tallenna" : "Tallenna...", "TallennaKomp" + n, &TClipCommands::TallennaKompClick);
  }
  // "Piirto" and the pop-up: the clipboard and the deletion lists.
  for (int twin = 1; twin <= 2; ++twin) {
    QMenu* m = twin == 1 ? piirto : popup;
    const std::string n = std::to_string(twin);
    AddSeparator(m);
    QAction* kopioi = Add(m, "Kopioi", "Kopioi" + n, &TClipCommands::KopioiClick);
    QAction* liita = Add(m, "Liitä", "Liita" + n, &TClipCommands::LiitaClick);
    QAction* korvaa = Add(m, "Korvaa sisältö", "KorvaaSisalto" + n, &TClipCommands::KorvaaSisaltoClick);
    if (twin == 1) {
      kopioi->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
      liita->setShortcut(QKeySequence(QStringLiteral("Ctrl+V")));
      korvaa->setShortcut(QKeySequence(QStringLiteral("Ctrl+W")));
      korvaa->setVisible(false);
      KorvaaMain = korvaa;
    }
    auto* poistot = new QMenu(QStringLiteral("Poistot"), m);
    poistot->setObjectName(QString::fromStdString("Poistot" + n));
    m->insertMenu(m == popup ? PopupFirst : nullptr, poistot);
    Add(poistot, "Poista kaikki", "PoistaKaikki" + n, &TClipCommands::PoistaClick);
    Add(poistot, "Poista hakuruudusta", "PoistaRuudusta" + n, &TClipCommands::PoistaClick);
    Add(poistot, "Palauta kaikki", "PalautaKaikki" + n, &TClipCommands::PalautaKaikkiClick);
    AddSeparator(poistot);
    Add(poistot, "Tallenna tiedostoon", "TallennaPoistot" + n, &TClipCommands::TallennaPoistotClick);
    Add(poistot, "Nouda tiedosto", "NoudaPoistot" + n, &TClipCommands::NoudaPoistotClick);
    Add(poistot, "Tyhjennä poistolistat", "TyhjennaPoistot" + n, &TClipCommands::TyhjennaPoistotClick);
    AddSeparator(poistot);
    QAction* peruuta = Add(poistot, "Peruuta siirto", "PeruutaSiirto" + n, nullptr);
    // The move is not cancelled here; the click only raises a request in the editor state.
    connect(peruuta, &QAction::triggered, this, [] { E.CancelMoveRequest = true; });
    (twin == 1 ? PeruutaMain : PeruutaPopup) = peruuta;
    connect(poistot, &QMenu::aboutToShow, this, [this] { Refresh(); });
  }
  AddSeparator(popup);
  // Refreshing just before a menu opens brings its ticks and enabled items up to date.
  for (QMenu* m : {KompMenu, piirto, popup}) connect(m, &QMenu::aboutToShow, this, [this] { Refresh(); });
}

// ---- State ----------------------------------------------------------------------

void TClipCommands::FillConditions(TMenuConditions& s, bool askDesktop) const {
  s.ToolType = E.ToolType;
  s.Fetching = FetchingOn;
  s.Assembly = AssemblyOn;
  // A selection counts only while the tool palette is shown; otherwise the conditions describe no
  // object at all.
  TGraphObject* o = PaletteShown() ? SelectedObject() : nullptr;
  s.Selection = o != nullptr;
  s.SelectionIsGroup = o && dynamic_cast<TGraphGroup*>(o) != nullptr;
  s.CurListExists = CurrentList(CompList.get()) != nullptr;
  // The desktop's clipboard is asked last, and only if the caller wants it and the two cheaper
  // tests have failed.
  s.ClipboardFull = !Clip.Empty() || SystemNewer || (askDesktop && SystemClipboardHasObject());
  s.DeletionsFull = (GraphDelList && !GraphDelList->Empty()) || (SymDelList && !SymDelList->Empty());
  s.CancelMove = CancelMove;
}

// The conditions are gathered anew for each question. A command can also arrive through Key, past
// a greyed menu item, so the click handlers ask again here.
bool TClipCommands::Allowed(TMenuRule rule) const {
  TMenuConditions s = Form->MenuConditions();
  return MenuRuleHolds(rule, s);
}

void TClipCommands::Refresh() {
  Form->UpdateMenuState();
  // A click flips the tick of only the one action it hit. Both twins are therefore set from the
  // real state, and setChecked does not trigger them again.
  for (QAction* a : KoontiItems) a->setChecked(AssemblyOn);
  for (QAction* a : HaeItems) a->setChecked(FetchingOn);
  // "Korvaa sisältö" shows in the main menu only where it applies.
  KorvaaMain->setVisible(Allowed(R::KorvaaSisalto));
  if (QAction* grid = Form->findChild<QAction*>(QStringLiteral("Grid1")))
    if (QAction* twin = Form->findChild<QAction*>(QStringLiteral("Grid2")))
      twin->setChecked(grid->isChecked());
}

void TClipCommands::Changed() {
  Refresh();
  Form->Page()->viewport()->update();
}

void TClipCommands::SetCancelMoveEnabled(bool on) {
  // Kept as a field as well, because FillConditions reports it to the menu rules at each refresh.
  CancelMove = on;
  PeruutaMain->setEnabled(on && MenuFeatureBuilt(TMenuFeature::Components));
  PeruutaPopup->setEnabled(PeruutaMain->isEnabled());
}

// Draws one object into the window image without repainting the page, then lets the viewport show
// it. The target and the scroll origin are set first, so that the object lands where the page is
// scrolled to. Without an image nothing happens.
void TClipCommands::DrawAtOnce(TGraphObject* object, bool shown) {
  if (!object || !DrawContext.WindowImage()) return;
  DrawContext.RestoreWindowTarget();
  DrawContext.SetWindowOriginToScroll();
  object->Draw(shown ? kOwnColour : 0, shown ? kOwnColour : 0);
  DrawContext.EndDraw();
  Form->Page()->viewport()->update();
}

// Deselects the object but keeps its index, stored as its complement: 4 becomes -5, and ~(-5)
// gives 4 again. Index 0 becomes -1, the same value as no selection. A negative index is left
// alone, so parking twice does no harm.
void TClipCommands::Park() {
  const int sel = E.SelIndex;
  if (sel < 0) return;
  if (TGraphObject* o = SelectedObject()) {
    o->Selected = false;
    DrawAtOnce(o, true);
  }
  E.SelIndex = ~sel;
}

// The index must be valid in the list. The object selected before keeps its mark unless the caller
// parks it first, as the paste and the end of an assembly do.
void TClipCommands::Select(TKovList* list, int index) {
  (*list)[index]->Selected = true;
  E.SelIndex = index;
  E.SelectionChanged = true;
}

// ---- The clipboard ----------------------------------------------------------------

bool TClipCommands::SystemClipboardHasObject() const {
  QClipboard* cb = QGuiApplication::clipboard();
  const QMimeData* m = cb ? cb->mimeData() : nullptr;
  return m && m->hasFormat(QString::fromLatin1(kObjectMimeType));
}

// False means that Clip still holds what it had, so a paste goes on with the editor's own copy.
// SystemNewer is cleared only once the bytes have been accepted.
bool TClipCommands::TakeSystemClipboard() {
  if (!SystemClipboardHasObject()) return false;
  const QByteArray b = QGuiApplication::clipboard()->mimeData()->data(QString::fromLatin1(kObjectMimeType));
  const std::vector<uint8_t> bytes(b.begin(), b.end());
  // Bytes that are not exactly one object leave the editor's own copy.
  if (!Clip.SetBytes(bytes)) return false;
  SystemNewer = false;
  return true;
}

void TClipCommands::CopyToClipboards(TGraphObject& o) {
  Clip.Copy(o);
  SystemNewer = false;
  // The desktop's clipboard too: another display can paste it.
  const std::vector<uint8_t> bytes = Clip.Bytes();
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kObjectMimeType), QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<qsizetype>(bytes.size())));
  // The clipboard takes ownership of the data; without a clipboard it has to be deleted here.
  if (QClipboard* cb = QGuiApplication::clipboard())
    cb->setMimeData(mime);
  else
    delete mime;
}

void TClipCommands::KopioiClick() {
  if (!Allowed(R::Kopioi)) return;
  TGraphObject* o = SelectedObject();
  if (!PaletteShown() || !o) return;
  CopyToClipboards(*o);
  Changed();
}

void TClipCommands::LiitaClick() {
  if (!Allowed(R::Liita)) return;
  TKovList* list = CurrentList(CompList.get());
  if (!PaletteShown() || !list) return;
  // The desktop's object is taken when it is newer or when there is no own copy. If that fails,
  // the own copy, if any, is pasted.
  if (Clip.Empty() || SystemNewer) TakeSystemClipboard();
  std::unique_ptr<TGraphObject> o = Clip.Read();
  if (!o || !PasteAccepted(o->Kind, E.ToolType)) return;  // the wrong family is dropped
  const int32_t x = DrawContext.SnapToGrid(Form->MousePoint.x());
  const int32_t y = DrawContext.SnapToGrid(Form->MousePoint.y());
  // Moves by the difference to the snapped mouse point: with X at 50 and the mouse snapped to 120,
  // the object moves by 70.
  o->MoveBy(x - o->X, y - o->Y);
  // The old selection is parked before the new object is selected, so that two objects are not
  // marked at once.
  Park();
  // From here on the list owns the object; the plain pointer is kept only for drawing it.
  TGraphObject* pasted = o.release();
  list->Add(pasted);
  Select(list, list->Count() - 1);
  E.Modified = true;
  // Drawn at once: a paste shows where it landed (a symbol with its value,
  // which the page's refresh computes).
  if (pasted->Kind >= kindSymSym)
    Form->RepaintPage();
  else
    DrawAtOnce(pasted, true);
  Changed();
}

void TClipCommands::KorvaaSisaltoClick() {
  if (!Allowed(R::KorvaaSisalto)) return;
  TGraphObject* target = SelectedObject();
  // Only a symbol of kind kindSymSym in the page's symbol list can take a new picture. It is
  // changed in place and keeps its position in the list.
  if (!SymList || E.CurList.load() != SymList || !target || target->Kind != kindSymSym) return;
  if (Clip.Empty() || SystemNewer) TakeSystemClipboard();
  std::unique_ptr<TGraphObject> source = Clip.Read();
  if (!source || !ReplaceSymPicture(*target, *source)) return;  // freed with the old picture
  E.Modified = true;
  Form->RepaintPage();
  Changed();
}

// ---- Deletion lists ------------------------------------------------------------------

void TClipCommands::PoistaClick() {
  if (!Allowed(R::PoistaKaikki) && !Allowed(R::PoistaRuudusta)) return;
  // Must come before the deletion below, which dereferences both lists.
  EnsureDeletionLists();
  // The selection does not follow its object into the deletion list.
  if (TGraphObject* o = SelectedObject()) o->Selected = false;
  E.SelIndex = -1;
  // Both "Poista kaikki" and "Poista hakuruudusta" end up here. The search box decides: when it is
  // on, only its area is concerned, otherwise the whole page.
  const TBoxLimit limit{E.SearchBoxOn.load(), E.SearchRect};
  if (GraphList) DeleteInto(*GraphList, *GraphDelList, limit);
  if (SymList) DeleteInto(*SymList, *SymDelList, limit);
  E.Modified = true;
  Form->RepaintPage();
  Changed();
}

// Brings back everything in both deletion lists, whether or not a search box is on.
void TClipCommands::PalautaKaikkiClick() {
  if (!Allowed(R::PalautaKaikki)) return;
  if (GraphList && GraphDelList) RestoreAll(*GraphDelList, *GraphList);
  if (SymList && SymDelList) RestoreAll(*SymDelList, *SymList);
  E.Modified = true;
  Form->RepaintPage();
  Changed();
}

void TClipCommands::TallennaPoistotClick() {
  if (!Allowed(R::DeletionsFull)) return;
  const std::string file = ChooseSaveFile(Vakiot.OletDir, "Poistot.grf");
  if (file.empty()) return;
  // The rule holds when one list has objects, so the other may not exist yet, and both are
  // dereferenced below.
  EnsureDeletionLists();
  if (!SaveDeletionFiles(file, *GraphDelList, *SymDelList))
    ShowWarning("Tiedostoa ei voitu tallentaa: " + Win1252ToUtf8(file));
  Changed();
}

// Fills only the deletion lists, so the page is not marked as modified; the objects reach it
// through "Palauta kaikki". No rule is asked, since the command is useful with empty lists as
// well.
void TClipCommands::NoudaPoistotClick() {
  const std::string file = ChooseOpenFile(Vakiot.OletDir, "Poistot.grf");
  if (file.empty()) return;
  EnsureDeletionLists();
  LoadDeletionFiles(file, *GraphDelList, *SymDelList);
  Changed();
}

void TClipCommands::TyhjennaPoistotClick() {
  if (!Allowed(R::DeletionsFull)) return;
  // The deleted objects can no longer be restored after this, while the page itself stays as it
  // is.
  if (GraphDelList) GraphDelList->Clear();
  if (SymDelList) SymDelList->Clear();
  Changed();
}

// ---- Assembly ---------------------------------------------------------------------------

TGraphGroup* TClipCommands::SelectedGroup() const {
  return PaletteShown() ? dynamic_cast<TGraphGroup*>(SelectedObject()) : nullptr;
}

// During an assembly, naming and saving concern the group being built, otherwise the group
// selected on the page.
TGraphGroup* TClipCommands::GroupConcerned() const {
  return AssemblyOn ? NewGroup.get() : SelectedGroup();
}

void TClipCommands::KoontiClick() {
  if (!Allowed(R::Koonti)) return;
  if (!AssemblyOn) {
    // An assembly that ended without members leaves its group behind. It is emptied and used again
    // instead of making a new one.
    if (NewGroup)
      NewGroup->Members->Clear();
    else
      NewGroup.reset(CreateNewGroup());
    AssemblyOn = true;
  } else {
    AssemblyOff();
  }
  Form->Form()->Komponentit1->setText(Q("Komponentit"));
  Changed();
}

void TClipCommands::AssemblyOff() {
  AssemblyOn = false;
  // Tick alternates this caption while the assembly runs and may have left either text in it.
  Form->Form()->Komponentit1->setText(Q("Komponentit"));
  if (!NewGroup || NewGroup->Members->Empty()) return;  // kept for the next assembly
  if (!GraphList) return;
  // The selection index belongs to the current list. When that is not GraphList, the group is
  // added without touching the selection.
  const bool onPage = E.CurList.load() == GraphList;
  if (onPage) Park();
  // The frame is measured now, when no more members will be added.
  NewGroup->GetBounds(NewGroup->Frame);
  // The page's list becomes the owner, and NewGroup is empty, so the next assembly creates a group
  // of its own.
  TGraphGroup* g = NewGroup.release();
  GraphList->Add(g);
  if (onPage) Select(GraphList, GraphList->Count() - 1);
  DrawAtOnce(g, true);
}

void TClipCommands::LisaaClick() {
  if (!Allowed(R::Lisaa) || !NewGroup) return;
  TKovList* list = CurrentList(CompList.get());
  const int sel = E.SelIndex;
  TGraphObject* o = SelectedObject();
  if (!o) return;
  o->Selected = false;
  // The first member fixes the group's position at the mouse point; later members leave it alone.
  if (NewGroup->Members->Empty()) {
    NewGroup->X = static_cast<int16_t>(Form->MousePoint.x());
    NewGroup->Y = static_cast<int16_t>(Form->MousePoint.y());
  }
  // Extract takes the object out of the page's list without deleting it, and the group's member
  // list holds it from now on.
  NewGroup->Members->Add(list->Extract(sel));
  // Park would not do here: after the extraction the index points at the next object, which Park
  // would unmark and redraw.
  E.SelIndex = ~sel;
  E.Modified = true;
  Form->RepaintPage();  // erased from the page
  Changed();
}

void TClipCommands::HajotaClick() {
  if (!Allowed(R::Hajota) || !GraphList) return;
  TKovList* list = CurrentList(CompList.get());
  if (!list) return;
  if (!SplitGroup(*list, E.SelIndex, *GraphList)) return;
  // The index no longer stands for the group, whose members have gone to GraphList.
  E.SelIndex = -1;
  E.Modified = true;
  Form->RepaintPage();
  Changed();
}

void TClipCommands::NimiClick() {
  if (!Allowed(R::NimiKomp)) return;
  TGraphGroup* g = GroupConcerned();
  if (!g) return;
  const auto answer = InputBox("Komponentin nimi", "Anna nimi", Win1252ToUtf8(g->Name));
  if (!answer) return;
  std::string name = Utf8ToWin1252(*answer);
  // Cut after the conversion, when each character takes one byte, so no character is split.
  if (name.size() > 255) name.resize(255);
  // An unchanged name does not mark the page as modified.
  if (name == g->Name) return;
  g->Name = name;
  E.Modified = true;
  Changed();
}

// ---- Libraries ------------------------------------------------------------------------------

void TClipCommands::RememberCompDir(const std::string& file) {
  const size_t slash = file.find_last_of("/\\");
  // Keeps the final slash, since the dialogs append the file name directly: "/data/komp/a.grf"
  // gives "/data/komp/", and a bare "a.grf" gives "./".
  const std::string dir = slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
  if (dir == Vakiot.CompDir) return;
  Vakiot.CompDir = dir;
  // Written only when the directory has changed and the main settings file is known.
  if (!MainIniPath.empty()) IniWriteString(MainIniPath, "FILES", "CompDir", dir);
}

void TClipCommands::TallennaKompClick() {
  if (!Allowed(R::NimiKomp)) return;
  TGraphGroup* g = GroupConcerned();
  if (!g || !g->Members || g->Members->Empty()) return;  // a group without members writes nothing
  const std::string file = ChooseSaveFile(Vakiot.CompDir, "");
  if (file.empty()) return;
  RememberCompDir(file);
  RegisterSymbolClasses();
  TKovList* loaded = nullptr;
  // The existing library is read first, because the component is added to it and the file is then
  // written as a whole.
  const TLoadResult r = LoadObjectFile(true, LocateFile(file), loaded);
  std::unique_ptr<TKovList> library(loaded);
  // A file of another kind is not written over with a library.
  if (r == TLoadResult::NotPageFile || r == TLoadResult::BadCount) {
    ShowWarning("Tiedosto ei ole komponenttikirjasto: " + Win1252ToUtf8(file));
    return;
  }
  // With no library read, the component becomes the first one in a new library.
  if (!library) library = std::make_unique<TKovList>();
  // The copy goes through the clipboard, which then holds the group.
  CopyToClipboards(*g);
  std::unique_ptr<TGraphObject> copy = Clip.Read();
  if (!copy) return;
  // Placed before it is added, so the library the placement looks at does not yet contain the copy
  // itself.
  PlaceInLibrary(*library, *copy);
  library->Add(copy.release());
  if (!SaveObjectFile(file, library.get()))
    ShowWarning("Tiedostoa ei voitu tallentaa: " + Win1252ToUtf8(file));
  // Saving also ends a running assembly, and the group joins the page.
  if (AssemblyOn) AssemblyOff();
  // The list read earlier may lack the new component. With it dropped, "Hae" asks for a library
  // file again.
  CompList.reset();
  Changed();
}

void TClipCommands::AvaaClick() {
  if (!Allowed(R::AvaaHae)) return;
  const std::string file = ChooseOpenFile(Vakiot.CompDir, "*.grf");
  if (file.empty()) return;
  RememberCompDir(file);
  CompFile = file;
  RegisterSymbolClasses();
  TKovList* loaded = nullptr;
  LoadObjectFile(true, LocateFile(file), loaded);
  // A file that gives no list is replaced by an empty list, so fetching has a list to point at in
  // either case.
  CompList.reset(loaded ? loaded : new TKovList);
  // While fetching is already on, only the list is exchanged. A second FetchOn would overwrite
  // RememberedList with the library and lose the way back to the page's list.
  if (!FetchingOn)
    FetchOn();
  else
    E.CurList = CompList.get();
  Form->RepaintPage();
  Changed();
}

void TClipCommands::HaeClick() {
  if (FetchingOn) {
    FetchOff();
  } else {
    // The rule guards only the start; fetching can be switched off in any state.
    if (!Allowed(R::AvaaHae)) return;
    // Without a library the file is asked for first, and AvaaClick then starts the fetching
    // itself.
    if (!CompList) {
      AvaaClick();
      return;
    }
    FetchOn();
  }
  Changed();
}

void TClipCommands::FetchOn() {
  // Must come before the lists are swapped, because Park looks up the index in the current list.
  Park();
  RememberedList = E.CurList;
  E.CurList = CompList.get();
  FetchingOn = true;
  E.FramesShown = true;
  TDrawMode& mode = DrawModeOf(Form);
  // The count of events handled so far is the baseline. Tick waits for a higher one, so earlier
  // clicks cannot end the fetching.
  FetchTaken = mode.Thread() ? mode.Thread()->EventsTaken() : 0;
  if (mode.Palette()) mode.Palette()->setEnabled(false);
  Form->RepaintPage();
}

void TClipCommands::FetchOff() {
  Park();
  // The index referred to the library and must not pick an object of the page's list when that
  // comes back.
  E.SelIndex = -1;
  FetchingOn = false;
  E.FramesShown = false;
  E.CurList = RememberedList;
  RememberedList = nullptr;
  TDrawMode& mode = DrawModeOf(Form);
  if (mode.Palette()) mode.Palette()->setEnabled(true);
  Form->RepaintPage();
}

// ---- Hooks --------------------------------------------------------------------------------------

void TClipCommands::EndAssembly() {
  if (AssemblyOn) AssemblyOff();
}

// Undoes fetching without the parking and page repaint of FetchOff. The page's list is put back
// before the library is deleted, so E.CurList does not point to a deleted list.
void TClipCommands::ModeEnded() {
  EndAssembly();
  if (FetchingOn) {
    FetchingOn = false;
    E.FramesShown = false;
    E.CurList = RememberedList;
    RememberedList = nullptr;
    if (TToolForm1* p = DrawModeOf(Form).Palette()) p->setEnabled(true);
  }
  CompList.reset();
  CancelMove = false;
}

void TClipCommands::Tick() {
  // The menu bar's items (the "Komponentit" menu itself) follow the state
  // as it changes, not only when a menu opens.
  TMenuConditions now;
  FillConditions(now, false);  // the desktop's clipboard is asked when a menu opens
  // Packs the state into one number, each flag in its own bit and the tool type from bit 8 up.
  // Tool type 1 with a selection and a current list gives 256 + 32 + 8 = 296. The menus are
  // refreshed only when the number changes.
  const uint32_t signature = static_cast<uint32_t>(now.ToolType) << 8 | now.Fetching << 7 |
                             now.Assembly << 6 | now.Selection << 5 | now.SelectionIsGroup << 4 |
                             now.CurListExists << 3 | now.ClipboardFull << 2 | now.DeletionsFull << 1 |
                             now.CancelMove;
  if (signature != LastSignature) {
    LastSignature = signature;
    Refresh();
  }
  // Symbol mode ends the assembly (the group joins the page).
  if (AssemblyOn && E.SymbolMode) AssemblyOff();
  // The caption changes at every fourth tick: tick 4 shows "Komponentin", tick 8 "Teko käy", tick
  // 12 the first again.
  if (AssemblyOn && ++TickCount % 4 == 0)
    Form->Form()->Komponentit1->setText((TickCount / 4) % 2 ? Q("Komponentin") : Q("Teko käy  "));
  if (!FetchingOn) return;
  // The first event the thread handled while fetching: the component picked
  // (if any) goes to the clipboard and fetching ends.
  TPiirtoThread* t = DrawModeOf(Form).Thread();
  if (!t) return;
  const int taken = t->EventsTaken();
  // The selection is read only when the drawing thread has handled a new event, is idle after it
  // and has none pending; before that the pick may not be final.
  if (taken <= FetchTaken || !t->IdleAfter(taken) || E.EventPending) return;
  // The component is copied and stays in the library; the operator places it on the page with
  // "Liitä".
  if (TGraphObject* o = SelectedObject()) {
    o->Selected = false;
    CopyToClipboards(*o);
  }
  E.SelIndex = -1;
  FetchOff();
  Changed();
}

bool TClipCommands::Key(int code) {
  // The codes are the control characters of the menu shortcuts: Ctrl+A is 1, Ctrl+C 3, Ctrl+V 22
  // and Ctrl+W 23. True means the key is used up, even when the command's rule refused it.
  switch (code) {
    case 1:
      LisaaClick();
      return true;
    case 3:
      KopioiClick();
      return true;
    case 22:
      LiitaClick();
      return true;
    case 23:
      KorvaaSisaltoClick();
      return true;
    default:
      return false;
  }
}

TClipCommands* ClipCommandsOf(const TKovForm1* form) {
  return form->findChild<TClipCommands*>(QStringLiteral("ClipCommands"));
}

void EditorMenuConditions(const TKovForm1* form, TMenuConditions& s) {
  // Before the commands object exists, the conditions keep the values the caller gave them.
  if (const TClipCommands* c = ClipCommandsOf(form)) c->FillConditions(s);
}

TKovList* FetchedComponents(const TKovForm1* form) {
  const TClipCommands* c = ClipCommandsOf(form);
  return c ? c->Fetched() : nullptr;
}
