// The text editors and the transfer windows as the rest of the program
// opens them: the main window's menu items, the report viewers (TEditForm4,
// TEditForm5) and the device note and information editors (TEditForm6).
// Main thread only. Each opener returns the window it showed (it deletes
// itself when closed), or nullptr when nothing opened.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;
class TEditForm1;

// "INI File": the main settings file (MainIniPath) in TEditForm1.
TEditForm1* OpenIniEditor(QWidget* parent);
// "SivuINI File": the current page's settings file (PageIniPath).
TEditForm1* OpenPageIniEditor(QWidget* parent);
// "PC Program": FILES/LogFile + ".PRG" in TEditForm2.
TEditForm1* OpenPcProgramEditor(QWidget* parent);
// "KOV Logedit": FILES/OletDir + "Logprg1.txt" in TEditForm3; saving
// assembles and offers the transfer.
TEditForm1* OpenPlcProgramEditor(QWidget* parent);
// "SubEdit": the open dialog first (FILES/SubDir, "SubPrg(Subprg.*)"), then
// TEditForm7 (a cancelled dialog: an empty text).
TEditForm1* OpenSubProgramEditor(QWidget* parent);
// "Info Text": FILES/InfoFile (default "Info.rtf") in TEditForm5.
TEditForm1* OpenInfoTextEditor(QWidget* parent);

// Report viewer (TEditForm4, read-only, modal): files read in name order,
// one after another. caption: the window caption; empty gives the first
// file's name, or first + " ... " + last. files empty: the viewer's own open
// dialog (several files) is shown first; cancelled: nothing opens.
TEditForm1* OpenTextViewer(QWidget* parent, const QStringList& files, const QString& caption);
// Rich text editor (TEditForm5, modal) on rtfPath (a missing file: an empty
// text that saving creates).
TEditForm1* OpenInfoText(QWidget* parent, const QString& rtfPath);
// Device note or information editor (TEditForm6, not modal, closes itself
// when another window is activated): txtPath a ".txt" file; information:
// read-only on the tooltip colour, opening and saving disabled. size: the
// window size from the device definition settings (empty: Popup.ini's
// Width and Heigth).
TEditForm1* OpenDeviceNote(QWidget* parent, const QString& txtPath, bool information, QSize size = QSize());

// The transfer's windows: creates the progress form "Siirto Käynnissä"
// (owned by mainWindow) and installs the transfer's hooks (the progress
// form, the file dialogs, the waits that keep the window live). Once, at
// start-up.
void InstallTransferWindows(QWidget* mainWindow);
// "Tallenna logiikalta" and "Palauta logiikalle" of the "Datan tallennus" menu.
void SaveDataWordsCommand();
void RestoreDataWordsMenuCommand();
// "Hexaohjelma logiikalle" (shown only on an ARCNET link with HexPrgLen set).
void HexProgramMenuCommand();
