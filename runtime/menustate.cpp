// The menu enable table and the main window's UpdateMenuState.
#include "runtime/menustate.h"

#include "page/editorstate.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <array>

#include "foundation/settings.h"
#include "page/drawcontext.h"
#include "page/symbols.h"
#include "runtime/clipcommands.h"
#include "runtime/imageedit.h"
#include "runtime/kovform.h"
#include "ui_kovform.h"

namespace {

using F = TMenuFeature;
using R = TMenuRule;

// Feature repeats the row's own position in kFeatures, so that FeatureTableInOrder can compare the
// two while compiling.
struct TFeatureRow {
  TMenuFeature Feature;
  const char* Name;
  // False disables the commands of this feature whatever their rules say, as long as the caller
  // passes MenuFeatureBuilt as built; a test's own predicate bypasses this field.
  bool Built;
};

// One row a feature; the issue that builds a feature switches its row on.
constexpr std::array<TFeatureRow, static_cast<size_t>(F::kCount)> kFeatures = {{
    {F::Operator, "Operator", true},
    {F::Printing, "Printing", true},
    {F::ExternalProgram, "ExternalProgram", true},
    {F::Directory, "Directory", true},
    {F::Fonts, "Fonts", true},
    {F::Colours, "Colours", true},
    {F::ImageExport, "ImageExport", true},
    {F::DataSave, "DataSave", true},
    {F::IniFileEditor, "IniFileEditor", true},
    {F::PageIniEditor, "PageIniEditor", true},
    {F::PcProgramEditor, "PcProgramEditor", true},
    {F::LogEditor, "LogEditor", true},
    {F::SubEditor, "SubEditor", true},
    {F::InfoText, "InfoText", true},
    {F::DeviceDefinitions, "DeviceDefinitions", true},
    {F::DeviceNotes, "DeviceNotes", true},
    {F::Drawing, "Drawing", true},
    {F::UpdateBlocking, "UpdateBlocking", true},
    {F::UpdateListGeneration, "UpdateListGeneration", true},
    {F::ImageEditing, "ImageEditing", true},
    {F::Components, "Components", true},
    {F::Reports, "Reports", true},
    {F::Help, "Help", true},
}};

// Compares each row's Feature with its index, because MenuFeatureName and MenuFeatureBuilt index
// the table by the enum value and never search it. A forgotten row is caught too: the array's size
// is fixed at kCount, so the missing last row is zero-filled and reads as Operator. Without the
// Help row, index 22 would hold feature 0, and 0 != 22 returns false.
constexpr bool FeatureTableInOrder() {
  for (size_t i = 0; i < kFeatures.size(); ++i)
    if (static_cast<size_t>(kFeatures[i].Feature) != i) return false;
  return true;
}
// Stops the build when a feature is added to the enum without its row, or when rows are swapped;
// otherwise a command would silently follow another feature's Built flag.
static_assert(FeatureTableInOrder(), "one feature row a feature, in the enum's order");

// Every command of the main menu and the two pop-up menus. Submenus by the
// object name of their QMenu.
constexpr TMenuRow kRows[] = {
    // "Asetukset"
    {"Asetukset1", F::Operator, R::Always},
    {"Keybrd1", F::Operator, R::Always},
    {"Tulosta1", F::Printing, R::Always},
    {"Tulosta2x1", F::Printing, R::Always},
    {"Reseptit1", F::ExternalProgram, R::Always},
    {"Hakemisto1", F::Directory, R::Always},
    {"Yhteys1", F::Operator, R::Always},
    {"Lopeta1", F::Operator, R::Always},
    {"LopetaTall1", F::Operator, R::Always},
    // "Muokkaa"
    {"Muokkaa1", F::Operator, R::Always},
    {"Zoom1", F::Operator, R::Always},
    {"Fontit1", F::Fonts, R::Editing},
    {"Varit1", F::Colours, R::Editing},
    {"KuvanTall1", F::ImageExport, R::Editing},
    {"MaaritaRajat1", F::ImageExport, R::Always},
    {"MaaritaZoom1", F::ImageExport, R::Always},
    {"TallennaKuva1", F::ImageExport, R::Always},
    {"TallennaKuvasarja1", F::ImageExport, R::Always},
    {"JpgLaatu1", F::ImageExport, R::Always},
    {"DatanTall1", F::DataSave, R::Editing},
    {"TallLogiikalta1", F::DataSave, R::Always},
    {"PalautaLogiikalle1", F::DataSave, R::Always},
    {"HexOhjelma1", F::DataSave, R::Always},
    {"IniFile1", F::IniFileEditor, R::Editing},
    {"SivuIni1", F::PageIniEditor, R::Always},
    {"PcProgram1", F::PcProgramEditor, R::Editing},
    {"KovLogedit1", F::LogEditor, R::Editing},
    {"SubEdit1", F::SubEditor, R::Always},
    {"PopUp1", F::DeviceDefinitions, R::ChangePermitted},
    {"PassWord1", F::Operator, R::Always},
    // "Piirto"
    {"Piirto1", F::Drawing, R::Always},
    {"PiirtoOhjelma1", F::Drawing, R::DrawingEditing},
    {"PiirtoSivu1", F::Drawing, R::EditingOutsideDrawing},
    {"PiirtoStatus1", F::Drawing, R::EditingOutsideDrawing},
    {"PiirtoSivuNro1", F::Drawing, R::EditingOutsideDrawing},
    {"PiirtoSivuNimi1", F::Drawing, R::EditingOutsideDrawing},
    {"PiirtoLopeta1", F::Drawing, R::DrawingMode},
    {"PaivEsto1", F::UpdateBlocking, R::Always},
    {"TallennaSivu1", F::Drawing, R::PageSave},
    // Made by the drawing mode (runtime/drawmode.cpp).
    {"Grid1", F::Drawing, R::DrawingMode},
    {"GridRasteri1", F::Drawing, R::DrawingMode},
    {"NaytaSet1", F::Drawing, R::DrawingMode},
    {"Leveys1", F::Drawing, R::DrawingMode},
    {"LineWidth0", F::Drawing, R::Always},
    {"LineWidth1", F::Drawing, R::Always},
    {"LineWidth2", F::Drawing, R::Always},
    {"LineWidth3", F::Drawing, R::Always},
    {"LineWidth4", F::Drawing, R::Always},
    {"LineWidth5", F::Drawing, R::Always},
    {"LineWidth6", F::Drawing, R::Always},
    {"LineWidth7", F::Drawing, R::Always},
    {"LineStyle0", F::Drawing, R::Always},
    {"LineStyle1", F::Drawing, R::Always},
    {"LineStyle2", F::Drawing, R::Always},
    {"LineStyle3", F::Drawing, R::Always},
    {"UpdTeko1", F::UpdateListGeneration, R::Editing},
    {"SivunUpd1", F::UpdateListGeneration, R::Always},
    {"ProjektinUpd1", F::UpdateListGeneration, R::Always},
    {"UpdPituus1", F::UpdateListGeneration, R::Always},
    {"ImageMuokkaus1", F::ImageEditing, R::EditingOutsideDrawing},
    // "Sivumuutokset" (runtime/bulkboxes.cpp): they change the edited page's
    // lists, so only the drawing mode has a page for them.
    {"Sivumuutokset1", F::Drawing, R::DrawingMode},
    {"WordienMuutos1", F::Drawing, R::DrawingMode},
    {"VarienMuutos1", F::Drawing, R::DrawingMode},
    {"Symbolimuutoksia1", F::Drawing, R::DrawingMode},
    {"ScandMerkit1", F::Drawing, R::DrawingMode},
    {"WinDos1", F::Drawing, R::Always},
    {"DosWin1", F::Drawing, R::Always},
    {"FonttiMuutos1", F::Drawing, R::DrawingMode},
    // "Raportit"
    {"Raportit1", F::Operator, R::Always},
    {"Tuotanto1", F::Reports, R::ProductionFile},
    {"Halytykset1", F::Reports, R::AlarmFile},
    {"Mittaukset1", F::Reports, R::ReportDir},
    {"InfoText1", F::InfoText, R::Always},
    {"Palvelinkone1", F::Reports, R::ServerKnown},
    // "Ohje"
    {"Ohje1", F::Operator, R::Always},
    {"OhjeItem1", F::Help, R::Always},
    {"Ohjelmatiedot1", F::Help, R::Always},
    // The menu bar's own items.
    {"PassWord2", F::Operator, R::Always},
    {"VaritBox1", F::Drawing, R::DrawingMode},
    {"FonttiBox1", F::Drawing, R::DrawingMode},
    {"Viiva1", F::Drawing, R::DrawingMode},
    {"Painike1", F::Drawing, R::Always},
    {"Haku1", F::Drawing, R::DrawingMode},
    {"TeeHakuruutu1", F::Drawing, R::Always},
    {"PoistaRuutu1", F::Drawing, R::SearchBox},
    {"Komponentit1", F::Components, R::DrawingMode},
    // Made by the object commands (runtime/clipcommands.cpp): "Piirto",
    // "Komponentit" and their twins in the editing pop-up menu.
    {"Kopioi1", F::Components, R::Kopioi},
    {"Liita1", F::Components, R::Liita},
    {"KorvaaSisalto1", F::Components, R::KorvaaSisalto},
    {"Poistot1", F::Components, R::PageSave},
    {"PoistaKaikki1", F::Components, R::PoistaKaikki},
    {"PoistaRuudusta1", F::Components, R::PoistaRuudusta},
    {"PalautaKaikki1", F::Components, R::PalautaKaikki},
    {"TallennaPoistot1", F::Components, R::DeletionsFull},
    {"NoudaPoistot1", F::Components, R::Always},
    {"TyhjennaPoistot1", F::Components, R::DeletionsFull},
    {"PeruutaSiirto1", F::Components, R::CancelMove},
    {"Koonti1", F::Components, R::Koonti},
    {"Lisaa1", F::Components, R::Lisaa},
    {"Hajota1", F::Components, R::Hajota},
    {"NimiKomp1", F::Components, R::NimiKomp},
    {"Hae1", F::Components, R::AvaaHae},
    {"Avaa1", F::Components, R::AvaaHae},
    {"TallennaKomp1", F::Components, R::NimiKomp},
    // The editing pop-up menu (Ctrl + right click in the drawing mode).
    {"KomponentitTxt2", F::Components, R::Caption},
    {"Koonti2", F::Components, R::Koonti},
    {"Lisaa2", F::Components, R::Lisaa},
    {"Hajota2", F::Components, R::Hajota},
    {"NimiKomp2", F::Components, R::NimiKomp},
    {"Hae2", F::Components, R::AvaaHae},
    {"Avaa2", F::Components, R::AvaaHae},
    {"TallennaKomp2", F::Components, R::NimiKomp},
    {"Kopioi2", F::Components, R::Kopioi},
    {"Liita2", F::Components, R::Liita},
    {"KorvaaSisalto2", F::Components, R::KorvaaSisalto},
    {"Poistot2", F::Components, R::PageSave},
    {"PoistaKaikki2", F::Components, R::PoistaKaikki},
    {"PoistaRuudusta2", F::Components, R::PoistaRuudusta},
    {"PalautaKaikki2", F::Components, R::PalautaKaikki},
    {"TallennaPoistot2", F::Components, R::DeletionsFull},
    {"NoudaPoistot2", F::Components, R::Always},
    {"TyhjennaPoistot2", F::Components, R::DeletionsFull},
    {"PeruutaSiirto2", F::Components, R::CancelMove},
    {"Grid2", F::Drawing, R::DrawingMode},
    {"GridRasteri2", F::Drawing, R::DrawingMode},
    {"SymTekoTxt", F::DeviceDefinitions, R::Always},
    {"XYCoord", F::Drawing, R::DrawingMode},
    {"TallennaSeuraava1", F::ImageExport, R::Always},
    {"LopetaTallennus1", F::ImageExport, R::Always},
    {"SaveRek1", F::Operator, R::Always},
    // Pop-up menu 1 (a SET symbol's device) and pop-up menu 2 (the page).
    {"Nimi1", F::DeviceNotes, R::Caption},
    {"Muistio1", F::DeviceNotes, R::Always},
    {"Laitetiedot1", F::DeviceNotes, R::Always},
    {"Sivulle1", F::Operator, R::Always},
    {"Password2", F::Operator, R::Always},
};

// The enabled state the rows give; a submenu needs an enabled command.
bool Evaluate(QAction* action, const TMenuConditions& state, const TFeatureBuilt& built) {
  // Works depth first: the action's own answer comes from its row, then its submenu's children are
  // evaluated and may take that answer away. The return value lets the parent submenu count this
  // action.
  const TMenuRow* row = FindMenuRow(MenuItemName(action).toStdString());
  // The order matters: a name without a row gives nullptr, and the short circuit then leaves the
  // command disabled before the row is read. A submenu without a row is disabled as well, even
  // when its commands are enabled.
  bool on = row && built(row->Feature) && MenuRuleHolds(row->Rule, state);
  if (QMenu* menu = action->menu()) {
    bool any = false;
    // The loop doesn't stop at the first enabled child, and Evaluate stands before isVisible,
    // since each child needs its own state set. A hidden command is therefore up to date when it
    // is shown later, but it doesn't keep its submenu enabled: a submenu whose enabled commands
    // are all hidden is itself disabled.
    for (QAction* child : menu->actions())
      if (!child->isSeparator() && Evaluate(child, state, built) && child->isVisible()) any = true;
    on = on && any;
  }
  action->setEnabled(on);
  return on;
}

// Everything inside a disabled submenu is disabled with it.
void DisableInside(QAction* action) {
  // Relies on the states Evaluate has already set, so it must run after it. Evaluate judges a
  // child without looking at its parent, so a child with rule Always stays enabled under a submenu
  // whose own rule fails until this step disables it.
  if (QMenu* menu = action->menu()) {
    for (QAction* child : menu->actions()) {
      // The child is disabled before the recursion, so a nested submenu sees its own disabled
      // state and passes it on to any depth. Nothing is ever enabled here.
      if (!action->isEnabled()) child->setEnabled(false);
      DisableInside(child);
    }
  }
}

// The object commands' rules.
bool EditorRuleHolds(TMenuRule rule, const TMenuConditions& s) {
  // The shared terms of the rules below. base and sym differ only in the tool, so they are never
  // both true.
  const bool base = s.DrawingMode && s.ToolType == kToolSelect && !s.Fetching;
  const bool sym = s.DrawingMode && s.ToolType == kToolSymbolMode && !s.Fetching;
  // Unlike base and sym, this ignores Fetching: the deletion commands stay available while a
  // component is being fetched.
  const bool idle = s.DrawingMode && (s.ToolType == kToolSelect || s.ToolType == kToolSymbolMode);
  // With the palette shown, no fetching, no assembly, a current list and a full clipboard, both
  // ToolType values 50 and 170 allow Liita; KorvaaSisalto then adds its own test, and only 170
  // passes it.
  const bool liita = (base || sym) && !s.Assembly && s.CurListExists && s.ClipboardFull;
  const bool hajota = base && s.SelectionIsGroup;
  switch (rule) {
    case R::Koonti:
      return base;
    case R::Kopioi:
      return (base || sym) && !s.Assembly && s.Selection;
    case R::Liita:
      return liita;
    case R::KorvaaSisalto:
      return liita && s.ToolType == kToolSymbolMode;
    case R::Lisaa:
      return base && s.Assembly && s.Selection;
    case R::Hajota:
      return hajota;
    case R::NimiKomp:
      // An assembly is enough by itself: neither the palette, the tool nor Fetching is tested
      // then. Without one, the selected object must be a component and base must hold.
      return s.Assembly || hajota;
    case R::AvaaHae:
      return base && !s.Assembly;
    case R::PoistaKaikki:
      // Complements PoistaRuudusta on SearchBox, so at most one of the two is enabled at a time.
      return idle && !s.SearchBox;
    case R::PoistaRuudusta:
      return idle && s.SearchBox;
    case R::PalautaKaikki:
      return idle && s.DeletionsFull;
    case R::DeletionsFull:
      // Depends on the lists alone, so it can hold outside the drawing mode, while PalautaKaikki
      // also needs idle.
      return s.DeletionsFull;
    case R::CancelMove:
      return s.CancelMove;
    // MenuRuleHolds sends here each rule it has no case for. A new TMenuRule value without a case
    // in either switch ends up here, and its commands stay disabled.
    default:
      return false;
  }
}

}  // namespace

