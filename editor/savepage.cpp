/*
 * Names the two files of the edited page and writes GraphList and SymList to them. PageGraphFile
 * and PageSymbolFile supply the names to both SavePage and KeepUnsavedPage. Those two differ in
 * what a failed first write does to the second, and only SavePage touches EditorState.Modified.
 */
#include "editor/savepage.h"

#include "foundation/inifile.h"
#include "page/editorstate.h"
#include "page/pagefile.h"
#include "page/pagelists.h"

namespace {

std::string BaseName(int32_t n) {
  return n == kStatusPageNumber ? std::string("STATUS") : "SIVU" + std::to_string(n);
}

std::string WithExtension(const std::string& file, const std::string& ext) {
  const size_t slash = file.find_last_of("/\\");
  const size_t dot = file.find_last_of('.');
  // A dot before the last slash belongs to a directory: "a.b/page" becomes "a.b/page.SMB", not
  // "a.SMB".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return file + ext;
  return file.substr(0, dot) + ext;
}

// An absent list is an empty page: it is written as one.
bool Save(const std::string& file, TKovList* list) {
  TKovList empty;
  return SaveObjectFile(file, list ? list : &empty);
}

}  // namespace

std::string PageGraphFile(const TEditedPage& page, const std::string& dir) {
  if (page.Number == kPageByName) return LocateFile(page.FileName);
  return LocateFile(dir + BaseName(page.Number) + ".GRF");
}

std::string PageSymbolFile(const TEditedPage& page, const std::string& dir) {
  if (page.Number == kPageByName) return LocateFile(WithExtension(page.FileName, ".SMB"));
  return LocateFile(dir + BaseName(page.Number) + ".SMB");
}

bool SavePage(const TEditedPage& page, const std::string& dir) {
  // The && skips the symbol file when the graph file failed.
  const bool ok = Save(PageGraphFile(page, dir), GraphList) && Save(PageSymbolFile(page, dir), SymList);
  if (ok) EditorState.Modified = false;
  return ok;
}

bool KeepUnsavedPage(const TEditedPage& page, const std::string& dir) {
  // Two separate statements, so the symbols are still written when the graph list fails.
  const bool a = Save(PageGraphFile(page, dir) + ".unsaved", GraphList);
  const bool b = Save(PageSymbolFile(page, dir) + ".unsaved", SymList);
  return a && b;
}
