// The text editor windows offscreen: files keep their bytes, find and
// replace, the line item, Ctrl+Y, the save question, the program editors'
// Enter and Insert, the report viewer, the device information window,
// printing to PDF (checked with pdftoppm) and the RTF reader and writer on
// files made by LibreOffice and pandoc.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPrinter>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "plctools/editforms.h"
#include "plctools/rtf.h"
#include "plctools/texteditors.h"
#include "tests/support/support.h"
#include "ui_editform1.h"

namespace {

using kovtest::TTempDir;

// Function-local statics build one QApplication for the whole process on the first call, and later
// calls return the same pointer. QApplication keeps references to argc and argv, so both must be
// static too. It is not deleted here.
QApplication* App() {
  static int argc = 1;
  static char name[] = "plctools_editors_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Common ground of the window tests. Message boxes and input prompts go to handlers that record
// their text in Messages and Prompts and reply from Answers and Input, so no test waits for a
// user. The settings in Vakiot are global and are reset both before and after each test.
class Editors : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    Vakiot = TVakiot();
    // Openers that take no path, such as OpenPlcProgramEditor and OpenInfoTextEditor, find their
    // files through this directory, so a test only has to write a file with the expected name into
    // Dir.
    Vakiot.OletDir = Dir.Path();
    SetMessageHandler([this](const TMessageRequest& r) {
      Messages.push_back(r.Text);
      // Replies are used up in order, one per message. With the list empty the reply is Ok, so a
      // test that expects a question with other choices must fill Answers before the action.
      if (!Answers.empty()) {
        const TMsgAnswer a = Answers.front();
        Answers.erase(Answers.begin());
        return a;
      }
      return TMsgAnswer::Ok;
    });
    // Unlike Answers, Input is not used up: the same value answers each prompt until the test
    // changes it. std::nullopt stands for a cancelled prompt.
    SetInputHandler([this](const TInputRequest& r) -> std::optional<std::string> {
      Prompts.push_back(r.Prompt);
      return Input;
    });
  }
  void TearDown() override {
    // Both handlers capture this, so they must be removed before the fixture object goes away.
    SetMessageHandler(nullptr);
    SetInputHandler(nullptr);
    Vakiot = TVakiot();
  }
  // A plain editor on a file of the given bytes.
  TEditForm1* Open(const std::string& name, const std::string& bytes) {
    Dir.Write(name, bytes);
    // Nobody here deletes the form. Closing it schedules its deletion, as the SaveQuestion tests
    // check, so a pointer to it must not be used once the deferred delete has run.
    auto* form = new TEditForm1();
    form->Create();
    form->LoadFile(QString::fromStdString(Dir / name));
    return form;
  }
  static void Type(TEditForm1* form, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(form->Editor(), static_cast<Qt::Key>(key), mods);
  }
  static void Close(TEditForm1* form) {
    // With the modified flag cleared, close() has nothing to ask about. Without this an edited
    // text would bring up the save question and add an entry to Messages.
    form->Editor()->document()->setModified(false);
    form->close();
  }

  TTempDir Dir;
  std::vector<std::string> Messages, Prompts;
  std::vector<TMsgAnswer> Answers;
  std::optional<std::string> Input;
};

struct TBytesCase {
  const char* Name;
  // A std::string and not a char pointer, because the Binary row holds NUL bytes. That row also
  // passes its length of 9: built from the bare literal, the string would end at the first byte
  // and be empty.
  std::string Bytes;
};
const TBytesCase kFiles[] = {
    {"Win1252CrLf", "[MISC]\r\nNimi=P\xe4\xe4pumppu \x80\r\n"},
    {"Lf", "rivi 1\nrivi 2\n"},
    {"NoLastLineEnd", "a\r\nb"},
    {"UndefinedBytes", std::string("x\x81\x8d\x8f\x90\x9dy\r\n")},
    {"MixedLineEnds", "a\r\nb\nc\rd\r\n"},
    {"Binary", std::string("\x00\x01\xff\xfe\r\x1a\x00zz", 9)},
    {"Empty", ""},
};
class EditorBytes : public Editors, public ::testing::WithParamInterface<TBytesCase> {};

// Opened and saved, a file stays byte for byte.
TEST_P(EditorBytes, OpenAndSaveKeepTheBytes) {
  TEditForm1* form = Open("f.ini", GetParam().Bytes);
  // No edit comes before the save, so even bytes without a Windows-1252 character (0x81, 0x8D,
  // 0x8F, 0x90, 0x9D) and mixed line ends must come back exactly.
  ASSERT_TRUE(form->SaveCommand());
  EXPECT_EQ(Dir.Read("f.ini"), GetParam().Bytes);
  Close(form);
}
INSTANTIATE_TEST_SUITE_P(Files, EditorBytes, ::testing::ValuesIn(kFiles),
                         [](const auto& row) { return std::string(row.param.Name); });

