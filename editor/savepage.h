// The page save of the drawing mode: GraphList to the page's .GRF file and
// SymList to its .SMB file, through the page writer (SaveObjectFile, which
// writes a whole file and renames it over the old one), and the keep-aside
// copies that an end by SIGTERM leaves beside the page files.
#pragma once

#include <cstdint>
#include <string>

inline constexpr int32_t kPageByName = 65535;  // a page opened by file name
inline constexpr int32_t kStatusPageNumber = 9999;

// The page being edited: its number, and for kPageByName its .GRF file.
struct TEditedPage {
  int32_t Number = 0;
  std::string FileName;
};

// The two files of the page in dir (the settings' OletDir, with its
// separator): "SIVU12.GRF"/".SMB", "STATUS.GRF"/".SMB", or the named file
// and the same name with the extension ".SMB". An existing file of another
// letter case is found by the project's lookup.
std::string PageGraphFile(const TEditedPage& page, const std::string& dir);
std::string PageSymbolFile(const TEditedPage& page, const std::string& dir);

// Writes both files; clears EditorState.Modified when both were written.
// False when a file could not be written (Modified stays set).
bool SavePage(const TEditedPage& page, const std::string& dir);
// Writes the lists to the two file names with ".unsaved" added, leaving the
// page files as they were. False when a file could not be written.
bool KeepUnsavedPage(const TEditedPage& page, const std::string& dir);
