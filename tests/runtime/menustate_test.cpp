// The honest main window: every enabled command is built and does
// something, the enable rules, link modes that do not run, the print
// request word, the remote-use check mark and the keyboard focus.
#include "runtime/menustate.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <set>
#include <string>
#include <vector>

#include "links/kovthread.h"
#include "links/linkhealth.h"
#include "tests/runtime/plant.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

// The operator's own commands: enabled whenever shown.
const std::set<std::string> kOperatorCommands = {
    "Asetukset1", "Keybrd1",   "Yhteys1",   "Lopeta1",  "LopetaTall1", "Muokkaa1",
    "Zoom1",      "PassWord1", "PassWord2", "SaveRek1", "Sivulle1",    "Password2",
};

// The commands this version carries, by object name (the operator's and the
// features built). A command switched on in the feature table without being
// listed here fails the walk below.
const std::set<std::string> kBuiltCommands = [] {
  std::set<std::string> all = kOperatorCommands;
  for (const char* name : {
           // printing, programs, the folder, picture export
           "Tulosta1", "Tulosta2x1", "Reseptit1", "Hakemisto1", "KuvanTall1", "MaaritaRajat1", "MaaritaZoom1",
           "TallennaKuva1", "TallennaKuvasarja1", "JpgLaatu1", "TallennaSeuraava1", "LopetaTallennus1",
           // reports and help
           "Raportit1", "Tuotanto1", "Halytykset1", "Mittaukset1", "InfoText1", "Palvelinkone1", "Ohje1",
           "OhjeItem1", "Ohjelmatiedot1",
           // the text editors and the PLC transfer
           "IniFile1", "SivuIni1", "PcProgram1", "KovLogedit1", "SubEdit1", "DatanTall1", "TallLogiikalta1",
           "PalautaLogiikalle1", "HexOhjelma1",
           // device definitions and notes
           "PopUp1", "SymTekoTxt", "Muistio1", "Laitetiedot1",
           // the page editor
           "Piirto1", "PiirtoOhjelma1", "PiirtoSivu1", "PiirtoStatus1", "PiirtoSivuNro1", "PiirtoSivuNimi1",
           "PaivEsto1",
           // update-list generation
           "UpdTeko1", "SivunUpd1", "ProjektinUpd1", "UpdPituus1",
           // the clipboard, the deletion lists and the components (and their
           // twins in the editing pop-up menu)
           "Komponentit1", "Kopioi1", "Liita1", "KorvaaSisalto1", "Poistot1", "PoistaKaikki1", "PoistaRuudusta1",
           "PalautaKaikki1", "TallennaPoistot1", "NoudaPoistot1", "TyhjennaPoistot1", "PeruutaSiirto1", "Koonti1",
           "Lisaa1", "Hajota1", "NimiKomp1", "Hae1", "Avaa1", "TallennaKomp1", "Koonti2", "Lisaa2", "Hajota2",
           "NimiKomp2", "Hae2", "Avaa2", "TallennaKomp2", "Kopioi2", "Liita2", "KorvaaSisalto2", "Poistot2",
           "PoistaKaikki2", "PoistaRuudusta2", "PalautaKaikki2", "TallennaPoistot2", "NoudaPoistot2",
           "TyhjennaPoistot2", "PeruutaSiirto2",
           // background image editing
           "ImageMuokkaus1",
           // the font table and the page colours
           "Fontit1", "Varit1"})
    all.insert(name);
  return all;
}();

// Every action of the menu bar and the two pop-up menus, submenus included.
void CollectActions(const QList<QAction*>& actions, std::vector<QAction*>& out) {
  for (QAction* a : actions) {
    if (a->isSeparator()) continue;
    out.push_back(a);
    if (a->menu()) CollectActions(a->menu()->actions(), out);
  }
}

std::vector<QAction*> AllCommands(TKovForm1& form) {
  std::vector<QAction*> all;
  CollectActions(form.menuBar()->actions(), all);
  CollectActions(form.PopupMenu1()->actions(), all);
  CollectActions(form.PopupMenu2()->actions(), all);
  if (QMenu* edit = form.findChild<QMenu*>(QStringLiteral("EditPopup1"))) CollectActions(edit->actions(), all);
  return all;
}

bool AllBuilt(TMenuFeature) {
  return true;
}