// Edited, the text keeps its code page, line ends and stray bytes.
TEST_F(Editors, AnEditedTextKeepsItsLineEndsAndBytes) {
  TEditForm1* crlf = Open("a.ini", "P\xe4\xe4\r\nx\x81y\r\n");
  // In the editor each line end is a plain \n whatever the file uses, and the stray byte 0x81 is
  // held as U+0081 so that saving can turn it back into the same byte.
  EXPECT_EQ(crlf->Editor()->toPlainText(), QString::fromUtf8("Pää\nx\u0081y\n"));
  crlf->Editor()->moveCursor(QTextCursor::End);
  crlf->Editor()->insertPlainText(QString::fromUtf8("€ö\n"));
  ASSERT_TRUE(crlf->SaveCommand());
  // The inserted "€ö\n" becomes 80 F6 0D 0A: the characters go through Windows-1252, and the new
  // line end takes the file's own CR LF form.
  EXPECT_EQ(Dir.Read("a.ini"), "P\xe4\xe4\r\nx\x81y\r\n\x80\xf6\r\n");
  Close(crlf);

  TEditForm1* lf = Open("b.ini", "a\nb\n");
  lf->Editor()->moveCursor(QTextCursor::End);
  lf->Editor()->insertPlainText(QString::fromUtf8("c\u4e00\n"));
  ASSERT_TRUE(lf->SaveCommand());
  EXPECT_EQ(Dir.Read("b.ini"), "a\nb\nc?\n") << "a character without a code page byte is \"?\"";
  Close(lf);
}

TEST_F(Editors, AMissingFileOpensEmptyAndSavingCreatesIt) {
  auto* form = new TEditForm1();
  form->Create();
  // The name is kept although there is nothing to read, so SaveCommand can write straight to it.
  form->LoadFile(QString::fromStdString(Dir / "new.ini"));
  EXPECT_EQ(form->windowTitle(), "new.ini");
  EXPECT_TRUE(form->Editor()->toPlainText().isEmpty());
  form->Editor()->insertPlainText("x\n");
  ASSERT_TRUE(form->SaveCommand());
  EXPECT_EQ(Dir.Read("new.ini"), "x\n");
  Close(form);
}

// "Tallenna nimellä" from a new text; a name with characters outside
// Windows-1252 (from a dialog) is kept as it is.
TEST_F(Editors, SaveAsNamesTheFileAndTheCaption) {
  // The dialog hooks are global. They are copied here and put back after the command, because the
  // replacement refers to locals of this test.
  TEditorDialogs saved = EditorDialogs;
  QString asked;
  EditorDialogs.SaveFile = [&](QWidget*, const QString& dir, const QString&, const QString& filter,
                               int index) {
    // The filter text has fields separated by '|'. Field 0 is the visible label, so only "IniFiles
    // (*.ini)" is compared.
    asked = dir + "|" + QString::number(index) + "|" + filter.section('|', 0, 0);
    return QString::fromStdString(Dir.Path()) + QString::fromUtf8("uusi\u4e00.ini");
  };
  auto* form = new TEditForm1();
  form->Create();
  form->NewCommand();
  form->Editor()->insertPlainText("a\nb");
  // NewCommand leaves the text without a file name, so a plain save has to ask for one through the
  // SaveFile hook.
  ASSERT_TRUE(form->SaveCommand());
  EditorDialogs = saved;
  EXPECT_EQ(asked, QString::fromStdString(Dir.Path()) + "|1|IniFiles (*.ini)");
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("uusi\u4e00.ini"));
  // On disk the name is UTF-8, where U+4E00 is E4 B8 80. The content shows that a text with no
  // file behind it is written with bare \n and gets no line end added after "b".
  EXPECT_EQ(TTempDir::ReadAll(Dir / "uusi\xe4\xb8\x80.ini"), "a\nb");
  Close(form);
}

TEST_F(Editors, SavingASubProgramCompilesIt) {
  const std::string dir = Dir.MakeDir("sub");
  Vakiot.SubDir = dir;
  TTempDir::ReadAll(Dir.Write("sub/Subprg.105", "inp 3.2\r\nout 4.1\r\n"));
  TEditorDialogs saved = EditorDialogs;
  // The hook stands for the open dialog: it checks the start directory and the filter index it is
  // given and returns the one file picked. The name is appended to dir without a separator, so
  // MakeDir's result must end with one.
  EditorDialogs.OpenFiles = [&](QWidget*, const QString& from, const QString&, const QString&, int index,
                                bool) {
    EXPECT_EQ(from.toStdString(), dir);
    EXPECT_EQ(index, 4);
    return QStringList{QString::fromStdString(dir + "Subprg.105")};
  };
  TEditForm1* form = OpenSubProgramEditor(nullptr);
  EditorDialogs = saved;
  ASSERT_EQ(form->windowTitle(), "Subprg.105");
  ASSERT_TRUE(form->SaveCommand());
  // The compiled code goes beside the source under the same extension: Subprg.105 gives
  // SUBCODE.105.
  EXPECT_EQ(TTempDir::ReadAll(dir + "SUBCODE.105").size(), 5u) << "two lines of two bytes and the stop";
  EXPECT_EQ(form->Editor()->toPlainText(), "inp 3.2\nout 4.1\nstop\n") << "the stop the compile added shows";
  EXPECT_EQ(Messages.size(), 1u);
  Close(form);
}

TEST_F(Editors, AFileAboveTheLimitIsRefusedWithAMessage) {
  // One byte above the limit, the smallest size that must be refused.
  TEditForm1* form = Open("big.txt", std::string(kEditorMaxFileBytes + 1, 'a'));
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("liian suuri"), std::string::npos) << Messages[0];
  EXPECT_TRUE(form->Editor()->toPlainText().isEmpty());
  EXPECT_TRUE(form->FileName().isEmpty()) << "the empty text is never saved over the file";
  Close(form);
  EXPECT_EQ(std::filesystem::file_size(Dir / "big.txt"), kEditorMaxFileBytes + 1);
}

