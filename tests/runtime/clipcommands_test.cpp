// The drawing mode's object commands on the real main window: copy and
// paste of each family with the refusals, the desktop clipboard between two
// displays, "Korvaa sisältö", the deletion lists with their file pair and
// "Peruuta siirto", and a component assembled, named, saved into a library,
// fetched onto another page and split.
#include "runtime/clipcommands.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <filesystem>

#include "editor/palette.h"
#include "editor/piirtothread.h"
#include "page/drawcontext.h"
#include "page/groups.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/primitives.h"
#include "page/symbols.h"
#include "runtime/drawmode.h"
#include "runtime/menustate.h"
#include "tests/runtime/plant.h"
#include "tests/support/support.h"
#include "ui_kovform.h"

namespace kovtest {
namespace {

TEditorState& E = EditorState;

std::string Rect(int x, int y, int colour = 4) {
  return "152 TGraphRect X=" + std::to_string(x) + " Y=" + std::to_string(y) +
         " LineColour=" + std::to_string(colour) +
         " FillColour=0 Raster=1 Step=0 LineStyle=0 LineWidth=1 Button=0 X2=" + std::to_string(x + 40) +
         " Y2=" + std::to_string(y + 30) + "\n";
}

const std::string kGroup =
    "156 TGraphGroup Name=\"Pumppu\" X=400 Y=300\n  " + Rect(400, 300, 9) + "  " + Rect(460, 300, 10);
const char* const kNum =
    "161 TSymNum Word=160 ParamLow=0x52 ParamHigh=0x02 RunMask=0xFFFF AlarmWord=0xFFFF X=10 Y=300 "
    "LineColour=1 "
    "FillColour=12 Font=2 Size=7\n";
std::string Sym(int word, int x, int radius) {
  return "160 TSymSym Word=" + std::to_string(word) +
         " RunWord=103 RunMask=0x0004 AlarmWord=110 AlarmLineColour=1 AlarmFillColour=8 StopLineColour=1 "
         "StopFillColour=6\n  " +
         "151 TGraphCircle X=" + std::to_string(x) +
         " Y=200 LineColour=1 FillColour=10 Raster=1 LineWidth=2 RadiusX=" + std::to_string(radius) +
         " RadiusY=" + std::to_string(radius) + "\n";
}

class ClipCommandsTest : public TRuntimeTest {
 protected:
  void StartPlant() {
    // Page 3: four rectangles and a component; its symbols a NUM and two SYMs.
    Plant.WritePage("SIVU3.GRF", Rect(10, 10) + Rect(100, 10) + Rect(200, 150) + Rect(300, 10) + kGroup);
    Plant.WritePage("SIVU3.SMB", std::string(kNum) + Sym(501, 100, 12) + Sym(502, 300, 30));
    Plant.WriteRegisters({{2056, 3}});
    Plant.WriteSettings();
    QGuiApplication::clipboard()->clear();  // the desktop's, as a fresh session finds it
    Start();
    ASSERT_TRUE(WaitFor([&] { return !DrawContext.FullRedraw; }));
    Mode().DrawStartClick(dsPage);
    ASSERT_TRUE(Mode().On());
    WaitIdle();
  }
  TDrawMode& Mode() { return DrawModeOf(Form.get()); }
  TClipCommands& C() { return *Mode().ObjectCommands(); }
  void WaitIdle() {
    TPiirtoThread* t = Mode().Thread();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(WaitFor(
        [&] { return !E.EventPending && !Mode().FeedTimerActive() && t->IdleAfter(t->EventsTaken()); },
        30000));
  }
  // A selection as a click makes it (between events, as the palette does).
  void Select(int index) {
    TKovList* list = E.CurList;
    ASSERT_NE(list, nullptr);
    ASSERT_LT(index, list->Count());
    (*list)[index]->Selected = true;
    E.SelIndex = index;
  }
  void SymbolMode() {
    Mode().Palette()->SymButtonClick();
    WaitIdle();
    ASSERT_TRUE(WaitFor([&] { return E.CurList.load() == SymList; }, 30000));
  }
  void BaseMode() {
    Mode().Palette()->EndPiirto1Click();
    WaitIdle();
    ASSERT_TRUE(WaitFor([&] { return E.CurList.load() == GraphList && E.ToolType == kToolSelect; }, 30000));
  }
  // The item as the user finds it: its menu opened (states computed), then
  // chosen when enabled.
  bool Choose(const char* name) {
    auto* a = Form->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    if (!a) return false;
    C().Refresh();
    if (!a->isEnabled() || !a->isVisible()) return false;
    a->trigger();
    return true;
  }
  bool Enabled(const char* name) {
    C().Refresh();
    auto* a = Form->findChild<QAction*>(QString::fromLatin1(name));
    return a && a->isEnabled();
  }
  void PointAt(int x, int y) { Form->MousePoint = QPoint(x, y); }
  std::string FileBytes(const std::string& path) { return TTempDir::ReadAll(path); }
};

// ---- The clipboard ---------------------------------------------------------------

struct TFamilyCase {
  const char* Name;
  bool Symbols;
  int Index;  // in the list of the mode
  int Kind;
};
void PrintTo(const TFamilyCase& c, std::ostream* os) {
  *os << c.Name;
}
class CopyPasteTest : public ClipCommandsTest, public ::testing::WithParamInterface<TFamilyCase> {};

TEST_P(CopyPasteTest, PastedAtThePointerSelectedDrawnAndAgain) {
  const TFamilyCase& c = GetParam();
  StartPlant();
  if (c.Symbols) SymbolMode();
  TKovList* list = c.Symbols ? SymList : GraphList;
  const int before = list->Count();
  EXPECT_FALSE(Enabled("Kopioi1"));  // nothing selected
  EXPECT_FALSE(Enabled("Liita1"));   // nothing copied yet
  Select(c.Index);
  ASSERT_TRUE(Choose("Kopioi1"));
  ASSERT_FALSE(C().Clipboard().Empty());
  // The desktop's clipboard holds the same bytes under the project's type.
  const QMimeData* m = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(m, nullptr);
  const QByteArray desk = m->data(QString::fromLatin1(kObjectMimeType));
  const std::vector<uint8_t> own = C().Clipboard().Bytes();
  EXPECT_EQ(std::vector<uint8_t>(desk.begin(), desk.end()), own);
  const QImage blank = Form->Canvas().copy();
  PointAt(613, 427);
  ASSERT_TRUE(Choose("Liita2"));  // the pop-up's twin
  ASSERT_EQ(list->Count(), before + 1);
  TGraphObject* pasted = (*list)[before];
  EXPECT_EQ(pasted->Kind, c.Kind);
  EXPECT_EQ(pasted->X, 613);
  EXPECT_EQ(pasted->Y, 427);
  EXPECT_EQ(E.SelIndex, before);
  EXPECT_TRUE(pasted->Selected);
  EXPECT_FALSE((*list)[c.Index]->Selected);  // the old selection parked
  EXPECT_TRUE(E.Modified);
  // Drawn at once, not at the next repaint.
  EXPECT_NE(Form->Canvas(), blank);
  // The clipboard keeps its object: a second paste elsewhere.
  PointAt(50, 500);
  ASSERT_TRUE(Choose("Liita1"));
  ASSERT_EQ(list->Count(), before + 2);
  EXPECT_EQ((*list)[before + 1]->X, 50);
  EXPECT_EQ(C().Clipboard().Bytes(), own);
}

INSTANTIATE_TEST_SUITE_P(Families, CopyPasteTest,
                         ::testing::Values(TFamilyCase{"Rectangle", false, 1, kindRect},
                                           TFamilyCase{"Component", false, 4, kindGroup},
                                           TFamilyCase{"NumSymbol", true, 0, kindSymNum},
                                           TFamilyCase{"SymSymbol", true, 2, kindSymSym}),
                         [](const auto& p) { return std::string(p.param.Name); });

TEST_F(ClipCommandsTest, TheWrongFamilyIsRefused) {
  StartPlant();
  // A symbol copied in symbol mode is refused in the base picture.
  SymbolMode();
  Select(0);
  ASSERT_TRUE(Choose("Kopioi1"));
  BaseMode();
  const int graphics = GraphList->Count(), symbols = SymList->Count();
  E.Modified = false;
  PointAt(500, 500);
  C().LiitaClick();
  EXPECT_EQ(GraphList->Count(), graphics);
  EXPECT_FALSE(E.Modified);
  // A component copied in the base picture is refused in symbol mode.
  Select(4);
  ASSERT_TRUE(Choose("Kopioi1"));
  SymbolMode();
  C().LiitaClick();
  EXPECT_EQ(SymList->Count(), symbols);
  EXPECT_EQ(GraphList->Count(), graphics);
  EXPECT_FALSE(E.Modified);
}

// Another display's copy on the desktop's clipboard is newer than our own:
// "Liitä" takes it; bytes of no object leave our own copy.
TEST_F(ClipCommandsTest, AnotherDisplaysCopyComesFromTheDesktop) {
  StartPlant();
  Select(0);
  ASSERT_TRUE(Choose("Kopioi1"));
  // The other program's object: a circle as WriteObject writes it.
  TGraphCircle circle;
  circle.Kind = kindCircle;
  circle.RadiusX = circle.RadiusY = 7;
  TEditorClipboard theirs;
  theirs.Copy(circle);
  const std::vector<uint8_t> b = theirs.Bytes();
  auto* mime = new QMimeData;
  mime->setData(QString::fromLatin1(kObjectMimeType),
                QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
  QGuiApplication::clipboard()->setMimeData(mime);
  const int n = GraphList->Count();
  PointAt(222, 333);
  ASSERT_TRUE(Choose("Liita1"));
  ASSERT_EQ(GraphList->Count(), n + 1);
  EXPECT_EQ((*GraphList)[n]->Kind, kindCircle);
  EXPECT_EQ(C().Clipboard().Bytes(), b);
  // Damaged bytes on the desktop: our own copy is pasted.
  auto* junk = new QMimeData;
  junk->setData(QString::fromLatin1(kObjectMimeType), QByteArray("\x98\x00\x01\x02\x03\x04\x05\x06", 8));
  QGuiApplication::clipboard()->setMimeData(junk);
  ASSERT_TRUE(Choose("Liita1"));
  ASSERT_EQ(GraphList->Count(), n + 2);
  EXPECT_EQ((*GraphList)[n + 1]->Kind, kindCircle);
  // With an empty own clipboard (a fresh display) the desktop's is used.
  C().Clipboard().Clear();
  auto* again = new QMimeData;
  again->setData(QString::fromLatin1(kObjectMimeType),
                 QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size())));
  QGuiApplication::clipboard()->setMimeData(again);
  EXPECT_TRUE(Enabled("Liita1"));
  ASSERT_TRUE(Choose("Liita1"));
  EXPECT_EQ(GraphList->Count(), n + 3);
}

TEST_F(ClipCommandsTest, ReplaceContentTakesThePictureAndKeepsTheWords) {
  StartPlant();
  SymbolMode();
  Select(2);  // the SYM of word 502, radius 30
  ASSERT_TRUE(Choose("Kopioi1"));
  Select(1);  // the SYM of word 501, radius 12
  EXPECT_TRUE(Enabled("KorvaaSisalto2"));
  C().Refresh();
  EXPECT_TRUE(Form->findChild<QAction*>(QStringLiteral("KorvaaSisalto1"))->isVisible());
  ASSERT_TRUE(Choose("KorvaaSisalto1"));
  auto& target = dynamic_cast<TSymSym&>(*(*SymList)[1]);
  EXPECT_EQ(target.Word, 501);
  ASSERT_EQ(target.Members.Count(), 1);
  EXPECT_EQ(static_cast<TGraphCircle*>(target.Members[0])->RadiusX, 30);
  EXPECT_EQ(target.X, 100);  // in its own place
  EXPECT_TRUE(E.Modified);
  // A NUM in the clipboard changes nothing.
  Select(0);
  ASSERT_TRUE(Choose("Kopioi1"));
  Select(1);
  const std::vector<uint8_t> was = [&] {
    TEditorClipboard c;
    c.Copy(target);
    return c.Bytes();
  }();
  C().KorvaaSisaltoClick();
  TEditorClipboard now;
  now.Copy(target);
  EXPECT_EQ(now.Bytes(), was);
  // Not in the base picture: hidden in the main menu.
  BaseMode();
  C().Refresh();
  EXPECT_FALSE(Form->findChild<QAction*>(QStringLiteral("KorvaaSisalto1"))->isVisible());
}

// ---- Deletion lists -----------------------------------------------------------------

TEST_F(ClipCommandsTest, DeleteInsideTheBoxRestoreSaveAndLoadThePair) {
  StartPlant();
  EXPECT_FALSE(Enabled("PoistaRuudusta1"));
  EXPECT_FALSE(Enabled("PalautaKaikki1"));
  EXPECT_FALSE(Enabled("TallennaPoistot1"));
  EXPECT_TRUE(Enabled("NoudaPoistot1"));
  // A box holding the anchors of the 2nd and 3rd rectangles and one symbol.
  E.SearchRect = TKovRect{90, 0, 210, 250};
  E.SearchBoxOn = true;
  EXPECT_FALSE(Enabled("PoistaKaikki1"));
  ASSERT_TRUE(Choose("PoistaRuudusta2"));
  ASSERT_EQ(GraphList->Count(), 3);
  ASSERT_EQ(GraphDelList->Count(), 2);
  EXPECT_EQ((*GraphDelList)[0]->X, 200);  // walked from the last: reverse order
  EXPECT_EQ((*GraphDelList)[1]->X, 100);
  ASSERT_EQ(SymDelList->Count(), 1);
  EXPECT_EQ(static_cast<TGraphSym*>((*SymDelList)[0])->Word, 501);
  EXPECT_TRUE(E.Modified);
  // The pair saved, emptied, loaded back: the same bytes again.
  const std::string file = Plant.Dir + "Poistot.grf";
  std::string proposed;
  C().ChooseSaveFile = [&](const std::string&, const std::string& p) {
    proposed = p;
    return file;
  };
  ASSERT_TRUE(Choose("TallennaPoistot1"));
  EXPECT_EQ(proposed, "Poistot.grf");
  const std::string graphics = FileBytes(file), symbols = FileBytes(Plant.Dir + "Poistot.SMB");
  ASSERT_FALSE(graphics.empty());
  ASSERT_FALSE(symbols.empty());
  ASSERT_TRUE(Choose("TyhjennaPoistot1"));
  EXPECT_TRUE(GraphDelList->Empty());
  EXPECT_TRUE(SymDelList->Empty());
  EXPECT_FALSE(Enabled("TallennaPoistot1"));
  C().ChooseOpenFile = [&](const std::string&, const std::string&) { return file; };
  ASSERT_TRUE(Choose("NoudaPoistot1"));
  EXPECT_EQ(GraphDelList->Count(), 2);
  EXPECT_EQ(SymDelList->Count(), 1);
  C().ChooseSaveFile = [&](const std::string&, const std::string&) { return Plant.Dir + "again.grf"; };
  ASSERT_TRUE(Choose("TallennaPoistot1"));
  EXPECT_EQ(FileBytes(Plant.Dir + "again.grf"), graphics);
  EXPECT_EQ(FileBytes(Plant.Dir + "again.SMB"), symbols);
  // "-" restores the last deleted first: the first rectangle of the box.
  QTest::keyClick(Form->Page()->viewport(), Qt::Key_Insert);
  WaitIdle();
  ASSERT_EQ(GraphList->Count(), 4);
  EXPECT_EQ((*GraphList)[3]->X, 100);
  // "Palauta kaikki": the rest in list order, at the end.
  ASSERT_TRUE(Choose("PalautaKaikki1"));
  ASSERT_EQ(GraphList->Count(), 5);
  EXPECT_EQ((*GraphList)[4]->X, 200);
  EXPECT_EQ(SymList->Count(), 3);
  EXPECT_TRUE(GraphDelList->Empty());
  // Without the box everything goes.
  E.SearchBoxOn = false;
  ASSERT_TRUE(Choose("PoistaKaikki1"));
  EXPECT_TRUE(GraphList->Empty());
  EXPECT_TRUE(SymList->Empty());
  EXPECT_EQ(GraphDelList->Count(), 5);
}

TEST_F(ClipCommandsTest, MissingOrDamagedDeletionFilesLoadWhatTheyHold) {
  StartPlant();
  Plant.Write("roska.grf", std::string("\x01\x02\x03", 3));
  for (const char* name : {"none.grf", "roska.grf"}) {
    C().ChooseOpenFile = [&](const std::string&, const std::string&) { return Plant.Dir + name; };
    ASSERT_TRUE(Choose("NoudaPoistot1")) << name;
    EXPECT_TRUE(GraphDelList->Empty()) << name;
    EXPECT_TRUE(SymDelList->Empty()) << name;
  }
  EXPECT_TRUE(Mode().On());
}

TEST_F(ClipCommandsTest, CancelMoveFromTheMenuPutsThePictureBack) {
  StartPlant();
  EXPECT_FALSE(Enabled("PeruutaSiirto1"));
  // A picture move: Enter at one point, Enter at another.
  Form->MousePoint = QPoint(0, 0);
  E.MouseX = 0, E.MouseY = 0;
  Mode().PostEvent(kKeyEnter, kButtonKey, 0, 0);
  WaitIdle();
  Mode().PostEvent(kKeyEnter, kButtonKey, 50, 20);
  WaitIdle();
  ASSERT_TRUE(WaitFor([&] { return (*GraphList)[0]->X == 60; }, 30000));
  ASSERT_TRUE(WaitFor([&] { return Enabled("PeruutaSiirto1") && Enabled("PeruutaSiirto2"); }, 30000));
  ASSERT_TRUE(Choose("PeruutaSiirto2"));
  ASSERT_TRUE(WaitFor([&] { return (*GraphList)[0]->X == 10; }, 30000));
}

// ---- Components -------------------------------------------------------------------------

TEST_F(ClipCommandsTest, AComponentMadeNamedSavedFetchedOntoAnotherPageAndSplit) {
  StartPlant();
  const int n = GraphList->Count();
  // "Koonti" twice without "Lisää": nothing joins the page.
  ASSERT_TRUE(Choose("Koonti1"));
  EXPECT_TRUE(C().Assembly());
  EXPECT_TRUE(Form->findChild<QAction*>(QStringLiteral("Koonti2"))->isChecked());
  ASSERT_TRUE(Choose("Koonti2"));
  EXPECT_EQ(GraphList->Count(), n);
  // Assembled: Ctrl+A on the page adds the selection, "Lisää" the next.
  ASSERT_TRUE(Choose("Koonti1"));
  EXPECT_FALSE(Enabled("Kopioi1"));
  Select(0);
  PointAt(15, 15);
  QTest::keyClick(Form->Page()->viewport(), Qt::Key_A, Qt::ControlModifier);
  ASSERT_EQ(GraphList->Count(), n - 1);
  ASSERT_EQ(C().GroupUnderAssembly()->Members->Count(), 1);
  EXPECT_EQ(C().GroupUnderAssembly()->X, 15);  // the pointer when the first member came
  Select(1);                                   // the rectangle at (200, 150)
  ASSERT_TRUE(Choose("Lisaa1"));
  ASSERT_EQ(C().GroupUnderAssembly()->Members->Count(), 2);
  // While assembling, the caption alternates once a second.
  for (int i = 0; i < 8; ++i) C().Tick();
  EXPECT_NE(Form->Form()->Komponentit1->text(), QStringLiteral("Komponentit"));
  // Named, then off: the group joins the page, selected.
  Recorder.InputAnswers.push_back(std::string("Kattila"));
  ASSERT_TRUE(Choose("NimiKomp1"));
  ASSERT_TRUE(Choose("Koonti1"));
  EXPECT_EQ(Form->Form()->Komponentit1->text(), QStringLiteral("Komponentit"));
  ASSERT_EQ(GraphList->Count(), n - 1);
  auto* g = dynamic_cast<TGraphGroup*>((*GraphList)[n - 2]);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Name, "Kattila");
  EXPECT_EQ(E.SelIndex, n - 2);
  // Saved four times into a library: a row 2 pixels apart, then a new row
  // 2 pixels below the library once the row would pass x 1010.
  const std::string lib = Plant.Dir + "sub/komp.grf";
  std::filesystem::create_directories(Plant.Dir + "sub");
  std::string dir;
  C().ChooseSaveFile = [&](const std::string& d, const std::string&) {
    dir = d;
    return lib;
  };
  TKovRect b;
  g->GetBounds(b);
  ASSERT_EQ(b.Right - b.Left, 250);  // members from x 10 to 240, 10 beyond
  ASSERT_EQ(b.Bottom - b.Top, 190);
  for (int i = 0; i < 4; ++i) {
    Select(n - 2);
    ASSERT_TRUE(Choose("TallennaKomp1")) << i;
  }
  EXPECT_EQ(dir, Plant.Dir + "sub/");  // the later saves opened where the first went
  EXPECT_EQ(Vakiot.CompDir, Plant.Dir + "sub/");
  EXPECT_NE(TTempDir::ReadAll(Plant.Dir + "KOV.INI").find("CompDir=" + Plant.Dir + "sub/"),
            std::string::npos);
  TKovList* saved = nullptr;
  ASSERT_EQ(LoadObjectFile(true, lib, saved), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owned(saved);
  ASSERT_EQ(saved->Count(), 4);
  const TKovRect rows[4] = {
      {12, 40, 262, 230}, {264, 40, 514, 230}, {516, 40, 766, 230}, {12, 232, 262, 422}};
  for (int i = 0; i < 4; ++i) {
    TKovRect r;
    (*saved)[i]->GetBounds(r);
    EXPECT_EQ(r, rows[i]) << i << ": " << r.Left << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
  EXPECT_EQ(g->X, (*GraphList)[n - 2]->X);  // the page's own stays where it is
  // Fetched onto page 4: "Avaa..." loads the library and shows it alone.
  Recorder.MessageAnswers.push_back(TMsgAnswer::Yes);
  ASSERT_TRUE(Mode().End());
  Recorder.InputAnswers.push_back(std::string("4"));
  Mode().DrawStartClick(dsPageNumber);
  ASSERT_TRUE(Mode().On());
  WaitIdle();
  ASSERT_TRUE(GraphList->Empty());
  C().ChooseOpenFile = [&](const std::string&, const std::string&) { return lib; };
  ASSERT_TRUE(Choose("Avaa2"));
  ASSERT_TRUE(C().Fetching());
  EXPECT_EQ(E.CurList.load(), C().Library());
  EXPECT_FALSE(Mode().Palette()->isEnabled());
  EXPECT_FALSE(Enabled("Hae1"));
  EXPECT_TRUE(Form->findChild<QAction*>(QStringLiteral("Hae2"))->isChecked());
  // A click on the second component copies it and ends fetching.
  TKovRect second;
  (*C().Library())[1]->GetBounds(second);
  QTest::mouseClick(Form->Page()->viewport(), Qt::LeftButton, {},
                    QPoint(second.Left + 5 - Form->ScrollX(), second.Top + 5 - Form->ScrollY()));
  WaitIdle();
  ASSERT_TRUE(WaitFor(
      [&] {
        Mode().Tick();
        return !C().Fetching();
      },
      30000));
  EXPECT_EQ(E.CurList.load(), GraphList);
  EXPECT_TRUE(Mode().Palette()->isEnabled());
  ASSERT_FALSE(C().Clipboard().Empty());
  PointAt(500, 400);
  ASSERT_TRUE(Choose("Liita1"));
  ASSERT_EQ(GraphList->Count(), 1);
  auto* fetched = dynamic_cast<TGraphGroup*>((*GraphList)[0]);
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(fetched->Name, "Kattila");
  EXPECT_EQ(fetched->X, 500);
  // "Hae" again uses the loaded library; Esc ends fetching, nothing copied.
  C().Clipboard().Clear();
  QGuiApplication::clipboard()->clear();
  Select(0);
  ASSERT_TRUE(Choose("Hae1"));
  ASSERT_TRUE(C().Fetching());
  QTest::keyClick(Form->Page()->viewport(), Qt::Key_Escape);
  WaitIdle();
  ASSERT_TRUE(WaitFor(
      [&] {
        Mode().Tick();
        return !C().Fetching();
      },
      30000));
  EXPECT_TRUE(C().Clipboard().Empty());
  // Split: the members go back to the page at their own places.
  Select(0);
  ASSERT_TRUE(Choose("Hajota2"));
  ASSERT_EQ(GraphList->Count(), 2);
  EXPECT_EQ((*GraphList)[0]->Kind, kindRect);
  EXPECT_EQ((*GraphList)[1]->Kind, kindRect);
  EXPECT_EQ(E.SelIndex, -1);
  // The palette's "Uusi" outside symbol mode is "Hae".
  Mode().Palette()->NewSym1Click();
  EXPECT_TRUE(C().Fetching());
  Recorder.MessageAnswers.push_back(TMsgAnswer::No);
  ASSERT_TRUE(Mode().End());
  EXPECT_FALSE(C().Fetching());
  EXPECT_EQ(C().Library(), nullptr);
}

// Leaving the drawing mode during an assembly: the component is on the page
// that is saved (its members are not lost with it).
TEST_F(ClipCommandsTest, LeavingDuringAnAssemblySavesTheComponent) {
  StartPlant();
  ASSERT_TRUE(Choose("Koonti1"));
  Select(0);
  ASSERT_TRUE(Choose("Lisaa1"));
  Select(0);
  ASSERT_TRUE(Choose("Lisaa1"));
  Recorder.MessageAnswers.push_back(TMsgAnswer::Yes);
  ASSERT_TRUE(Mode().End());
  EXPECT_FALSE(C().Assembly());
  TKovList* saved = nullptr;
  ASSERT_EQ(LoadObjectFile(true, Plant.Dir + "SIVU3.GRF", saved), TLoadResult::Loaded);
  std::unique_ptr<TKovList> owned(saved);
  ASSERT_EQ(saved->Count(), 4);  // the two rectangles left, the old component, the new one
  auto* g = dynamic_cast<TGraphGroup*>((*saved)[3]);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Members->Count(), 2);
}

TEST_F(ClipCommandsTest, ALibraryOfAnotherKindIsNotWrittenOver) {
  StartPlant();
  Plant.Write("muu.grf", "not a page file at all");
  Select(4);
  C().ChooseSaveFile = [&](const std::string&, const std::string&) { return Plant.Dir + "muu.grf"; };
  ASSERT_TRUE(Choose("TallennaKomp1"));
  EXPECT_EQ(TTempDir::ReadAll(Plant.Dir + "muu.grf"), "not a page file at all");
  EXPECT_TRUE(Recorder.Shown("Tiedosto ei ole komponenttikirjasto: " + Plant.Dir + "muu.grf"));
}

}  // namespace
}  // namespace kovtest
