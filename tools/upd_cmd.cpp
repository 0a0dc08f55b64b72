// kovtool upd --settings FILE.INI --pages A[-B] [--block T]: the update list
// of page A ("Upd<A>.LST") or of pages A..B ("UpdAll.lst") from the symbol
// files in the plant's OletDir, as the editor's "Sivun Upd" and "Projektin
// Upd" write it (the same code). T is the block length in words (1: ranges
// merged).
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/updgen.h"
#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "tools/cmdnumber.h"
#include "tools/commands.h"

namespace {

constexpr long kMaxPage = 9999;

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: kovtool upd --settings FILE.INI --pages A[-B] [--block T]\n"
               "Writes the update list of page A (Upd<A>.LST) or of pages A..B (UpdAll.lst)\n"
               "in the plant's OletDir from the pages' symbol files. T: block length in\n"
               "words (default 1: touching ranges merged; T > 1: blocks of T words).\n");
}

// Splits at the first dash: "12-15" gives first 12 and last 15, while "12" gives 12 for both.
bool ParsePages(const std::string& text, long& first, long& last) {
  const size_t dash = text.find('-');
  if (!ParseCommandNumber(text.substr(0, dash).c_str(), first)) return false;
  last = first;
  if (dash != std::string::npos && !ParseCommandNumber(text.substr(dash + 1).c_str(), last)) return false;
  // These tests order the pair as well as bound it: "15-12" is refused, and since last is at most
  // kMaxPage, first is too. UpdCommand relies on this when it narrows both to int32_t.
  return first >= 0 && last >= first && last <= kMaxPage;
}

}  // namespace

int UpdCommand(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) {
    Usage(stdout);
    return 0;
  }
  std::string settings, pages;
  long block = 1;
  for (int i = 1; i < argc; ++i) {
    // An option that ends the command line has no value, so it matches no branch below and ends in
    // the usage text.
    const bool value = i + 1 < argc;
    if (!std::strcmp(argv[i], "--settings") && value) settings = argv[++i];
    else if (!std::strcmp(argv[i], "--pages") && value) pages = argv[++i];
    else if (!std::strcmp(argv[i], "--block") && value) {
      if (!ParseCommandNumber(argv[++i], block) || block < 0 || block > 120) {
        // The ++i above has already moved on to the value, so argv[i] is the rejected text here,
        // not the option.
        std::fprintf(stderr, "kovtool upd: --block %s is not a block length of 0..120 words\n", argv[i]);
        return 1;
      }
    } else {
      Usage(stderr);
      return 1;
    }
  }
  long first = 0, last = 0;
  if (settings.empty() || pages.empty()) {
    Usage(stderr);
    return 1;
  }
  if (!ParsePages(pages, first, last)) {
    std::fprintf(stderr, "kovtool upd: --pages %s is not a page or a range A-B of 0..%ld\n", pages.c_str(), kMaxPage);
    return 1;
  }
  // Tested before ResetSettings, so a mistyped path ends with the current settings untouched.
  if (!FileExists(settings)) {
    std::fprintf(stderr, "kovtool upd: settings file %s not found\n", settings.c_str());
    return 1;
  }
  ResetSettings();
  TLoadSettingsOptions options;
  options.CreateMemory = false;
  LoadSettings(RunningProgramFile(), SettingsStem(settings), options);
  // The dash decides, not the numbers: "5-5" takes the project path and its UpdAll.lst, "5" the
  // single-page path.
  const bool range = pages.find('-') != std::string::npos;
  std::string file;
  const int32_t t = static_cast<int32_t>(block);
  // Vakiot.OletDir is read here, so the settings must be loaded by now. The file name comes back
  // through the last argument for the messages below.
  const TUpdGenResult r =
      range ? GenerateProjectUpdateList(Vakiot.OletDir, static_cast<int32_t>(first), static_cast<int32_t>(last), t, &file)
            : GeneratePageUpdateList(Vakiot.OletDir, static_cast<int32_t>(first), t, &file);
  switch (r) {
    case TUpdGenResult::Written:
      std::printf("%s\n", file.c_str());
      return 0;
    // An empty result counts as success, but its message goes to stderr, so a list's name appears
    // on stdout only when it was written.
    case TUpdGenResult::NothingCollected:
      std::fprintf(stderr, "kovtool upd: no symbol of page %s wants a word; %s was not written\n", pages.c_str(),
                   file.c_str());
      return 0;
    case TUpdGenResult::NotAnUpdateList:
      std::fprintf(stderr, "kovtool upd: %s is not an update list; it was left as it is\n", file.c_str());
      return 1;
    case TUpdGenResult::WriteFailed:
      std::fprintf(stderr, "kovtool upd: %s could not be written\n", file.c_str());
      return 1;
  }
  return 1;
}
