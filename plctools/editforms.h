// The text editor windows: TEditForm1 and its six subclasses (settings
// files, the PC program, the PLC program, report files, the information
// text, device notes, sub-station programs). One layout, forms/editform1.ui.
// Main thread only. Other folders open them through plctools/texteditors.h.
//
//   TEditForm1  settings files            plain, save
//   TEditForm2  PC program (.PRG)         Enter formats with the PC table
//   TEditForm3  PLC program               PLC table; save assembles, offers the transfer
//   TEditForm4  report files              read-only, several files, tool bar
//   TEditForm5  information text (.rtf)   rich text
//   TEditForm6  device notes/information  not modal; closes when left
//   TEditForm7  sub-station program       sub table; save compiles to SUBCODE
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>

#include "plctools/edittext.h"
#include "plctools/plcasm.h"

class QPrinter;
class QTextEdit;
namespace Ui {
class TEditForm1;
}

// The dialogs the editors open, replaceable for tests (each has a default
// that shows the Qt dialog). Filters are in the "text|pattern|..." form of
// the plant's programs; filterIndex counts from 1.
struct TEditorDialogs {
  std::function<QStringList(QWidget* parent, const QString& dir, const QString& name, const QString& filter,
                            int filterIndex, bool several)>
      OpenFiles;
  std::function<QString(QWidget* parent, const QString& dir, const QString& name, const QString& filter,
                        int filterIndex)>
      SaveFile;
  std::function<bool(QWidget* parent, QFont& font)> ChooseFont;
  std::function<bool(QWidget* parent, QPrinter& printer)> SetUpPrinter;  // the print dialog
  std::function<void(const QString& url)> OpenUrl;                       // the desktop's browser
};
extern TEditorDialogs EditorDialogs;

// The open dialog's filter of every editor.
inline constexpr const char* kEditorFilter =
    "IniFiles (*.ini)|*.ini|PcProg (*.prg)|*.prg|LogPrg (*.txt)|*.txt|SubPrg(Subprg.*)|Subprg.*|"
    "Raport (*.txt)|*.txt|InfoFile (*.rtf)|*.rtf|All Files (*.*)|*.*";
// "a|b|c|d" -> "a;;c" for Qt's dialogs.
QString QtFileFilter(const QString& filter);

class TEditForm1 : public QMainWindow {
 public:
  explicit TEditForm1(QWidget* parent = nullptr);
  ~TEditForm1() override;

  Ui::TEditForm1* Form() const { return Ui_.get(); }
  QTextEdit* Editor() const;
  const QString& FileName() const { return FileName_; }
  const QString& StatusText() const { return StatusText_; }

  // Loads fileName (a missing file: an empty text that saving creates).
  virtual void LoadFile(const QString& fileName);
  // Writes the text to the remembered file.
  virtual bool SaveFile();

  // The commands of the menus (public for the tests and the tool bar).
  void OpenCommand();
  bool SaveCommand();    // "Tallenna"
  bool SaveAsCommand();  // "Tallenna nimellä"
  void NewCommand();
  void PrintCommand();
  void FindCommand();  // "Etsi" (Ctrl+F)
  // The find box's buttons: false when nothing was found.
  bool FindNext();
  bool ReplaceNext();
  int ReplaceAll();
  void GoToLineCommand();     // the line item
  void DeleteLine();          // Ctrl+Y
  void SetMargin(int which);  // 0 left, 1 top, 2 bottom
  void FontCommand();
  // Prints the text (the print dialog's part is done).
  void PrintTo(QPrinter& printer);
  // The save question before a command that drops the text: false when the
  // command is to stop.
  bool FormCloseQuery();
  int CaretLine() const;  // from 1
  // Runs the creation step and makes the window modal; the subclasses'
  // constructors call it last, the opener of a plain TEditForm1 after
  // constructing it.
  void Create();

 protected:
  virtual void OnCreate1();
  virtual bool KeyDown1(int key, Qt::KeyboardModifiers modifiers);  // true: handled
  virtual void FormDeactivate() {}
  virtual void Ohje1Click() {}
  virtual bool Editable() const;
  virtual QString CurrentText() const;
  virtual void SetText(const QString& text);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

  void UpdateLineItem();
  void ApplySettingsFont();
  void SetCaption(const QString& fileName);
  QStringList AskOpenFiles(bool several);
  void ShowFindBox();
  void HideFindBox();
  bool FindFrom(bool replace, bool& foundAny);

  std::unique_ptr<Ui::TEditForm1> Ui_;
  QString FileName_;
  QString StatusText_;
  int FilterIndex = 1;
  int FindPos = -1;
  QPoint DragOrigin;
  bool Dragging = false;
  bool Closing = false;
  TEditText Loaded;
  QFont EditorFont;
};

// The program editors: Enter formats the caret's line, Insert adds a "-"
// line above it.
class TEditForm2 : public TEditForm1 {
 public:
  explicit TEditForm2(QWidget* parent = nullptr, bool create = true);
  // Formats a line (Windows-1252 bytes); false when not recognised.
  virtual bool FormatLine(std::string& line);
  void EnterKey();
  void InsertKey();

 protected:
  bool KeyDown1(int key, Qt::KeyboardModifiers modifiers) override;
  void Ohje1Click() override;
  virtual QString HelpHtml() const;
  virtual QString HelpName() const { return QStringLiteral("pc"); }
};

class TEditForm3 : public TEditForm2 {
 public:
  explicit TEditForm3(QWidget* parent = nullptr);
  ~TEditForm3() override;
  bool FormatLine(std::string& line) override;
  bool SaveFile() override;
  const TPlcTable& Table() const { return Table_; }

 protected:
  void OnCreate1() override;
  QString HelpHtml() const override;
  QString HelpName() const override { return QStringLiteral("plc"); }

 private:
  TPlcTable Table_;
};

class TEditForm4 : public TEditForm1 {
 public:
  explicit TEditForm4(QWidget* parent = nullptr);
  // Reads the files, sorted by name, one after another.
  void LoadFiles(QStringList files);
  bool SaveFile() override { return false; }

 protected:
  bool Editable() const override { return false; }
};

class TEditForm5 : public TEditForm1 {
 public:
  explicit TEditForm5(QWidget* parent = nullptr);
  void LoadFile(const QString& fileName) override;
  bool SaveFile() override;
};

class TEditForm6 : public TEditForm1 {
 public:
  TEditForm6(QWidget* parent, bool information);
  bool Information() const { return Information_; }

 protected:
  bool Editable() const override { return !Information_; }
  void FormDeactivate() override;

 private:
  bool Information_;
};

class TEditForm7 : public TEditForm2 {
 public:
  explicit TEditForm7(QWidget* parent = nullptr);
  bool FormatLine(std::string& line) override;
  bool SaveFile() override;

 protected:
  QString HelpHtml() const override;
  QString HelpName() const override { return QStringLiteral("sub"); }
};