TEST_F(TRuntimeTest, EveryEnabledCommandIsBuiltAndDoesSomething) {
  Plant.WriteRegisters({});
  Plant.WriteSettings();  // no passwords: every rule that can hold outside the drawing mode holds
  Start();
  const std::vector<QAction*> all = AllCommands(*Form);
  ASSERT_GT(all.size(), 60u);
  std::set<std::string> enabled;
  for (QAction* a : all) {
    const std::string name = MenuItemName(a).toStdString();
    EXPECT_NE(FindMenuRow(name), nullptr) << name << " has no row in the enable table";
    if (!a->isEnabled()) continue;
    enabled.insert(name);
    EXPECT_TRUE(kBuiltCommands.count(name)) << name << " (" << a->text().toStdString() << ") is enabled";
    if (a->menu()) {
      bool child = false;
      for (QAction* c : a->menu()->actions()) child = child || (!c->isSeparator() && c->isEnabled());
      EXPECT_TRUE(child) << name << ": an enabled submenu with nothing enabled in it";
    } else {
      // A command does something: its triggered signal reaches a handler.
      EXPECT_TRUE(QObject::disconnect(a, SIGNAL(triggered(bool)), nullptr, nullptr))
          << name << " does nothing";
    }
  }
  // The built commands are all there and enabled where shown (a hidden
  // action counts as disabled).
  std::set<std::string> shown;
  for (QAction* a : all)
    if (a->isVisible()) shown.insert(MenuItemName(a).toStdString());
  for (const std::string& name : kOperatorCommands) EXPECT_EQ(enabled.count(name), shown.count(name)) << name;
  EXPECT_TRUE(shown.count("Sivulle1") && shown.count("Zoom1"));
  // Every row of the table names a command that exists.
  std::set<std::string> names;
  for (QAction* a : all) names.insert(MenuItemName(a).toStdString());
  for (const TMenuRow& row : MenuRows()) EXPECT_TRUE(names.count(row.Name)) << row.Name << " is in no menu";
}

// Commands a newcomer met enabled and doing nothing; each stays disabled
// until its feature is built, and a submenu takes its items with it.
TEST_F(TRuntimeTest, CommandsOfFeaturesNotBuiltAreDisabled) {
  Plant.WriteRegisters({});
  Plant.WriteSettings();
  Start();
  int unbuilt = 0;
  for (QAction* a : AllCommands(*Form)) {
    const TMenuRow* row = FindMenuRow(MenuItemName(a).toStdString());
    if (!row || MenuFeatureBuilt(row->Feature)) continue;
    ++unbuilt;
    EXPECT_FALSE(a->isEnabled()) << MenuItemName(a).toStdString() << " of " << MenuFeatureName(row->Feature);
  }
  EXPECT_TRUE(MenuFeatureBuilt(TMenuFeature::Operator));
  (void)unbuilt;
}

struct TRuleCase {
  const char* name;
  TMenuConditions state;
  std::vector<const char*> on;   // enabled with every feature built
  std::vector<const char*> off;  // disabled all the same
};
void PrintTo(const TRuleCase& c, std::ostream* os) {
  *os << c.name;
}

class MenuRuleTest : public TRuntimeTest, public ::testing::WithParamInterface<TRuleCase> {};

// The rules alone, with every feature counted as built.
TEST_P(MenuRuleTest, RulesDecideWithEveryFeatureBuilt) {
  Plant.WriteRegisters({});
  Plant.WriteSettings();
  Start();
  const TRuleCase& c = GetParam();
  std::vector<QAction*> all = AllCommands(*Form);
  // The window's own state is replaced by the case's (the drawing mode's
  // "Komponentit" shown; a hidden action stays disabled).
  Form->Form()->Komponentit1->setVisible(c.state.DrawingMode);
  const std::array<QList<QAction*>, 4> menus = {
      Form->menuBar()->actions(), Form->PopupMenu1()->actions(), Form->PopupMenu2()->actions(),
      Form->findChild<QMenu*>(QStringLiteral("EditPopup1"))->actions()};
  ApplyMenuRules(menus, c.state, AllBuilt);
  auto find = [&](const char* name) -> QAction* {
    for (QAction* a : all)
      if (MenuItemName(a) == QLatin1String(name)) return a;
    return nullptr;
  };
  for (const char* n : c.on) {
    ASSERT_NE(find(n), nullptr) << n;
    EXPECT_TRUE(find(n)->isEnabled()) << n;
  }
  for (const char* n : c.off) {
    ASSERT_NE(find(n), nullptr) << n;
    EXPECT_FALSE(find(n)->isEnabled()) << n;
  }
}

constexpr TMenuConditions kOpen{true, true, false, false, true, true, true, true};
constexpr TMenuConditions kLocked{false, false, false, false, false, false, false, false};
constexpr TMenuConditions kDrawing{true, true, true, false, false, false, false, false};

