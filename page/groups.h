// TGraphGroup: a named group of objects (a component). Members draw in their
// own colours; groups may hold groups. Main thread (MoveBy also on the
// editor's drawing thread).
//
// Record 156: common part (8); name length byte; name; member count uint16;
// the members, each a complete object record with its own tag.
#pragma once

#include <memory>
#include <string>

#include "page/graphobject.h"
#include "page/kovlist.h"

inline constexpr const char* kNewGroupName = "Nimetön";  // UTF-8; stored as Windows-1252

class TGraphGroup : public TGraphObject {
 public:
  TGraphGroup();
  bool CreateFromStream(TKovStream& s) override;
  // A group with no members (or more than 65535) writes no record; callers
  // keep such groups out of files (see WriteObject).
  void WriteToStream(TKovStream& s) override;
  void Draw(uint8_t lineColour, uint8_t fillColour) override;
  void MoveBy(int dx, int dy) override;
  void GetBounds(TKovRect& r) override;
  void NearestPoint(int32_t& x, int32_t& y, int32_t& best, int32_t px, int32_t py) override;
  void MovePoint(int32_t oldX, int32_t oldY, int32_t newX, int32_t newY) override;

  std::string Name;  // at most 255 bytes, Windows-1252
  std::unique_ptr<TKovList> Members;
  TKovRect Frame;  // bounds, kept while the editor is open
};

// Bounds of a list, grown from rect as given: every object's bounds taken
// in, then widened to at least 100 (99 for an odd shortfall) in each
// direction, negative left/top made 0. An empty list leaves rect unchanged.
void GetListBounds(TKovList& list, TKovRect& rect);
