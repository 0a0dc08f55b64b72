/*
 * Puts three hidden frames into the main window and turns what the operator types in them into
 * changes to the whole page. A menu item opens a frame, its "Muuta" button turns the fields into
 * rules or settings, and the editor's bulk functions apply them to GraphList and SymList and
 * return a count. The word and colour changes share one frame, and BoxMode tells which of the two
 * it holds. A positive count marks the page as modified and asks for a redraw through the shared
 * editor state. The character set change opens no frame but reads the page again from its files.
 */
#include "runtime/bulkboxes.h"

#include <QAction>
#include <QMenu>
#include <cstdio>

#include "editor/bulkchange.h"
#include "editor/savepage.h"
#include "editor/symbox.h"
#include "foundation/inifile.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "page/editorstate.h"
#include "page/pagefile.h"
#include "page/pagelists.h"
#include "page/primitives.h"
#include "runtime/drawmode.h"
#include "runtime/kovform.h"
#include "ui_kovform.h"
#include "ui_muutafontbox.h"
#include "ui_muutasymbox1.h"
#include "ui_muutawbox1.h"

namespace {

TEditorState& E = EditorState;

QString Q(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// A field as a decimal number; false when it is empty or not a number.
bool FieldNumber(const QLineEdit* field, int32_t& value) {
  bool ok = false;
  // value is written even on failure: toInt gives 0 for an empty field, for "12x" and for a number
  // beyond the int range. Only the returned flag tells a typed 0 from an unreadable field.
  value = field->text().trimmed().toInt(&ok);
  return ok;
}
// An unreadable field gives 0.
int32_t FieldOrZero(const QLineEdit* field) {
  int32_t v = 0;
  return FieldNumber(field, v) ? v : 0;
}

// The parent owns the frame, so nobody deletes it here. It starts hidden, and the filled
// background keeps the page from showing through between the controls.
QFrame* MakeBox(QWidget* parent, const char* name) {
  auto* box = new QFrame(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setFrameShape(QFrame::Panel);
  box->setFrameShadow(QFrame::Raised);
  box->setAutoFillBackground(true);
  box->hide();
  return box;
}

}  // namespace

TBulkBoxes::TBulkBoxes(TKovForm1* form, TDrawMode* mode)
    : QObject(form),
      Form(form),
      Draw(mode),
      WUi(std::make_unique<Ui::TMuutaWBox1>()),
      SUi(std::make_unique<Ui::TMuutaSymBox1>()),
      FUi(std::make_unique<Ui::TMuutaFontBox>()) {
  // BulkBoxesOf finds the object by this name; if the two differ, each call would build another
  // set of boxes and another menu.
  setObjectName(QStringLiteral("BulkBoxes"));
  RuleDir = DirectoryOf(RunningProgramFile());
  // The rule file names are appended without a separator, so "/opt/kov" has to become "/opt/kov/".
  // An empty directory stays empty and the files are then looked for in the working directory.
  if (!RuleDir.empty() && RuleDir.back() != '/') RuleDir += '/';
  QWidget* area = form->centralWidget();
  WBox = MakeBox(area, "MuutaWBox1");
  WUi->setupUi(WBox);
  WBox->setObjectName(QStringLiteral("MuutaWBox1"));
  SBox = MakeBox(area, "MuutaSymBox1");
  SUi->setupUi(SBox);
  SBox->setObjectName(QStringLiteral("MuutaSymBox1"));
  FBox = MakeBox(area, "MuutaFontBox");
  FUi->setupUi(FBox);
  FBox->setObjectName(QStringLiteral("MuutaFontBox"));

  connect(WUi->MuutaW1, &QToolButton::clicked, this, [this] { AddRuleClick(); });
  connect(WUi->MuutaWList1, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { RuleClicked(WUi->MuutaWList1->row(item)); });
  // clicked comes only from the operator, not from setChecked. The code that unticks the filter
  // when a box opens therefore hides the strip itself.
  connect(WUi->Filter1, &QCheckBox::clicked, this, [this](bool on) { FilterClicked(on); });
  connect(WUi->Muuta1, &QPushButton::clicked, this, [this] { MuutaClick(); });
  connect(WUi->Peruuta1, &QPushButton::clicked, this, [this] { PeruutaClick(); });
  connect(SUi->SymMuuta1, &QPushButton::clicked, this, [this] { SymMuutaClick(); });
  connect(SUi->SymPeruuta1, &QPushButton::clicked, this, [this] { SBox->hide(); });
  connect(FUi->FontMuuta1, &QPushButton::clicked, this, [this] { FontMuutaClick(); });
  connect(FUi->FontPeruuta1, &QPushButton::clicked, this, [this] { FBox->hide(); });
  CreateMenu();
}

// Defined here because the header only declares the Ui classes, and unique_ptr needs their full
// definitions to delete them.
TBulkBoxes::~TBulkBoxes() = default;

void TBulkBoxes::CreateMenu() {
  auto* ui = Form->Form();
  ChangesMenu = new QMenu(QStringLiteral("Sivumuutokset"), ui->Piirto1);
  ChangesMenu->setObjectName(QStringLiteral("Sivumuutokset1"));
  ui->Piirto1->insertMenu(ui->ImageMuokkaus1, ChangesMenu);
  // The object name identifies the action independently of its visible text. The menu owns the
  // action, and the connection ends with this object.
  auto item = [this](QMenu* menu, const char* text, const char* name, auto handler) {
    QAction* a = menu->addAction(Q(text));
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, handler);
  };
  item(ChangesMenu, "Wordien muutos", "WordienMuutos1", [this] { WordChangeClick(); });
  item(ChangesMenu, "Värien Muutos", "VarienMuutos1", [this] { ColourChangeClick(); });
  item(ChangesMenu, "Symbolimuutoksia", "Symbolimuutoksia1", [this] { SymbolChangeClick(); });
  QMenu* scand = ChangesMenu->addMenu(QStringLiteral("Scand.merkit"));
  scand->setObjectName(QStringLiteral("ScandMerkit1"));
  item(scand, "Win -> Dos", "WinDos1", [this] { ScandClick(true); });
  item(scand, "Dos -> Win", "DosWin1", [this] { ScandClick(false); });
  item(ChangesMenu, "Fontti", "FonttiMuutos1", [this] { FontChangeClick(); });
}

void TBulkBoxes::DrawingStarted() {
  // With no mode set, the next opening of the word or colour box reads its rule file and zeroes
  // the fields. Until then, reopening the box in the same mode keeps the list as the operator left
  // it.
  BoxMode = mNone;
}

void TBulkBoxes::DrawingEnded() {
  HideWordBoxes();
  FBox->hide();
}

void TBulkBoxes::HideWordBoxes() {
  WBox->hide();
  SBox->hide();
  // The colour box belongs to the drawing mode, which also uses it in other forms, so it is hidden
  // only while it serves the colour change.
  if (Draw->ColourBox()->InChangeForm()) Draw->ColourBox()->hide();
}

// ---- The word and colour change box ----------------------------------------------

void TBulkBoxes::WordChangeClick() {
  if (!Draw->On()) return;
  if (Draw->ColourBox()->InChangeForm()) Draw->ColourBox()->hide();
  // The colour change hides these three controls in the same frame, so they are shown again here.
  WUi->AddW1->show();
  WUi->AddWHead1->show();
  WUi->Filter1->show();
  WUi->AlkuWHead1->setText(QStringLiteral("AlkuW"));
  WUi->LoppuWHead1->setText(QStringLiteral("LoppuW"));
  // The rules are read only when the mode changes. Going from words to colours and back therefore
  // reloads the file, and list edits that were not saved by "Muuta" are gone.
  if (BoxMode != mWords) {
    WUi->MuutaWList1->clear();
    for (const TWordRule& r : LoadWordRules(RuleDir + "WrdMuut.txt"))
      WUi->MuutaWList1->addItem(QString::fromStdString(RuleText(r)));
    for (QLineEdit* f : {WUi->AlkuW1, WUi->LoppuW1, WUi->AddW1}) f->setText(QStringLiteral("0"));
    BoxMode = mWords;
  }
  WUi->Title1->setText(QStringLiteral("Wordien muutos"));
  WBox->setWindowTitle(QStringLiteral("Wordien muutos"));
  WBox->move(60, 50);
  // Each opening starts without the filter, and the strip with the kind boxes is hidden to match.
  WUi->Filter1->setChecked(false);
  SBox->hide();
  WBox->show();
  WBox->raise();
}

void TBulkBoxes::ColourChangeClick() {
  if (!Draw->On()) return;
  WUi->AddW1->hide();
  WUi->AddWHead1->hide();
  WUi->Filter1->hide();  // colours are changed without the kind filter
  WUi->Filter1->setChecked(false);
  SBox->hide();
  WUi->AlkuWHead1->setText(Q("Nyk."));
  WUi->LoppuWHead1->setText(QStringLiteral("Uusi"));
  if (BoxMode != mColours) {
    WUi->MuutaWList1->clear();
    for (const TColourRule& r : LoadColourRules(RuleDir + "ColMuut.txt"))
      WUi->MuutaWList1->addItem(QString::fromStdString(RuleText(r)));
    WUi->AlkuW1->setText(QStringLiteral("0"));
    WUi->LoppuW1->setText(QStringLiteral("0"));
    BoxMode = mColours;
  }
  WUi->Title1->setText(Q("Värien muutos"));
  WBox->setWindowTitle(Q("Värien muutos"));
  WBox->move(128, 50);
  WBox->show();
  WBox->raise();
  // A colour picked in the colour box lands in a field as its number: in "Uusi" when the new
  // colour was picked, otherwise in "Nyk.". The rule itself is still added by the arrow or by
  // "Muuta".
  Draw->ColourBox()->OpenChangeForm([this](bool newColour, int n) {
    (newColour ? WUi->LoppuW1 : WUi->AlkuW1)->setText(QString::number(n));
  });
  Draw->ColourBox()->move(0, 50);
}

// Reads the fields by the current mode and adds them to the list as text. False means the fields
// gave no valid rule and the list is unchanged; true is also returned when the same rule was
// already there.
bool TBulkBoxes::AddFieldsAsRule() {
  std::string text;
  if (BoxMode == mWords) {
    TWordRule r;
    if (!FieldNumber(WUi->AlkuW1, r.First) || !FieldNumber(WUi->LoppuW1, r.Last)) return false;
    // The addend may be left empty and then counts as 0, while both ends of the word range must be
    // readable numbers.
    r.Add = FieldOrZero(WUi->AddW1);
    if (!r.Valid()) return false;
    text = RuleText(r);
  } else if (BoxMode == mColours) {
    TColourRule r;
    if (!FieldNumber(WUi->AlkuW1, r.Old) || !FieldNumber(WUi->LoppuW1, r.New)) return false;
    if (!r.Valid()) return false;
    text = RuleText(r);
  } else {
    return false;
  }
  const QString t = QString::fromStdString(text);
  // An exact text match keeps a rule from being listed twice. Pressing the arrow and then "Muuta"
  // with the same fields thus applies the rule once.
  if (WUi->MuutaWList1->findItems(t, Qt::MatchExactly).isEmpty()) WUi->MuutaWList1->addItem(t);
  return true;
}

void TBulkBoxes::AddRuleClick() {
  AddFieldsAsRule();
}

// Takes a rule back into the fields for editing. The row leaves the list, so the rule takes part
// again only when the arrow or "Muuta" adds it back.
void TBulkBoxes::RuleClicked(int row) {
  QListWidgetItem* item = WUi->MuutaWList1->item(row);
  if (!item) return;
  const std::string text = item->text().toStdString();
  if (BoxMode == mWords) {
    TWordRule r;
    if (ParseRule(text, r)) {
      WUi->AlkuW1->setText(QString::number(r.First));
      WUi->LoppuW1->setText(QString::number(r.Last));
      WUi->AddW1->setText(QString::number(r.Add));
    }
  } else {
    TColourRule r;
    if (ParseRule(text, r)) {
      WUi->AlkuW1->setText(QString::number(r.Old));
      WUi->LoppuW1->setText(QString::number(r.New));
    }
  }
  // takeItem hands the item over to the caller, hence the delete. A row whose text cannot be
  // parsed is removed too, with the fields left alone.
  delete WUi->MuutaWList1->takeItem(row);
}

void TBulkBoxes::FilterClicked(bool on) {
  if (!on) {
    SBox->hide();
    return;
  }
  // Only the kind check boxes show: a 50-pixel strip below the word box.
  SBox->setGeometry(WBox->x(), WBox->y() + WBox->height(), SBox->width(), 50);
  SBox->show();
  SBox->raise();
}

void TBulkBoxes::PeruutaClick() {
  HideWordBoxes();
}

// The list widget is the only store of the rules, so they are parsed back from the row texts. A
// row that does not parse is left out of the file.
void TBulkBoxes::SaveRules() {
  const int n = WUi->MuutaWList1->count();
  bool saved = true;
  if (BoxMode == mWords) {
    std::vector<TWordRule> rules;
    for (int i = 0; i < n; ++i) {
      TWordRule r;
      if (ParseRule(WUi->MuutaWList1->item(i)->text().toStdString(), r)) rules.push_back(r);
    }
    saved = SaveWordRules(RuleDir + "WrdMuut.txt", rules);
  } else {
    std::vector<TColourRule> rules;
    for (int i = 0; i < n; ++i) {
      TColourRule r;
      if (ParseRule(WUi->MuutaWList1->item(i)->text().toStdString(), r)) rules.push_back(r);
    }
    saved = SaveColourRules(RuleDir + "ColMuut.txt", rules);
  }
  // The change goes on; only the rules are not kept for the next time.
  if (!saved)
    std::fprintf(stderr, "KovView: muutossääntöjä ei voitu tallentaa hakemistoon %s\n", RuleDir.c_str());
}

namespace {

// The limit holds only when the box is ticked and a search box is switched on. Ticked without a
// search box, the change covers the whole page.
TBoxLimit LimitOf(const QCheckBox* inBoxOnly) {
  TBoxLimit limit;
  limit.On = inBoxOnly->isChecked() && E.SearchBoxOn;
  limit.Box = E.SearchRect;
  return limit;
}

uint32_t KindsTicked(const Ui::TMuutaSymBox1& s) {
  uint32_t kinds = 0;
  // The order must follow the kind numbers upwards from kindSymSym, because the index is added to
  // it: KindTXT at index 2 stands for kindSymSym + 2.
  const QCheckBox* boxes[6] = {s.KindSYM, s.KindNUM, s.KindTXT, s.KindBAR, s.KindSET, s.KindCURV};
  for (int i = 0; i < 6; ++i)
    if (boxes[i]->isChecked()) kinds |= SymbolKindBit(static_cast<uint16_t>(kindSymSym + i));
  return kinds;
}

}  // namespace

void TBulkBoxes::MuutaClick() {
  // Fields filled in but not yet added with the arrow count as a rule as well. When they are
  // unreadable, the listed rules are still applied.
  AddFieldsAsRule();
  // Saved before the change, so the rules are kept even when the shift below is refused.
  SaveRules();
  const TBoxLimit limit = LimitOf(WUi->VainHaku1);
  int32_t count = 0;
  if (BoxMode == mWords) {
    std::vector<TWordRule> rules;
    for (int i = 0; i < WUi->MuutaWList1->count(); ++i) {
      TWordRule r;
      if (ParseRule(WUi->MuutaWList1->item(i)->text().toStdString(), r)) rules.push_back(r);
    }
    const bool filter = WUi->Filter1->isChecked();
    const uint32_t kinds = filter ? KindsTicked(*SUi) : 0;
    // "Filter" with no kind ticked changes nothing (0 would mean every kind).
    if (SymList && !SymList->Empty() && !rules.empty() && !(filter && kinds == 0)) {
      // The whole shift is tested before any word is touched, so a refusal never leaves the page
      // half changed. An empty text means the shift may go on.
      const std::string refused = ShiftLeavesMemory(*SymList, rules, limit, kinds, MaxWord);
      if (!refused.empty()) {
        // The page stays as it was; the box stays open for the rules.
        ShowWarning(refused);
        return;
      }
      // A negative result counts as no change, so it neither marks the page nor brings up the
      // report.
      count = std::max(0, ShiftWordsOfList(*SymList, rules, limit, kinds));
    }
  } else if (BoxMode == mColours) {
    std::vector<TColourRule> rules;
    for (int i = 0; i < WUi->MuutaWList1->count(); ++i) {
      TColourRule r;
      if (ParseRule(WUi->MuutaWList1->item(i)->text().toStdString(), r)) rules.push_back(r);
    }
    // Colours are replaced in both lists and the counts added up, while the word change above
    // concerns only the symbols.
    if (!rules.empty())
      for (TKovList* list : {GraphList, SymList})
        if (list && !list->Empty()) count += std::max(0, ReplaceColoursOfList(*list, rules, limit));
  }
  HideWordBoxes();
  if (count > 0) {
    E.Modified = true;
    E.RedrawRequest = true;
  }
  Report(count, false);
}

// With always set, a count of 0 is reported too. The symbol change uses this, while the others
// stay silent when nothing changed.
void TBulkBoxes::Report(int32_t count, bool always) {
  if (count > 0 || always) MessageBox("Valmis", std::to_string(count) + " kohdetta muutettu !");
}

// ---- Symbol changes ------------------------------------------------------------------

void TBulkBoxes::SymbolChangeClick() {
  if (!Draw->On()) return;
  // The full height has to be set again, because the word change's filter may have left the same
  // frame as a 50-pixel strip.
  SBox->setGeometry(60, 50, SBox->width(), 217);
  SBox->show();
  SBox->raise();
}

void TBulkBoxes::SymMuutaClick() {
  if (!SymList || SymList->Empty()) {
    SBox->hide();
    return;
  }
  // Each property has a tick that says whether it is changed and a field or box with the new
  // value. A ticked property with an unreadable number is set to 0.
  TSymbolChange c;
  c.Kinds = KindsTicked(*SUi);
  c.SetOption = SUi->OptioOn->isChecked();
  c.Option = FieldOrZero(SUi->Optio1);
  c.SetChangeAllowed = SUi->SallittuOn->isChecked();
  c.ChangeAllowed = SUi->Sallittu1->isChecked();
  c.SetTextLength = SUi->TekstipituusOn->isChecked();
  c.TextLength = FieldOrZero(SUi->Tekstipituus1);
  c.SetDigits = SUi->KokLuvutOn->isChecked();
  c.Digits = FieldOrZero(SUi->KokLuvut1);
  c.SetDecimals = SUi->DesOn->isChecked();
  c.Decimals = FieldOrZero(SUi->Des1);
  c.SetSigned = SUi->EtumerkkiOn->isChecked();
  c.Signed = SUi->Etumerkki1->isChecked();
  // With no kind ticked, nothing is changed and the report says 0.
  const int32_t count = c.Kinds ? ChangeSymbols(*SymList, c, LimitOf(SUi->VainHaku2)) : 0;
  Report(count, true);
  SBox->hide();
  if (count > 0) {
    E.Modified = true;
    E.SelIndex = -1;
    E.RedrawRequest = true;
  }
}

// ---- Fonts -------------------------------------------------------------------------------

void TBulkBoxes::FontChangeClick() {
  if (!Draw->On()) return;
  FBox->move(100, 50);
  FBox->show();
  FBox->raise();
}

void TBulkBoxes::FontMuutaClick() {
  int32_t from = FieldOrZero(FUi->FontFrom1), to = FieldOrZero(FUi->FontTo1);
  // One number outside 0 to 10 resets both: 12 and 3 become 0 and 0. Only a step other than 0 then
  // has an effect.
  if (from < 0 || from > 10 || to < 0 || to > 10) {
    from = to = 0;
    FUi->FontFrom1->setText(QStringLiteral("0"));
    FUi->FontTo1->setText(QStringLiteral("0"));
  }
  const int32_t step = FUi->Askel1->value();
  FBox->hide();
  if (step == 0 && from == to) return;
  const TBoxLimit limit = LimitOf(FUi->VainHaku3);
  int32_t count = 0;
  for (TKovList* list : {GraphList, SymList})
    if (list) count += ChangeFonts(*list, step, from, to, limit);
  if (count > 0) {
    E.Modified = true;
    E.RedrawRequest = true;
  }
  Report(count, false);
}

// ---- Character sets --------------------------------------------------------------------

void TBulkBoxes::ScandClick(bool toDos) {
  if (!Draw->On()) return;
  // An object still being drawn would lose the page under it when the lists are refilled, so the
  // change is refused.
  if (E.Creating) {
    ShowWarning("Lopeta ensin kesken oleva piirto.");
    return;
  }
  // The page's files read again with the conversion on. The lists the
  // drawing thread edits stay the same objects; only their contents are
  // replaced, and only when both files read whole.
  const bool convert = Vakiot.ConvertTexts;
  // The configured conversion is off while the two files are read, so only the chosen direction
  // applies. Both globals are put back right after the loads, before any return.
  Vakiot.ConvertTexts = false;
  PageTextConversion = toDos ? TTextConversion::WinToDos : TTextConversion::DosToWin;
  TKovList* graphs = nullptr;
  TKovList* symbols = nullptr;
  const std::string graphFile = PageGraphFile(Draw->Page, Vakiot.OletDir);
  const TLoadResult g = LoadObjectFile(true, graphFile, graphs);
  const TLoadResult s = LoadObjectFile(true, PageSymbolFile(Draw->Page, Vakiot.OletDir), symbols);
  PageTextConversion = TTextConversion::None;
  Vakiot.ConvertTexts = convert;
  // A missing file counts as whole, since a page may have only one of its two files.
  const auto whole = [](TLoadResult r) { return r == TLoadResult::Loaded || r == TLoadResult::Missing; };
  if (!graphs || !symbols || !whole(g) || !whole(s)) {
    delete graphs;
    delete symbols;
    ShowWarning("Sivua ei voitu lukea: " + Win1252ToUtf8(graphFile));
    return;
  }
  // The selection and Nearest refer to objects of the old contents, so they are dropped before the
  // lists are cleared.
  E.SelIndex = -1;
  E.Nearest = nullptr;
  for (auto [list, fresh] : {std::pair{GraphList, graphs}, std::pair{SymList, symbols}}) {
    // Objects move from the front of the fresh list to the end of the page's list, which keeps
    // their order. The fresh list is empty when it is deleted.
    list->Clear();
    while (!fresh->Empty()) list->Add(fresh->Extract(0));
    delete fresh;
  }
  E.Modified = true;
  E.RedrawRequest = true;
}

// ---- Hooks -------------------------------------------------------------------------------

TBulkBoxes& BulkBoxesOf(TKovForm1* form) {
  // The first call builds the boxes and their menu, and later calls find them by name. The form is
  // the parent and deletes them.
  auto* boxes = form->findChild<TBulkBoxes*>(QStringLiteral("BulkBoxes"), Qt::FindDirectChildrenOnly);
  return boxes ? *boxes : *new TBulkBoxes(form, &DrawModeOf(form));
}

void ConnectBulkBoxes(TKovForm1* form) {
  // Called only for its effect: the boxes and the menu exist afterwards.
  BulkBoxesOf(form);
}