std::string_view MenuFeatureName(TMenuFeature feature) {
  const auto i = static_cast<size_t>(feature);
  // The bound also covers kCount, which is one past the last row.
  return i < kFeatures.size() ? kFeatures[i].Name : "";
}

// The default for the built parameter of ApplyMenuRules and UpdateMenuState. A value outside the
// table counts as not built.
bool MenuFeatureBuilt(TMenuFeature feature) {
  const auto i = static_cast<size_t>(feature);
  return i < kFeatures.size() && kFeatures[i].Built;
}

// The span views a constant table that lives as long as the program, so callers may keep it.
std::span<const TMenuRow> MenuRows() {
  return kRows;
}

// A linear search by exact, case-sensitive name that returns the first match. Case matters:
// "PassWord2" on the menu bar and "Password2" in a pop-up menu are two separate rows. A second row
// with the same name would never be reached.
const TMenuRow* FindMenuRow(std::string_view name) {
  for (const TMenuRow& row : kRows)
    if (name == row.Name) return &row;
  return nullptr;
}

// Handles the rules about the window, the passwords and the files itself and leaves the object
// commands to EditorRuleHolds. It has no side effects, so it can be checked with a hand-made
// TMenuConditions.
bool MenuRuleHolds(TMenuRule rule, const TMenuConditions& s) {
  switch (rule) {
    case R::Always:
      return true;
    case R::Caption:
      // Since a caption is never enabled, it also never counts as the enabled command that its
      // submenu needs.
      return false;
    case R::PageSave:
      // Either condition is enough, so a matching save code opens the command without the palette
      // and without EditingOpen.
      return s.DrawingMode || s.SaveCodeGiven;
    case R::SearchBox:
      return s.SearchBox;
    case R::Editing:
      return s.EditingOpen;
    case R::EditingOutsideDrawing:
      return s.EditingOpen && !s.DrawingMode;
    case R::DrawingEditing:
      // DrawingMode isn't tested, so the command stays enabled while the palette is shown.
      return s.EditingOpen && !s.ImageEditing;
    case R::ChangePermitted:
      return s.ChangePermission;
    case R::DrawingMode:
      return s.DrawingMode;
    case R::ProductionFile:
      return s.ProductionFile;
    case R::AlarmFile:
      return s.AlarmFile;
    case R::ReportDir:
      return s.ReportDir;
    case R::ServerKnown:
      return s.ServerKnown;
    default:
      return EditorRuleHolds(rule, s);
  }
  return false;
}

