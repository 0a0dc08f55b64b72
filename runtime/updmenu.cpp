/*
 * Ties three menu actions to the update list generators. The block length is kept in one place,
 * the data of the length item, as a count of words; its caption and its prompt show twice that
 * count. Both generating handlers read it when triggered, so a new length applies from the next
 * list on.
 */
#include "runtime/updmenu.h"

#include <QAction>
#include <QMenu>

#include "editor/updgen.h"
#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/textutil.h"
#include "runtime/kovform.h"
#include "ui_kovform.h"

namespace {

constexpr int32_t kFirstBlockWords = 1;  // "UpdPituus: 2": ranges merged

QString LengthCaption(int32_t blockWords) { return QStringLiteral("UpdPituus: %1").arg(2 * blockWords); }

// What the operator sees of a list that was not written; a written list and
// an empty collection say nothing.
void Report(TUpdGenResult r, const std::string& file) {
  if (r == TUpdGenResult::WriteFailed) ShowWarning("Tiedostoon " + file + " ei voi kirjoittaa !");
  if (r == TUpdGenResult::NotAnUpdateList)
    ShowWarning("Tiedosto " + file + " ei ole päivityslista; sitä ei korvattu.");
}

}  // namespace

void ConnectUpdateListCommands(TKovForm1& form) {
  Ui::TKovForm1* ui = form.Form();
  // The block length lasts for the program's run, as the item's data.
  auto* length = new QAction(LengthCaption(kFirstBlockWords), ui->UpdTeko1);
  length->setObjectName(QStringLiteral("UpdPituus1"));
  length->setData(kFirstBlockWords);
  ui->UpdTeko1->addAction(length);
  QObject::connect(length, &QAction::triggered, &form, [length] {
    const int32_t t = length->data().toInt();
    const auto answer = InputBox("Päivityspituus", "1..240", std::to_string(2 * t));
    if (!answer) return;
    const int32_t words = UpdBlockWords(*answer);
    length->setData(words);
    // The caption is rebuilt from the converted value, not from the typed text, so it shows the
    // length really in use.
    length->setText(LengthCaption(words));
  });
  QObject::connect(ui->SivunUpd1, &QAction::triggered, &form, [&form, length] {
    std::string file;
    // Report takes the name by reference, so it sees what the generator stored through &file,
    // whichever argument is evaluated first.
    Report(GeneratePageUpdateList(Vakiot.OletDir, form.ShownPage, length->data().toInt(), &file), file);
  });
  QObject::connect(ui->ProjektinUpd1, &QAction::triggered, &form, [length] {
    const auto answer = InputBox("Anna sivunumerot", "Mistä, mihin", "1, 100");
    if (!answer) return;
    int32_t pos = 1;
    std::string first, last;
    NextField(*answer, pos, first);
    NextField(*answer, pos, last);
    const int32_t from = ParseIntDef(first, -1);
    // The default of -1 makes an unreadable number end here like a typed negative one; page 0
    // passes.
    if (from < 0) return;  // the first number is required
    // An empty or unreadable second number falls back to the first: "5" gives pages 5 to 5.
    const int32_t to = last.empty() ? from : ParseIntDef(last, from);
    std::string file;
    Report(GenerateProjectUpdateList(Vakiot.OletDir, from, to, length->data().toInt(), &file), file);
  });
}
