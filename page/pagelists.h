// The program-wide page lists: GraphList (the picture of the page shown, with
// its groups), SymList (its live symbols) and the editor's deletion lists
// GraphDelList and SymDelList, plus the page's clickable-symbol lists, which
// reference (do not own) symbols of SymList. An absent list (nullptr) is an
// empty page everywhere. Main thread.
#pragma once

#include <vector>

#include "page/kovlist.h"

extern TKovList* GraphList;
extern TKovList* SymList;
extern TKovList* GraphDelList;  // made at the first drawing-mode start, lives to the end
extern TKovList* SymDelList;

// Filled while SymList loads: NUM/TXT with the change permission and SET
// areas go to ClickableList, SET areas with the click block to
// ClickBlockList. Page opening clears both before loading.
extern std::vector<TGraphSym*> ClickableList;
extern std::vector<TGraphSym*> ClickBlockList;

// True while LoadObjectFile fills SymList; the symbol readers register
// themselves only then.
bool LoadingSymList();
// Registration hooks for the symbol readers; nothing happens unless
// LoadingSymList().
void RegisterClickable(TGraphSym* symbol);
void RegisterClickBlock(TGraphSym* symbol);
void ClearClickLists();

// Deletion lists for the editor: made empty when absent.
void EnsureDeletionLists();
// Destroys every page list and clears the click lists (tests, shutdown).
void ResetPageLists();

namespace kov_detail {
// Set by LoadObjectFile around a SymList load.
void SetLoadingSymList(bool on);
}  // namespace kov_detail
