/*
 * Defines the shared page lists and the flag that decides whether symbol readers may enter
 * themselves in the click lists. The flag is raised around a load of SymList, so symbols read
 * elsewhere, such as into a copy, are not registered.
 */
#include "page/pagelists.h"

TKovList* GraphList = nullptr;
TKovList* SymList = nullptr;
TKovList* GraphDelList = nullptr;
TKovList* SymDelList = nullptr;

std::vector<TGraphSym*> ClickableList;
std::vector<TGraphSym*> ClickBlockList;

namespace {
bool LoadingSymbols = false;
}

namespace kov_detail {
void SetLoadingSymList(bool on) {
  LoadingSymbols = on;
}
}  // namespace kov_detail

bool LoadingSymList() {
  return LoadingSymbols;
}

void RegisterClickable(TGraphSym* symbol) {
  if (LoadingSymbols && symbol != nullptr) ClickableList.push_back(symbol);
}

void RegisterClickBlock(TGraphSym* symbol) {
  if (LoadingSymbols && symbol != nullptr) ClickBlockList.push_back(symbol);
}

void ClearClickLists() {
  ClickableList.clear();
  ClickBlockList.clear();
}

void EnsureDeletionLists() {
  if (GraphDelList == nullptr) GraphDelList = new TKovList;
  if (SymDelList == nullptr) SymDelList = new TKovList;
}

void ResetPageLists() {
  // The click lists point at symbols owned by SymList, so they are emptied before those symbols
  // are destroyed.
  ClearClickLists();
  for (TKovList** list : {&GraphList, &SymList, &GraphDelList, &SymDelList}) {
    delete *list;
    *list = nullptr;
  }
}