INSTANTIATE_TEST_SUITE_P(
    Rules, MenuRuleTest,
    ::testing::Values(
        TRuleCase{"EverythingOpen",
                  kOpen,
                  {"IniFile1", "PcProgram1", "KovLogedit1", "Fontit1", "Varit1", "PiirtoOhjelma1",
                   "KuvanTall1", "DatanTall1", "UpdTeko1", "ImageMuokkaus1", "PopUp1", "Tuotanto1",
                   "Halytykset1", "Mittaukset1", "Palvelinkone1", "Tulosta1", "OhjeItem1", "PiirtoSivu1"},
                  {"PiirtoLopeta1", "TallennaSivu1", "VaritBox1"}},
        TRuleCase{"PasswordsNotGiven",
                  kLocked,
                  {"Zoom1", "Keybrd1", "InfoText1"},
                  {"IniFile1", "PcProgram1", "KovLogedit1", "Fontit1", "Varit1", "PiirtoOhjelma1",
                   "KuvanTall1", "MaaritaRajat1", "DatanTall1", "TallLogiikalta1", "UpdTeko1", "SivunUpd1",
                   "ImageMuokkaus1", "PopUp1", "Tuotanto1", "Halytykset1", "Mittaukset1", "Palvelinkone1",
                   "Piirto1"}},  // nothing in it is enabled
        TRuleCase{"DrawingMode",
                  kDrawing,
                  {"PiirtoLopeta1", "TallennaSivu1", "PiirtoOhjelma1"},
                  {"ImageMuokkaus1"}},
        // The object commands: Base is the select tool without fetching, Sym
        // the symbol mode without a kind.
        TRuleCase{"BaseWithAGroupSelectedAndTheClipboardFull",
                  {.EditingOpen = true, .DrawingMode = true, .ToolType = 50, .Selection = true,
                   .SelectionIsGroup = true, .CurListExists = true, .ClipboardFull = true},
                  {"Komponentit1", "Koonti1", "Kopioi1", "Liita1", "Hajota1", "NimiKomp1", "TallennaKomp1", "Hae1",
                   "Avaa1", "Koonti2", "Hajota2", "Kopioi2", "Liita2", "Poistot1", "PoistaKaikki1", "NoudaPoistot1"},
                  {"Lisaa1", "KorvaaSisalto1", "KorvaaSisalto2", "PoistaRuudusta1", "PalautaKaikki1",
                   "TallennaPoistot1", "TyhjennaPoistot2", "PeruutaSiirto1", "KomponentitTxt2"}},
        TRuleCase{"AssemblyOn",
                  {.DrawingMode = true, .ToolType = 50, .Assembly = true, .Selection = true, .CurListExists = true,
                   .ClipboardFull = true},
                  {"Koonti1", "Lisaa1", "Lisaa2", "NimiKomp1", "TallennaKomp2"},
                  {"Kopioi1", "Liita1", "Avaa1", "Hae2", "Hajota1"}},
        TRuleCase{"SymbolModeWithASearchBoxAndDeletions",
                  {.DrawingMode = true, .SearchBox = true, .ToolType = 170, .Selection = true,
                   .CurListExists = true, .ClipboardFull = true, .DeletionsFull = true, .CancelMove = true},
                  {"Kopioi1", "Liita1", "KorvaaSisalto2", "PoistaRuudusta2", "PalautaKaikki1",
                   "TallennaPoistot1", "TyhjennaPoistot1", "PeruutaSiirto2"},
                  {"Koonti1", "Lisaa1", "Hajota1", "NimiKomp1", "Avaa1", "PoistaKaikki1"}},
        TRuleCase{"FetchingEndsOnlyByAPick",
                  {.DrawingMode = true, .ToolType = 50, .Fetching = true, .Selection = true,
                   .SelectionIsGroup = true, .CurListExists = true, .ClipboardFull = true},
                  {"PoistaKaikki1"},
                  {"Hae1", "Hae2", "Avaa1", "Koonti1", "Kopioi1", "Liita1", "Hajota1", "NimiKomp1"}},
        TRuleCase{"CreatingAShapeDeletesNothing",
                  {.DrawingMode = true, .ToolType = 152, .CurListExists = true, .DeletionsFull = true},
                  {"TallennaPoistot1", "NoudaPoistot2"},
                  {"PoistaKaikki1", "PalautaKaikki1", "Liita1", "Kopioi1"}}),
    [](const ::testing::TestParamInfo<TRuleCase>& i) { return std::string(i.param.name); });