TEST_F(Editors, ReplaceAllAndCaseBlindFind) {
  TEditForm1* form = Open("r.txt", "aaa");
  form->FindCommand();
  Ui::TEditForm1* ui = form->Form();
  // The form is not shown in this test, so isVisible() would be false for all its children.
  // isVisibleTo(form) tells whether the box would show if the form did.
  EXPECT_TRUE(ui->FindBox->isVisibleTo(form));
  EXPECT_FALSE(ui->ReplaceAllButton->isEnabled()) << "no find text, no action";
  ui->FindText->setText("a");
  ui->ReplaceText->setText("ba");
  EXPECT_TRUE(ui->ReplaceAllButton->isEnabled());
  // The replacement contains the search text, so the search must go on behind what was just
  // inserted. "aaa" then gives "ba" three times; searching the inserted text again would not end.
  EXPECT_EQ(form->ReplaceAll(), 3);
  EXPECT_EQ(form->Editor()->toPlainText(), "bababa");
  EXPECT_FALSE(ui->FindBox->isVisibleTo(form));
  EXPECT_TRUE(Messages.empty()) << "something was found: no message";

  form->Editor()->setPlainText("xx abc ABC");
  form->FindCommand();
  ui->FindText->setText("ABC");
  ui->ReplaceText->setText("d");  // typing resets the find position
  // In "xx abc ABC" the search for "ABC" stops first at offset 3, the lower-case word, and then at
  // 7, which shows that case is ignored.
  ASSERT_TRUE(form->FindNext());
  EXPECT_EQ(form->Editor()->textCursor().selectionStart(), 3);
  ASSERT_TRUE(form->FindNext());
  EXPECT_EQ(form->Editor()->textCursor().selectionStart(), 7);
  // The search goes on from the match at 7 and does not wrap to the start, so nothing is replaced.
  // The failure gives the message and hides the find box.
  EXPECT_FALSE(form->ReplaceNext()) << "nothing after the last match";
  EXPECT_EQ(form->Editor()->toPlainText(), "xx abc ABC");
  EXPECT_EQ(Messages, std::vector<std::string>{"Ei löydy \"ABC\""});
  EXPECT_FALSE(ui->FindBox->isVisibleTo(form));

  // "Korvaa" replaces the next match only; Ctrl+F takes the selection.
  QTextCursor c(form->Editor()->document());
  c.setPosition(0);
  c.setPosition(2, QTextCursor::KeepAnchor);
  form->Editor()->setTextCursor(c);
  form->FindCommand();
  EXPECT_EQ(ui->FindText->text(), "xx");
  ui->ReplaceText->setText("y");
  ASSERT_TRUE(form->ReplaceNext());
  EXPECT_EQ(form->Editor()->toPlainText(), "y abc ABC");
  Close(form);
}