QString MenuItemName(const QAction* action) {
  // The menu comes first because the table lists a submenu under its QMenu's name; a name given to
  // the submenu's action is not looked at.
  if (const QMenu* menu = action->menu()) return menu->objectName();
  return action->objectName();
}

void ApplyMenuRules(std::span<const QList<QAction*>> menus, const TMenuConditions& state,
                    const TFeatureBuilt& built) {
  // Two complete passes: the first sets each state from the rules, the second only disables. Were
  // they merged, an action reachable from two menus could be disabled through one and enabled
  // again by the other's Evaluate.
  for (const QList<QAction*>& actions : menus)
    for (QAction* a : actions)
      if (!a->isSeparator()) Evaluate(a, state, built);
  for (const QList<QAction*>& actions : menus)
    for (QAction* a : actions) DisableInside(a);
}

// ---------------------------------------------------------------------------
// The main window's side

TMenuConditions TKovForm1::MenuConditions() const {
  // Gathers a fresh snapshot from the window's fields, the settings and the editor's globals.
  // Nothing here watches for changes, so code that alters one of these values must call
  // UpdateMenuState for the menus to follow.
  TMenuConditions s;
  s.EditingOpen = EditingOpen;
  s.ChangePermission = ChangeAllowed;
  s.DrawingMode = DrawContext.ToolPaletteShown;
  s.ImageEditing = ImageEditOn(this);
  s.SearchBox = EditorState.SearchBoxOn;
  // The sign test keeps a negative SaveCode from counting as given: with -1 in both settings the
  // values are equal, yet the result is false. With 1234 in both it is true.
  s.SaveCodeGiven = Vakiot.SaveCode >= 0 && Vakiot.MuokPasW == Vakiot.SaveCode;
  // Only the exact text "NUL" switches the report commands off; whether the file or directory
  // exists isn't checked here or in the next two lines.
  s.ProductionFile = Vakiot.PrtFile != "NUL";
  s.AlarmFile = Vakiot.HalFile != "NUL";
  s.ReportDir = Vakiot.RapDir != "NUL";
  s.ServerKnown = NetClient && !ReverseLink;
  // The object commands' fields, from ToolType on, aren't assigned above; they hold the struct's
  // defaults, such as ToolType 50, when s is passed by reference.
  EditorMenuConditions(this, s);
  return s;
}

// The conditions are computed once and used for all the menus, so they agree with each other.
// Popup1 and Popup2 are dereferenced here, so both must have been created before the first call.
void TKovForm1::UpdateMenuState(const TFeatureBuilt& built) {
  // Looked up by name on each call, because the window keeps no pointer to this menu. While it
  // doesn't exist, an empty list takes its place and the other three are still updated.
  const QMenu* edit = findChild<QMenu*>(QStringLiteral("EditPopup1"));
  const std::array<QList<QAction*>, 4> menus = {menuBar()->actions(), Popup1->actions(), Popup2->actions(),
                                                edit ? edit->actions() : QList<QAction*>()};
  ApplyMenuRules(menus, MenuConditions(), built);
}
