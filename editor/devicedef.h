// Device definitions: the device name, memo file, information file and
// section tag that "Popup.ini" [ITEMS] keeps for a SET symbol's I/O bit, the
// key being the bit's address text. Read by the operator's right click,
// written by the device-definition dialog. Headless; main thread.
//
//   [ITEMS]
//   110.0=Tuloventtiili V1, V1muistio, Venttiilit, 0003
//
// File names are kept without folder and extension; a memo is
// MemoDir + name + ".txt", an information file DevDir + name + ".txt".
#pragma once

#include <cstdint>
#include <string>

#include "foundation/settings.h"

// "1234.3" for one bit, "1234.N" for none, "1234.Y" for all, "1234.#384" for
// a few; from eight bits on "1234.#" with the bits that are not set
// ("1234.#255" for 0xFF00).
std::string DeviceAddressText(uint16_t word, uint16_t mask);

// The four fields a definition holds.
struct TDeviceFields {
  std::string DevName, Memo, Info, Tag;
  bool operator==(const TDeviceFields&) const = default;
};
TDeviceFields FieldsOf(const TPopVakiot& p);

// Reads key's definition from iniPath into p (Key, the fields, Found); a
// key with a value is also copied into last as the previous item.
void ReadDeviceDefinition(const std::string& iniPath, const std::string& key, TPopVakiot& p, TPopVakiot& last);

// "OK" of the definition dialog: writes [ITEMS] key when edited differs from
// what was read into p (the one line changed, every other byte of the file
// kept); then p takes the fields and becomes the previous item. False when
// the file could not be written (p unchanged). Unchanged fields: true,
// nothing written.
bool StoreDeviceDefinition(const std::string& iniPath, const TDeviceFields& edited, TPopVakiot& p, TPopVakiot& last);

// "Laitetiedot" with a tag: the section of text from the first "#" + tag
// (letters regardless of case) to the next "#", without that "#"; the whole
// text when the tag is empty or not found.
std::string InfoSection(const std::string& text, const std::string& tag);
// Where "#" + tag starts in text (0-based), or npos; for the read icon's cursor.
size_t TagPosition(const std::string& text, const std::string& tag);

// The dialog's place for a right click at (clickX, clickY) in a window whose
// left/top are given: 4 right and 40 below the click, moved left or up by
// its own size at the screen's right and bottom edges (the bottom 20 pixels
// kept free), never negative.
struct TDialogPlace {
  int32_t Left, Top;
};
TDialogPlace DeviceDialogPlace(int32_t windowLeft, int32_t windowTop, int32_t clickX, int32_t clickY, int32_t width,
                               int32_t height, int32_t screenWidth, int32_t screenHeight);