struct TLineCase {
  const char* Name;
  std::optional<std::string> Answer;
  int Line;  // caret line afterwards
  bool AtEnd;
};
const TLineCase kLines[] = {
    {"Second", "2", 2, false},     {"Invalid", "x", 1, false},   {"Zero", "0", 1, false},
    {"PastTheEnd", "99", 4, true}, {"Negative", "-3", 1, false}, {"Cancel", std::nullopt, 3, false},
};
class GoToLine : public Editors, public ::testing::WithParamInterface<TLineCase> {};
TEST_P(GoToLine, MovesTheCaret) {
  TEditForm1* form = Open("g.txt", "one\ntwo\nthree\nfour");
  // Block numbers start at 0 and the shown line numbers at 1, so block 2 is "Rivi: 3".
  QTextCursor c(form->Editor()->document()->findBlockByNumber(2));
  form->Editor()->setTextCursor(c);
  EXPECT_EQ(form->Form()->Rivi1->text(), "Rivi: 3");
  Input = GetParam().Answer;
  form->Form()->Rivi1->trigger();
  EXPECT_EQ(Prompts, std::vector<std::string>{"Mene Riville:"});
  EXPECT_EQ(form->CaretLine(), GetParam().Line);
  EXPECT_EQ(form->Form()->Rivi1->text(), QString("Rivi: %1").arg(GetParam().Line));
  // Only the reply past the last line puts the caret behind the text; in the other cases it stands
  // at the start of its line.
  if (GetParam().AtEnd)
    EXPECT_TRUE(form->Editor()->textCursor().atEnd());
  else
    EXPECT_TRUE(form->Editor()->textCursor().atBlockStart());
  Close(form);
}
INSTANTIATE_TEST_SUITE_P(Answers, GoToLine, ::testing::ValuesIn(kLines),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(Editors, CtrlYDeletesTheCaretsLine) {
  TEditForm1* form = Open("y.txt", "one\ntwo\nthree");
  form->show();
  QTextCursor c(form->Editor()->document()->findBlockByNumber(1));
  // The caret is put inside "two", not at its start, so the test shows that the whole line goes
  // and not just the part after the caret.
  c.movePosition(QTextCursor::Right);
  form->Editor()->setTextCursor(c);
  Type(form, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(form->Editor()->toPlainText(), "one\nthree");
  // The last line has no line end of its own, so the one before it must be removed with it.
  // Otherwise "one\nthree" would become "one\n", with an empty line left over.
  form->Editor()->moveCursor(QTextCursor::End);
  Type(form, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(form->Editor()->toPlainText(), "one") << "the last line goes with its line end";
  Close(form);
}

// One reply to the save question: whether the form is gone afterwards and what the file then
// holds.
struct TQuestionCase {
  const char* Name;
  TMsgAnswer Answer;
  bool Closed;
  const char* FileAfter;
};
const TQuestionCase kQuestions[] = {
    {"YesSaves", TMsgAnswer::Yes, true, "old\nmore"},
    {"NoDrops", TMsgAnswer::No, true, "old\n"},
    {"CancelStays", TMsgAnswer::Cancel, false, "old\n"},
};
class SaveQuestion : public Editors, public ::testing::WithParamInterface<TQuestionCase> {};
TEST_P(SaveQuestion, AnswersOnClose) {
  TEditForm1* form = Open("q.ini", "old\n");
  form->show();
  // QPointer turns null when the form is destroyed, which makes it possible to test for deletion
  // without touching a dead object.
  QPointer<TEditForm1> alive(form);
  form->Editor()->moveCursor(QTextCursor::End);
  form->Editor()->insertPlainText("more");
  Answers = {GetParam().Answer};
  form->close();
  // The form's deletion is a posted DeferredDelete event, and no event loop runs here to deliver
  // it. Without this call the form would still exist at the check below, even after Yes or No.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(Messages, std::vector<std::string>{"Tallennetaanko muutokset"});
  EXPECT_EQ(alive.isNull(), GetParam().Closed);
  EXPECT_EQ(Dir.Read("q.ini"), GetParam().FileAfter);
  if (alive) Close(form);
}
INSTANTIATE_TEST_SUITE_P(Answers, SaveQuestion, ::testing::ValuesIn(kQuestions),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST_F(Editors, AnUnchangedTextAsksNothing) {
  TEditForm1* form = Open("u.ini", "x\n");
  // Starting a new text would drop changes, so it is a place for the save question; an unmodified
  // text must pass without one.
  form->NewCommand();
  EXPECT_TRUE(Messages.empty());
  EXPECT_EQ(form->windowTitle(), "Uusi");
  EXPECT_TRUE(form->FileName().isEmpty());
  form->close();
}

// A table file for the PLC editor: "inp n.b", "inp n", "stop".
std::string PlcTableFile() {
  std::string t;
  // Appends one entry: a byte with the length of the code, the name in exactly 7 characters padded
  // with spaces, 4 patch bytes, then the code. "stop" with its one code byte takes 1 + 7 + 4 + 1 =
  // 13 bytes, and an "inp" entry takes 14.
  auto entry = [&](const char* name, std::string patch, std::string code) {
    std::string n = name;
    n.resize(7, ' ');
    t += static_cast<char>(code.size());
    t += n;
    t += patch;
    t += code;
  };
  // The lengths are passed explicitly because patch and code contain NUL bytes, which would
  // otherwise cut the strings short.
  entry("inp", std::string("\x01\xA1\0\0", 4), std::string("\x7E\0", 2));  // word and bit
  entry("inp", std::string("\xA1\0\0\0", 4), std::string("\x3E\0", 2));    // word
  entry("stop", std::string(4, '\0'), "\xC9");
  return t;
}

TEST_F(Editors, EnterFormatsAndInsertAddsALineInThePlcEditor) {
  // LogKovFile is global, so it is cleared at the end of the test; a later test would otherwise
  // look for this test's table.
  LogKovFile = Dir.Write("LogKov3.bin", PlcTableFile());
  // The table's entry order: "inp n.b" needs the bit, so "inp 100.5" takes it.
  Dir.Write("Logprg1.txt", "inp 100.5;x\nfrob\ninp 7");
  TEditForm1* form = OpenPlcProgramEditor(nullptr);
  ASSERT_NE(form, nullptr);
  // The opener returns the base class pointer; the cast checks that the form really is a
  // TEditForm3.
  auto* plc = dynamic_cast<TEditForm3*>(form);
  ASSERT_NE(plc, nullptr);
  EXPECT_TRUE(Messages.empty()) << Messages[0];
  EXPECT_EQ(plc->windowTitle(), "Logprg1.txt");
  Type(plc, Qt::Key_Return);
  QTextDocument* doc = plc->Editor()->document();
  // The name is padded to 8 columns and the number to four digits, the bit stays behind it, and
  // the remark moves to the 17th column.
  EXPECT_EQ(doc->findBlockByNumber(0).text(), "inp     0100.5  ;x");
  EXPECT_EQ(plc->CaretLine(), 2);
  EXPECT_EQ(plc->Form()->Rivi1->text(), "Rivi: 2       100 = 0064H = 0000000001100100B");
  // Unrecognised: left as typed, the caret at its start.
  plc->Editor()->moveCursor(QTextCursor::EndOfBlock);
  // Enter is pressed with the caret at the end of "frob", so that the jump back to the start of
  // the line can be seen.
  Type(plc, Qt::Key_Return);
  EXPECT_EQ(doc->findBlockByNumber(1).text(), "frob");
  EXPECT_EQ(plc->CaretLine(), 2);
  EXPECT_TRUE(plc->Editor()->textCursor().atBlockStart());
  // Enter on the last line appends "-".
  plc->Editor()->moveCursor(QTextCursor::End);
  Type(plc, Qt::Key_Return);
  EXPECT_EQ(doc->blockCount(), 4);
  EXPECT_EQ(doc->findBlockByNumber(2).text(), "inp     0007   ");
  EXPECT_EQ(doc->findBlockByNumber(3).text(), "-");
  EXPECT_EQ(plc->CaretLine(), 4);
  // Insert puts a "-" line above the caret's line.
  QTextCursor c(doc->findBlockByNumber(1));
  // The caret goes to "frob", the second block. The "-" must appear above it, with the lines
  // around it unchanged.
  plc->Editor()->setTextCursor(c);
  Type(plc, Qt::Key_Insert);
  EXPECT_EQ(plc->Editor()->toPlainText(), "inp     0100.5  ;x\n-\nfrob\ninp     0007   \n-");
  EXPECT_FALSE(plc->Editor()->overwriteMode());
  Close(plc);
  LogKovFile.clear();
}

TEST_F(Editors, SavingThePlcProgramAssemblesAndOffersTheTransfer) {
  LogKovFile = Dir.Write("LogKov3.bin", PlcTableFile());
  Dir.Write("Logprg1.txt", "inp 7\r\nstop\r\n");
  TEditForm1* form = OpenPlcProgramEditor(nullptr);
  form->Editor()->moveCursor(QTextCursor::End);
  // An edit before saving. The new line end is written as CR LF like the others in the file, hence
  // the extra \r\n in the expected text.
  form->Editor()->insertPlainText("\n");
  ASSERT_TRUE(form->SaveCommand());
  EXPECT_EQ(Dir.Read("Logprg1.txt"), "inp 7\r\nstop\r\n\r\n");
  // The file is 4096 bytes although the program is only 3: two for "inp 7" and one for "stop", by
  // the code lengths in the test table. The message reports the 3.
  EXPECT_EQ(Dir.Read("Logprg1.251").size(), 4096u);
  // No link runs: the length in an information box.
  EXPECT_EQ(Messages, std::vector<std::string>{"Ohjelman pituus 3 (max. 28156)"});
  Close(form);
  LogKovFile.clear();
}

TEST_F(Editors, ThePlcEditorNamesAMissingTable) {
  // Only the path is set and no file is written, so the opener meets a missing table. It still
  // returns a usable form and names the full path in its message.
  LogKovFile = Dir / "LogKov3.bin";
  TEditForm1* form = OpenPlcProgramEditor(nullptr);
  EXPECT_EQ(Messages, std::vector<std::string>{Dir / "LogKov3.bin ei löydy"});
  Close(form);
  LogKovFile.clear();
}

TEST_F(Editors, ProgramHelpOpensTheTableAsHtml) {
  QString opened;
  TEditorDialogs saved = EditorDialogs;
  // Catches the address instead of starting a browser. What is opened is a real local file, so the
  // test can turn the address back into a path and read the page.
  EditorDialogs.OpenUrl = [&](const QString& url) { opened = url; };
  auto* form = new TEditForm7();
  EXPECT_TRUE(form->Form()->Ohje1->isVisible() || !form->Form()->Ohje1->text().isEmpty());
  form->Form()->Ohje1->trigger();
  ASSERT_TRUE(opened.startsWith("file:")) << opened.toStdString();
  const std::string html = TTempDir::ReadAll(QUrl(opened).toLocalFile().toStdString());
  EXPECT_NE(html.find("<code>inpm</code>"), std::string::npos);
  EditorDialogs = saved;
  form->close();
}

TEST_F(Editors, SubEditorFormatsWithTheSubTable) {
  auto* form = new TEditForm7();
  form->Editor()->setPlainText("add #10");
  form->Editor()->moveCursor(QTextCursor::End);
  form->show();
  Type(form, Qt::Key_Return);
  // The sub table has its own layout: the name takes 7 columns and the number three digits,
  // against 8 and four in the PLC editor. The text has a single line, so Enter also appends the
  // "-" line.
  EXPECT_EQ(form->Editor()->toPlainText(), "add    #010  \n-");
  Close(form);
}

TEST_F(Editors, TheReportViewerJoinsFilesInNameOrder) {
  Dir.Write("r2.txt", "two\r\n");
  Dir.Write("r1.txt", "one");
  Dir.Write("r3.txt", "three\n");
  TEditForm1* form =
      OpenTextViewer(nullptr,
                     {QString::fromStdString(Dir / "r3.txt"), QString::fromStdString(Dir / "r1.txt"),
                      QString::fromStdString(Dir / "r2.txt")},
                     QString());
  ASSERT_NE(form, nullptr);
  // The files were passed as r3, r1, r2 and come out sorted. A line end follows each file's text
  // even where it already ends with one: "one" gets its first, while "two" and "three" get a
  // second and so an empty line.
  EXPECT_EQ(form->Editor()->toPlainText(), "one\ntwo\n\nthree\n\n");
  // With an empty title the caption is made from the first and last file names in sorted order; a
  // given title is used as it stands, as the second window below shows.
  EXPECT_EQ(form->windowTitle(), "r1.txt ... r3.txt");
  EXPECT_TRUE(form->Editor()->isReadOnly());
  EXPECT_FALSE(form->Form()->Tallenna1->isEnabled());
  EXPECT_FALSE(form->Form()->TallennaNimella1->isEnabled());
  EXPECT_TRUE(form->Form()->ToolBar1->isVisibleTo(form));
  EXPECT_TRUE(form->Editor()->textCursor().atStart());
  form->close();
  EXPECT_TRUE(Messages.empty()) << "read-only: no save question";

  TEditForm1* one = OpenTextViewer(nullptr, {QString::fromStdString(Dir / "r2.txt")}, "Raportti");
  EXPECT_EQ(one->windowTitle(), "Raportti");
  one->close();
}

TEST_F(Editors, DeviceInformationIsReadOnlyAndClosesWhenLeft) {
  Dir.Write("pump.txt", "info");
  TEditForm1* form = OpenDeviceNote(nullptr, QString::fromStdString(Dir / "pump.txt"), true, QSize(300, 200));
  EXPECT_TRUE(form->Editor()->isReadOnly());
  EXPECT_FALSE(form->Form()->Avaa1->isEnabled());
  EXPECT_FALSE(form->Form()->Tallenna1->isEnabled());
  EXPECT_EQ(form->windowModality(), Qt::NonModal);
  EXPECT_EQ(form->size(), QSize(300, 200));
  form->close();

  // The same opener with the read-only argument false: the text can be edited, and a file that
  // does not exist yet is created on saving.
  TEditForm1* note = OpenDeviceNote(nullptr, QString::fromStdString(Dir / "note.txt"), false);
  EXPECT_FALSE(note->Editor()->isReadOnly());
  note->Editor()->insertPlainText("huolto 5.1.");
  ASSERT_TRUE(note->SaveCommand());
  EXPECT_EQ(Dir.Read("note.txt"), "huolto 5.1.");
  note->close();
}

TEST_F(Editors, MarginsAndFontAreWrittenToTheSettingsAtOnce) {
  // Also a global, cleared at the end so that later tests do not write their settings to this
  // path.
  MainIniPath = Dir.Write("KOV.INI", "[FILES]\r\nOletDir=.\\\r\n[PRINTER]\r\nLeftMarg=5\r\n");
  Vakiot.LeftMarg = 5;
  Vakiot.TopMarg = 7;
  TEditForm1* form = Open("m.txt", "x");
  // The captions with the current margins are filled in when the menu is about to open. The signal
  // is sent by hand, as no menu is opened here.
  emit form->Form()->Marginaalit1->aboutToShow();
  EXPECT_EQ(form->Form()->Vasen1->text(), "Vasen = 5 mm");
  EXPECT_EQ(form->Form()->Yla1->text(), QString::fromUtf8("Ylä = 7 mm"));
  EXPECT_EQ(form->Form()->Ala1->text(), "Ala = 0 mm");
  Input = "20";
  form->Form()->Vasen1->trigger();
  EXPECT_EQ(Prompts, std::vector<std::string>{"Vasen = 5 mm"});
  EXPECT_EQ(Vakiot.LeftMarg, 20);
  // A reply that is not a number counts as 0 and replaces the 7; it is not treated like a
  // cancelled prompt.
  Input = "abc";
  form->Form()->Yla1->trigger();
  EXPECT_EQ(Vakiot.TopMarg, 0) << "not a number: 0";
  const std::string ini = Dir.Read("KOV.INI");
  EXPECT_NE(ini.find("LeftMarg=20\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("TopMarg=0"), std::string::npos) << ini;
  // rfind with position 0 can only match at the very start, so this tests that the file still
  // begins with the untouched section.
  EXPECT_EQ(ini.rfind("[FILES]\r\nOletDir=.\\\r\n", 0), 0u) << "the rest of the file stays";

  TEditorDialogs saved = EditorDialogs;
  // The hook changes the font through its reference and returns true for an accepted dialog. Name,
  // style and size must then reach the settings, the file and the open editor; bold alone is style
  // 1.
  EditorDialogs.ChooseFont = [](QWidget*, QFont& font) {
    font = QFont("DejaVu Sans Mono");
    font.setPointSize(14);
    font.setBold(true);
    return true;
  };
  form->Form()->Fontti1->trigger();
  EditorDialogs = saved;
  EXPECT_EQ(Vakiot.FontName, "DejaVu Sans Mono");
  EXPECT_EQ(Vakiot.FontStyle, 1);
  EXPECT_EQ(Vakiot.FontSize, 14);
  const std::string after = Dir.Read("KOV.INI");
  EXPECT_NE(after.find("FontName=DejaVu Sans Mono"), std::string::npos) << after;
  EXPECT_NE(after.find("FontSize=14"), std::string::npos) << after;
  EXPECT_TRUE(form->Editor()->font().bold());
  EXPECT_EQ(form->Editor()->font().pointSize(), 14);
  Close(form);
  MainIniPath.clear();
}

// The layout figures of printing.
TEST(PrintLayout, MarginsInLinesAndSpaces) {
  // The arguments are the left, top and bottom margins in mm, then the page height and the line
  // height in the same printer units. In this file's figures 0, 20 and 40 mm give 1, 9 and 17
  // spaces: one, and one more for each 2.5 mm.
  TPrintLayout l = ComputePrintLayout(20, 0, 0, 6600, 100);
  EXPECT_EQ(l.LeftSpaces, 9) << "LeftMarg 20 mm: 9 spaces";
  EXPECT_EQ(l.TopLines, 1);
  EXPECT_EQ(l.BottomLimit, 6600);
  l = ComputePrintLayout(0, 29, 29, 2900, 100);
  EXPECT_EQ(l.TopLines, 8);
  // The bottom margin of 29 mm takes a tenth of the height: 2900 - 290 = 2610.
  EXPECT_EQ(l.BottomLimit, 2610);
  // Ten lines of 100 fit in 1000, and a top margin of 290 mm would leave no room for text, so it
  // is held to half of them.
  l = ComputePrintLayout(0, 290, 0, 1000, 100);
  EXPECT_EQ(l.TopLines, 5) << "half the lines that fit when taller than half the page";
}

// Renders page 1 of a PDF with pdftoppm; the images of its pages.
std::vector<QImage> RenderPdf(const TTempDir& dir, const std::string& pdf) {
  const kovtest::TProgramRun run =
      kovtest::RunProgram({"/usr/bin/pdftoppm", "-r", "40", "-png", pdf, dir / "page"}, 60000);
  EXPECT_EQ(run.Status, 0) << run.Err;
  std::vector<QImage> pages;
  // No page range is passed, so pdftoppm writes every page, and up to the first nine are
  // collected. It pads the page number according to the page count, "page-1.png" or "page-01.png",
  // so both forms are tried. A file that does not exist loads as a null image and is skipped.
  for (int k = 1; k < 10; ++k) {
    for (const char* fmt : {"%s-%d.png", "%s-%02d.png"}) {
      char name[256];
      std::snprintf(name, sizeof name, fmt, (dir / "page").c_str(), k);
      QImage img(QString::fromUtf8(name));
      if (!img.isNull()) {
        pages.push_back(img);
        break;
      }
    }
  }
  return pages;
}

// Goes column by column from the left, so the first dark pixel found has the smallest x. Returns
// -1 for a page with nothing darker than mid-grey.
int LeftmostDark(const QImage& img) {
  for (int x = 0; x < img.width(); ++x)
    for (int y = 0; y < img.height(); ++y)
      if (qGray(img.pixel(x, y)) < 128) return x;
  return -1;
}

TEST_F(Editors, PrintsToPdfWithTheMarginsInPages) {
  std::string text;
  for (int k = 0; k < 150; ++k) text += "RIVI " + std::to_string(k) + "\n";
  TEditForm1* form = Open("p.txt", text);
  int left[2] = {0, 0};
  for (int m = 0; m < 2; ++m) {
    Vakiot.LeftMarg = m == 0 ? 0 : 40;
    // A fresh directory for each round, so that the second round cannot pick up page images from
    // the first.
    TTempDir out;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(out / "p.pdf"));
    printer.setPageSize(QPageSize(QPageSize::A4));
    form->PrintTo(printer);
    const std::vector<QImage> pages = RenderPdf(out, out / "p.pdf");
    ASSERT_GE(pages.size(), 2u) << "150 lines take more than one page";
    left[m] = LeftmostDark(pages[0]);
    ASSERT_GE(left[m], 0) << "page 1 has text";
  }
  // 40 mm: 17 spaces in place of 1, so the text starts well to the right.
  EXPECT_GT(left[1], left[0] + 40);
  Close(form);
}

// --- RTF ---------------------------------------------------------------------

struct TSpan {
  QString Text;
  bool Bold, Italic, Underline;
};
// Lists the text fragments of all blocks in order. A fragment is a run with one character format,
// so a change of marks starts a new span. Weights from DemiBold up count as bold.
std::vector<TSpan> Spans(const QTextDocument& doc) {
  std::vector<TSpan> out;
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat f = it.fragment().charFormat();
      out.push_back(
          {it.fragment().text(), f.fontWeight() >= QFont::DemiBold, f.fontItalic(), f.fontUnderline()});
    }
  return out;
}
// Returns a pointer into the given vector, so the vector must outlive it. Text that is split
// between two formats lies in two spans and is not found, which gives null.
const TSpan* SpanWith(const std::vector<TSpan>& spans, const QString& text) {
  for (const TSpan& s : spans)
    if (s.Text.contains(text)) return &s;
  return nullptr;
}

// The environment variable KOV_SOURCE_DIR must name the source tree, since the sample files are
// read from there.
std::string Fixture(const std::string& name) {
  return TTempDir::ReadAll(std::string(std::getenv("KOV_SOURCE_DIR")) + "/tests/plctools/fixtures/" + name);
}

struct TRtfCase {
  const char* Name;
  const char* File;
  // False skips the checks of underline, colour and paragraph alignment for a file without them.
  bool HasUnderlineAndColour;
};
const TRtfCase kRtf[] = {{"LibreOffice", "info_libreoffice.rtf", true}, {"Pandoc", "info_pandoc.rtf", false}};
class RtfFixtures : public ::testing::TestWithParam<TRtfCase> {};

// Text and marks survive reading, and a write and a read again.
TEST_P(RtfFixtures, TextAndMarksSurviveALoadAndASave) {
  // This suite does not use the Editors fixture, so the application object that QTextDocument
  // needs for its fonts is created here.
  App();
  const std::string bytes = Fixture(GetParam().File);
  ASSERT_TRUE(IsRtf(bytes));
  QTextDocument first;
  ReadRtf(bytes, first);
  const QString text = first.toPlainText();
  EXPECT_TRUE(text.contains(QString::fromUtf8("Pumppaamo on käynnissä"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QString::fromUtf8("äöå ÄÖÅ € “lainaus”"))) << text.toStdString();
  EXPECT_FALSE(text.contains("Times New Roman")) << "the font table is not text";
  EXPECT_FALSE(text.contains("Normal")) << "the style sheet is skipped";
  QTextDocument second;
  ReadRtf(WriteRtf(first), second);
  // The same checks run on both documents, so a mark that the reader finds but the writer loses
  // fails only in the second pass.
  for (const QTextDocument* doc : {&first, &second}) {
    SCOPED_TRACE(doc == &first ? "read" : "written and read again");
    EXPECT_EQ(doc->toPlainText(), text);
    const std::vector<TSpan> spans = Spans(*doc);
    const TSpan* bold = SpanWith(spans, "Pumppaamo");
    ASSERT_NE(bold, nullptr);
    EXPECT_TRUE(bold->Bold);
    EXPECT_FALSE(bold->Italic);
    const TSpan* italic = SpanWith(spans, QString::fromUtf8("käynnissä"));
    ASSERT_NE(italic, nullptr);
    EXPECT_TRUE(italic->Italic);
    EXPECT_FALSE(italic->Bold);
    if (GetParam().HasUnderlineAndColour) {
      const TSpan* under = SpanWith(spans, "Alleviivattu");
      ASSERT_NE(under, nullptr);
      EXPECT_TRUE(under->Underline);
      QTextCursor find = doc->find("punainen");
      ASSERT_FALSE(find.isNull());
      EXPECT_EQ(find.charFormat().foreground().color(), QColor(255, 0, 0));
      EXPECT_EQ(doc->findBlockByNumber(0).blockFormat().alignment() & Qt::AlignHorizontal_Mask,
                Qt::AlignHCenter);
      QTextCursor right = doc->find("Oikealla");
      ASSERT_FALSE(right.isNull());
      EXPECT_EQ(right.block().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Producers, RtfFixtures, ::testing::ValuesIn(kRtf),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Rtf, DamagedInputReadsWhatItCan) {
  App();
  const std::string cases[] = {
      "{\\rtf1 abc",                                 // cut off
      "{\\rtf1 a}}}}b",                              // unbalanced
      "{\\rtf1 " + std::string(5000, '{') + "deep",  // deep nesting
      "{\\rtf1 \\'4",                                // a cut-off hex escape
      "{\\rtf1 \\u-3913?x\\uc9\\u65",                // negative \u, a large \uc
      "{\\rtf1 {\\*\\unknown secret}{\\frob kept}\\verylongcontrolwordthatgoesonandonandon1234567890123 z}",
  };
  for (const std::string& c : cases) {
    QTextDocument doc;
    ReadRtf(c, doc);
    SCOPED_TRACE(c.substr(0, 40));
    EXPECT_FALSE(doc.toPlainText().contains("secret"));
  }
  QTextDocument doc;
  // An unknown group marked with \* is dropped whole, while an unknown word without it is ignored
  // and its text stays: "secret" goes and "kept" remains. The space after \frob only ends the
  // word, and the escaped braces and backslash come out as plain characters.
  ReadRtf("{\\rtf1 {\\*\\unknown secret}{\\frob kept} \\{x\\} \\\\ z}", doc);
  EXPECT_EQ(doc.toPlainText(), "kept {x} \\ z");
}

// Mutations of the producers' files: the reader ends on every one of them
// (ASan checks its reads), and what it read writes and reads again.
TEST(Rtf, MutatedFilesNeverCrashTheReader) {
  App();
  const std::string seeds[] = {Fixture("info_libreoffice.rtf"), Fixture("info_pandoc.rtf")};
  // A fixed seed makes each run produce the same mutations, so the round number in a failure is
  // enough to repeat it.
  uint32_t state = 0x1234567u;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after a short period. They are shifted out because
    // the callers use small remainders.
    return state >> 8;
  };
  // Mostly characters that mean something in RTF, so that edits hit groups, control words and hex
  // escapes. The "sizeof kBytes - 1" below leaves out the closing NUL.
  static const char kBytes[] = "{}\\'0123456789abcdefu-; \r\n\x80\xff";
  for (int round = 0; round < 400; ++round) {
    std::string s = seeds[round % 2];
    const int edits = 1 + static_cast<int>(next() % 20);
    // Erasing can empty the string, and the remainder by its size would then divide by zero, so
    // the loop stops there.
    for (int e = 0; e < edits && !s.empty(); ++e) {
      const size_t at = next() % s.size();
      switch (next() % 3) {
        case 0:
          s[at] = kBytes[next() % (sizeof kBytes - 1)];
          break;
        case 1:
          s.erase(at, 1 + next() % 8);
          break;
        default:
          s.insert(at, 1, kBytes[next() % (sizeof kBytes - 1)]);
          break;
      }
    }
    // Every seventh round also cuts the file at a random place. The + 1 allows the full length and
    // keeps the divisor above zero for an empty string.
    if (round % 7 == 0) s.resize(next() % (s.size() + 1));
    QTextDocument doc;
    ReadRtf(s, doc);
    QTextDocument again;
    ReadRtf(WriteRtf(doc), again);
    // The damaged input has no known correct text, so the test compares the reader with itself:
    // what it made of the input must come through writing and reading unchanged.
    ASSERT_EQ(again.toPlainText().toStdString(), doc.toPlainText().toStdString()) << "round " << round;
  }
}

TEST_F(Editors, InfoTextEditorKeepsAnUnchangedFileAndWritesRtf) {
  const std::string bytes = Fixture("info_pandoc.rtf");
  Dir.Write("Info.rtf", bytes);
  TEditForm1* form = OpenInfoTextEditor(nullptr);
  EXPECT_TRUE(form->Editor()->toPlainText().contains("Pumppaamo"));
  // Saved without an edit, the file must keep the producer's own bytes, so the text may not go
  // through WriteRtf here; only the edit below makes the editor write new RTF.
  ASSERT_TRUE(form->SaveCommand());
  EXPECT_EQ(Dir.Read("Info.rtf"), bytes);
  form->Editor()->moveCursor(QTextCursor::End);
  form->Editor()->insertPlainText(QString::fromUtf8(" Lisää"));
  ASSERT_TRUE(form->SaveCommand());
  const std::string saved = Dir.Read("Info.rtf");
  ASSERT_TRUE(IsRtf(saved));
  QTextDocument doc;
  ReadRtf(saved, doc);
  EXPECT_TRUE(doc.toPlainText().endsWith(QString::fromUtf8(" Lisää"))) << doc.toPlainText().toStdString();
  Close(form);
}

}  // namespace