// The window's state reaches the rules: the passwords and the report files.
TEST_F(TRuntimeTest, WindowStateReachesTheRules) {
  Plant.WriteRegisters({});
  Plant.WriteSettings("[FILES]\r\nHalFile=" + Plant.Dir + "HAL.TXT", "PassWord=12\r\nMuokPasW=34");
  Start();
  TMenuConditions s = Form->MenuConditions();
  EXPECT_FALSE(s.EditingOpen);
  EXPECT_FALSE(s.ChangePermission);
  EXPECT_TRUE(s.AlarmFile);
  EXPECT_FALSE(s.ProductionFile);
  Recorder.InputAnswers = {std::string("12"), std::string("34")};
  Form->PassWord2Click();
  Form->PassWord1Click();
  s = Form->MenuConditions();
  EXPECT_TRUE(s.EditingOpen);
  EXPECT_TRUE(s.ChangePermission);
  Form->UpdateMenuState(AllBuilt);
  EXPECT_TRUE(Form->Form()->PopUp1->isEnabled());
  EXPECT_TRUE(Form->Form()->IniFile1->isEnabled());
}

// ---------------------------------------------------------------------------
// Links that do not run show as down.

struct TDownCase {
  const char* name;
  const char* comm;
};
void PrintTo(const TDownCase& c, std::ostream* os) {
  *os << c.name;
}

class LinkDownTest : public TRuntimeTest, public ::testing::WithParamInterface<TDownCase> {};

TEST_P(LinkDownTest, FaultBitIsSetAndStays) {
  const TDownCase& c = GetParam();
  Plant.WriteRegisters({{2071, 0}, {2009, 0x8005}});
  std::string comm = c.comm;
  for (size_t p; (p = comm.find('%')) != std::string::npos;)
    comm.replace(p, 1, Plant.Dir + UniqueName("ttyNone"));
  Plant.WriteSettings("[COMM]\r\n" + comm);
  Start();
  ASSERT_FALSE(Closing);
  EXPECT_TRUE(GetWord(2071) & kLinkFaultBit);
  // Something (a page's reset, the registers) clears it: the next tick sets
  // it again.
  SetWord(2071, 0);
  Form->Timer1Timer();
  EXPECT_TRUE(GetWord(2071) & kLinkFaultBit);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, LinkDownTest,
    ::testing::Values(TDownCase{"BusPortThatWouldNotOpen", "Link=Bus\r\nComPort=%"},
                      TDownCase{"SerialPortThatWouldNotOpen", "Link=Serial\r\nComPort=%"}),
    [](const ::testing::TestParamInfo<TDownCase>& i) { return std::string(i.param.name); });

TEST_F(TRuntimeTest, NoLinkConfiguredLeavesTheFaultBitAlone) {
  Plant.WriteRegisters({{2071, 0}});
  Plant.WriteSettings();
  Start();
  Form->Timer1Timer();
  EXPECT_EQ(GetWord(2071), 0);
}

// ---------------------------------------------------------------------------
// The print request word is taken; the bus protocol's word is its own.

TEST_F(TRuntimeTest, PrintRequestIsClearedByTheTick) {
  Plant.WriteRegisters({});
  Plant.WriteSettings();
  Start();
  for (uint16_t request : {uint16_t{0x8005}, uint16_t{3}}) {
    SetWord(2009, request);
    Form->Timer1Timer();
    EXPECT_EQ(GetWord(2009), 0) << request;
  }
}

TEST_F(TRuntimeTest, PrintRequestWordIsTheBusProtocolsOwn) {
  Plant.WriteRegisters({});
  Plant.WriteSettings("[COMM]\r\nLink=Bus\r\nComPort=" + Plant.Dir + "ttyNone");
  Start();
  SetWord(2009, 0x8005);
  Form->Timer1Timer();
  EXPECT_EQ(GetWord(2009), 0x8005);
}

// The remote-use check mark follows the reverse client, which has ended.
TEST_F(TRuntimeTest, RemoteUseCheckMarkFollowsTheClient) {
  Plant.WriteRegisters({});
  Plant.WriteSettings();
  Start();
  QAction* yhteys = Form->Form()->Yhteys1;
  yhteys->setCheckable(true);
  yhteys->setChecked(true);
  Form->Timer1Timer();
  EXPECT_FALSE(yhteys->isChecked());
}

// ---------------------------------------------------------------------------
// Keyboard focus without a window manager.

TEST_F(TRuntimeTest, ShownWindowHasTheKeyboardFocus) {
  Plant.WriteRegisters({});
  Plant.WriteSettings();
  Start();
  ASSERT_TRUE(WaitFor([&] { return QGuiApplication::focusWindow() == Form->windowHandle(); }, 20000));
  EXPECT_EQ(QApplication::focusWidget(), Form->Page());
}

}  // namespace
}  // namespace kovtest
