// INI file access with the semantics plant files were written for, and the
// one file-name lookup every subsystem builds its file names through.
//
// INI: sections and keys compare case-insensitively (ASCII), keys and values
// are trimmed of blanks and tabs, a missing file, section or key gives the
// caller's default, values are cut at 1023 characters, no quotes or escapes
// are processed. Lines may end in CR LF or LF; a line starting with ";" is a
// comment. Texts are bytes (Windows-1252), returned unchanged.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

// Maps "\" to "/"; when the exact name does not exist, finds each path
// component case-insensitively in its folder. Returns the name of the existing
// entry, or the mapped name (with the components that were found fixed) when
// there is none. Device names "NUL", "COMn", "LPTn" come back unchanged.
std::string LocateFile(const std::string& path);
bool FileExists(const std::string& path);       // a file or directory, via LocateFile
bool DirectoryExists(const std::string& path);  // via LocateFile
// "\" -> "/" only.
std::string NativeSeparators(const std::string& path);
// Directory part of a path up to and including its last "/" ("" when none).
std::string DirectoryOf(const std::string& path);
// Replaces the whole file with data: written to a new file of a unique name
// beside it, then renamed over it, so a failed or interrupted write keeps the
// old file and two programs saving at once never write into one file. A new
// file gets the mode 0644, an existing one keeps its mode. False on failure
// (nothing left behind).
// The new file is "NAME.kovsave-XXXXXX"; it is flushed to the disk before
// the rename and the folder after it, so after a power cut the file is whole,
// old or new.
bool ReplaceFile(const std::string& fileName, const std::string& data);
bool ReplaceFile(const std::string& fileName, const void* data, size_t size);
// Removes the new files that saves of fileName left beside it when they were
// killed: "NAME.kovsave-XXXXXX" of this user that no running save holds.
// Returns how many went.
int RemoveSaveLeftovers(const std::string& fileName);
// Opens a plant file for reading ("rb") when it is a regular file; nullptr
// otherwise. A FIFO or device under a plant file's name never blocks the
// open and reads as a missing file.
FILE* OpenRegularFile(const std::string& fileName);
// Reads a regular file whole (through OpenRegularFile), at most maxBytes of
// it: what lies beyond is read as if the file ended there. False (bytes
// empty) when it cannot be opened or read.
bool ReadFileBytes(const std::string& fileName, std::vector<uint8_t>& bytes, size_t maxBytes = SIZE_MAX);
// Made absolute against the current directory and "." / ".." removed
// (lexically); a directory path keeps its trailing "/".
std::string AbsolutePath(const std::string& path);

// One INI file read into memory. Reading many keys of one file (the main
// settings) reads it once.
class TIniFile {
 public:
  TIniFile() = default;
  explicit TIniFile(const std::string& fileName);  // missing file: empty
  bool Exists() const { return Exists_; }
  const std::string& FileName() const { return FileName_; }

  std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
  // ReadString then ParseIntDef (decimal or "$" hexadecimal).
  int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
  bool KeyExists(const std::string& section, const std::string& key) const;
  bool SectionExists(const std::string& section) const;
  std::vector<std::string> SectionKeys(const std::string& section) const;
  std::vector<std::string> Sections() const;

 private:
  struct TEntry {
    std::string Section, Key, Value;
  };
  // Key of the indexes: the section (and key) in lower case, joined by a
  // NUL, which no line of a file read here can hold between them.
  static std::string IndexKey(const std::string& section, const std::string& key);
  const TEntry* Find(const std::string& section, const std::string& key) const;

  std::string FileName_;
  bool Exists_ = false;
  std::vector<TEntry> Entries_;
  std::vector<std::string> Sections_;  // in file order, each name once
  // Lookups in constant time, also in files of many thousand sections: the
  // first entry of a section and key, and each section's keys in file order
  // (each name once).
  std::unordered_map<std::string, size_t> EntryIndex_;
  std::unordered_map<std::string, std::vector<std::string>> SectionKeys_;
};

// Single reads of a file (reads the file each time).
std::string IniReadString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def);
int32_t IniReadInteger(const std::string& fileName, const std::string& section, const std::string& key,
                       int32_t def);

// Changes (or adds) one key, keeping every other byte of the file: comments,
// blank lines, the order, Windows-1252 bytes and the file's line ends (CR LF
// for a new file). A missing section is appended. The file is replaced
// atomically (written beside it, then renamed). False when it cannot be
// written, or when the entry would not stay on its own line (a line break
// anywhere, "]" in the section, "=" in the key): nothing is written then.
bool IniWriteString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value);
// Removes one key (false when it cannot be written; true when already absent).
bool IniDeleteKey(const std::string& fileName, const std::string& section, const std::string& key);
// Removes a whole section with its keys.
bool IniEraseSection(const std::string& fileName, const std::string& section);
