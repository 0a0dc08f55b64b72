// TKovList: the owning list of page objects. List order is drawing order
// (later objects are drawn over earlier ones) and file order. Destroying the
// list destroys its objects in list order. Main thread, except that the
// editor's drawing thread adds and moves objects (it serialises with the
// main thread itself).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "page/graphobject.h"

class TKovList {
 public:
  TKovList() = default;
  virtual ~TKovList();
  TKovList(const TKovList&) = delete;
  TKovList& operator=(const TKovList&) = delete;

  // Reads up to count objects with ReadObject and appends them; clear empties
  // the list first. Stops at the first tag that yields no object. Returns
  // the number of objects read.
  virtual int CreateFromStream(TKovStream& s, bool clear, int count);
  // WriteObject for every object in list order.
  virtual void WriteToStream(TKovStream& s);

  int Count() const { return static_cast<int>(Items.size()); }
  bool Empty() const { return Items.empty(); }
  TGraphObject* operator[](int i) const { return Items[static_cast<size_t>(i)]; }
  TGraphObject* At(int i) const;                  // nullptr out of range
  int IndexOf(const TGraphObject* object) const;  // -1 when absent

  // Ownership passes to the list.
  void Add(TGraphObject* object);
  void Insert(int index, TGraphObject* object);
  // Takes an object out; the caller owns it.
  TGraphObject* Extract(int index);
  // Destroys one object, or all of them.
  void Delete(int index);
  void Clear();
  void Reserve(int capacity) { Items.reserve(static_cast<size_t>(capacity)); }

  std::vector<TGraphObject*>::const_iterator begin() const { return Items.begin(); }
  std::vector<TGraphObject*>::const_iterator end() const { return Items.end(); }

  // Draw on every object (all) or on those whose Redraw or Selected is set;
  // then the drawing context's EndDraw, and the target needs preparing again.
  void DrawAll(uint8_t lineColour, uint8_t fillColour, bool all);
  void MoveAll(int dx, int dy);
  // restart: x = y = 0, best = 100000 and no nearest object first.
  void NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py, bool restart);
  void MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY);
  // Object i against referenceList[i]; skips objects whose anchor is outside
  // the search box when the box is on and the change is limited to it.
  void ReplaceColours(TKovList& referenceList, uint8_t oldColour, uint8_t newColour);
  void ChangeFontAll(int sizeStep, int oldFont, int newFont);

 private:
  std::vector<TGraphObject*> Items;
};

// Deep copy of a list through a memory stream (records one after another, no
// header).
std::unique_ptr<TKovList> CopyList(TKovList& list);
