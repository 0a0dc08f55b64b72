// Page lists for the editor's tests, built from the text form of page files
// (the format of kovtool page dump|build) and read the way the editor reads
// a page (group names kept).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "page/editorstate.h"
#include "page/kovlist.h"
#include "page/pagefile.h"
#include "page/pagetext.h"
#include "page/symbols.h"

inline std::unique_ptr<TKovList> BuildList(const std::string& body) {
  RegisterSymbolClasses();
  EditorState.EditorOpen = true;
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(BuildPageText("page\n" + body, bytes, error)) << error;
  TKovList* list = nullptr;
  EXPECT_EQ(LoadObjectBytes(true, bytes, list), TLoadResult::Loaded);
  return std::unique_ptr<TKovList>(list);
}
