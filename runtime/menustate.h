// The enable rules of every command of the main window's menus, in one
// table. A command is enabled when the feature behind it is built and its
// rule holds for the window's state; a submenu is enabled only when its own
// rule holds and one of its commands is enabled, and everything inside a
// disabled submenu is disabled with it. A command the table does not know is
// disabled. Main thread only.
//
// A feature that lands switches on its own row of the feature table in
// menustate.cpp; the enable rules themselves stay as they are.
#pragma once

#include <QList>
#include <QString>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

class QAction;

// What stands behind a command.
enum class TMenuFeature : uint8_t {
  Operator,              // the operator's own commands: pages, passwords, keypad, quit, zoom, registers
  Printing,              // "Tulosta...", "Tulosta 2x"
  ExternalProgram,       // "Reseptit"
  Directory,             // "Hakemisto"
  Fonts,                 // "Fontit"
  Colours,               // "Värit"
  ImageExport,           // "Kuvan tallennus" and the image series items
  DataSave,              // "Datan tallennus": words and programs to and from the PLC
  IniFileEditor,         // "INI File"
  PageIniEditor,         // "SivuINI File"
  PcProgramEditor,       // "PC Program"
  LogEditor,             // "KOV Logedit"
  SubEditor,             // "SubEdit"
  InfoText,              // "Info Text"
  DeviceDefinitions,     // "Laitemäärittelyt " and its prompt
  DeviceNotes,           // pop-up menu 1: "Nimi", "Muistio", "Laitetiedot"
  Drawing,               // the page editor: "Piirto-ohjelma", "Tallenna sivu", the drawing-mode items
  UpdateBlocking,        // "Päivitysesto"
  UpdateListGeneration,  // "Upd-listan teko"
  ImageEditing,          // "ImageMuokkaus"
  Components,            // "Komponentit"
  Reports,               // "Tuotanto", "Hälytykset", "Mittaukset", "Palvelinkone"
  Help,                  // "Ohje", "Ohjelmatiedot"
  kCount
};

// The feature's name (for messages and tests) and whether it is built.
std::string_view MenuFeatureName(TMenuFeature feature);
bool MenuFeatureBuilt(TMenuFeature feature);

// The state the rules look at.
struct TMenuConditions {
  bool EditingOpen = false;       // the editing password was given (or none is set)
  bool ChangePermission = false;  // the change password was given (or none is set)
  bool DrawingMode = false;       // the tool palette is shown
  bool ImageEditing = false;      // background image editing is on
  bool ProductionFile = false;    // FILES PrtFile is not "NUL"
  bool AlarmFile = false;         // FILES HalFile is not "NUL"
  bool ReportDir = false;         // FILES RapDir is not "NUL"
  bool ServerKnown = false;       // a network client runs and "Palvelinkone" names its server
  bool SearchBox = false;         // the editor's search box is on
  bool SaveCodeGiven = false;     // MISC SaveCode is four digits equal to MISC MuokPasW
  // The page editor's object commands (runtime/clipcommands.h).
  int32_t ToolType = 50;          // EditorState.ToolType
  bool Fetching = false;          // component fetching ("Hae" ticked)
  bool Assembly = false;          // a component under assembly ("Koonti" ticked)
  bool Selection = false;         // SelIndex designates an object of CurList
  bool SelectionIsGroup = false;  // ... and it is a component
  bool CurListExists = false;
  bool ClipboardFull = false;  // the editor's clipboard, or the desktop's, holds an object
  bool DeletionsFull = false;  // either deletion list holds objects
  bool CancelMove = false;     // a picture move can be undone
};

enum class TMenuRule : uint8_t {
  Always,
  Editing,                // EditingOpen
  EditingOutsideDrawing,  // EditingOpen, palette hidden
  DrawingEditing,         // EditingOpen, image editing off ("Piirto-ohjelma")
  ChangePermitted,        // ChangePermission
  DrawingMode,            // the palette is shown
  ProductionFile,
  AlarmFile,
  ReportDir,
  ServerKnown,
  PageSave,     // "Tallenna sivu": the drawing mode, or MISC SaveCode equal to the editing password
  SearchBox,    // a search box is on (the drawing mode's "Poista Ruutu")
  Caption,  // a title line (the device menu's name): shown, never a command
  // The object commands. Base: palette shown, ToolType 50, not fetching;
  // Sym: the same with ToolType 170.
  Koonti,          // Base
  Kopioi,          // (Base or Sym), no assembly, a selection
  Liita,           // (Base or Sym), no assembly, a current list, the clipboard not empty
  KorvaaSisalto,   // Liita and ToolType 170
  Lisaa,           // Base, assembly, a selection
  Hajota,          // Base, a component selected
  NimiKomp,        // assembly or Hajota ("Nimi ...", "Tallenna")
  AvaaHae,         // Base, no assembly ("Avaa...", "Hae")
  PoistaKaikki,    // palette shown, ToolType 50 or 170, no search box
  PoistaRuudusta,  // palette shown, ToolType 50 or 170, a search box
  PalautaKaikki,   // palette shown, ToolType 50 or 170, DeletionsFull
  DeletionsFull,   // "Tallenna tiedostoon", "Tyhjennä poistolistat"
  CancelMove,      // "Peruuta siirto"
};

// One command: the object name of its action, or of its QMenu for a submenu.
struct TMenuRow {
  const char* Name;
  TMenuFeature Feature;
  TMenuRule Rule;
};

std::span<const TMenuRow> MenuRows();
// The row of a command, or nullptr.
const TMenuRow* FindMenuRow(std::string_view name);
bool MenuRuleHolds(TMenuRule rule, const TMenuConditions& state);

// Sets the enabled state of every command in the given menus (a menu bar's
// or a pop-up menu's actions). built decides which features count as built
// (tests switch all of them on to check the rules alone).
using TFeatureBuilt = std::function<bool(TMenuFeature)>;
void ApplyMenuRules(std::span<const QList<QAction*>> menus, const TMenuConditions& state,
                    const TFeatureBuilt& built = MenuFeatureBuilt);
// The table name of an action: its own object name, or its menu's.
QString MenuItemName(const QAction* action);
