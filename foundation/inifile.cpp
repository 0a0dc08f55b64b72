#include "foundation/inifile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/settings.h"
#include "foundation/textutil.h"

namespace {

constexpr size_t kMaxIniValue = 1023;  // longest value a read returns

// A plain range test, so the locale has no influence and bytes above 0x7F come back unchanged.
char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Used for section names and keys. Letters outside ASCII must match byte for byte: 0xC4 and 0xE4
// differ here, while SameLatin takes them as equal.
bool SameAscii(const std::string& a, const std::string& b) {
  // Equal sizes let the loop index both strings with one counter.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

// Windows-1252 letters fold too (Ä/ä, Ö/ö, Å/å ...): 0xC0..0xDE <-> 0xE0..0xFE.
char LatinLower(char c) {
  // char may be signed, and 0xC4 would then be negative and miss the range test below.
  uint8_t b = static_cast<uint8_t>(c);
  // 0xD7 is the multiplication sign and its partner 0xF7 the division sign, so they are no letter
  // pair. Example: 0xC4 + 32 = 0xE4.
  if (b >= 0xC0 && b <= 0xDE && b != 0xD7) return static_cast<char>(b + 32);
  return AsciiLower(c);
}

bool SameLatin(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (LatinLower(a[i]) != LatinLower(b[i])) return false;
  return true;
}

// A carriage return is not a blank here, which is why SplitLines has to move it out of the text
// first.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string Trim(const std::string& s) {
  // The half-open range [b, e) shrinks from both ends. In a text of blanks only, b reaches e and
  // the result is empty.
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

// Looks at the length and the first three letters only: "nul" and "lpt1" match, a name with a
// folder in front is too long. The fourth character is not examined.
bool IsDeviceName(const std::string& path) {
  if (path.size() != 3 && path.size() != 4) return false;
  std::string up;
  for (char c : path.substr(0, 3)) up += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return up == "NUL" || up == "COM" || up == "LPT";
}

bool PathExists(const std::string& p) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as missing. Files, folders
  // and devices all count as existing.
  return ::stat(p.c_str(), &st) == 0;
}

// Finds name in dir case-insensitively: as given (Windows-1252 letters fold)
// or as its UTF-8 form (a plant folder copied with converted names).
bool FindInDir(const std::string& dir, const std::string& name, std::string& found) {
  // LocateFile passes an empty dir for the first component of a relative path, which means the
  // current directory.
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    bool high = false;
    // Only an entry with a byte above 0x7F can be UTF-8 that differs from its Windows-1252 form; a
    // plain ASCII entry needs no second comparison.
    for (char c : entry) high = high || (static_cast<uint8_t>(c) & 0x80);
    // When several entries differ only in case, the first one readdir delivers wins, and that
    // order is not sorted.
    if (SameLatin(entry, name) || (high && SameLatin(Utf8ToWin1252(entry), name))) {
      found = entry;
      ok = true;
      break;
    }
  }
  ::closedir(d);
  return ok;
}

// A file split into lines, each with its own line end kept, so that a
// rewrite gives back every byte it did not change.
struct TRawLine {
  std::string Text;  // without the line end
  std::string End;   // "\r\n", "\n" or "" (last line without one)
};

std::vector<TRawLine> SplitLines(const std::string& data) {
  std::vector<TRawLine> lines;
  size_t pos = 0;
  // Text after the last line feed becomes a line of its own, but a final line feed adds no empty
  // line: "a\n" gives one line, and empty data gives none.
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    TRawLine l;
    if (nl == std::string::npos) {
      l.Text = data.substr(pos);
      pos = data.size();
    } else {
      l.Text = data.substr(pos, nl - pos);
      l.End = "\n";
      pos = nl + 1;
    }
    // Exactly one CR moves from the text to the line end. A last line that ends in CR without LF
    // gets the end "\r", so JoinLines still gives back the same bytes.
    if (!l.Text.empty() && l.Text.back() == '\r') {
      l.Text.pop_back();
      l.End = "\r" + l.End;
    }
    lines.push_back(std::move(l));
  }
  return lines;
}

// Section name of a line "[name]", or false.
// A file saved as UTF-8 by a Windows editor starts with a byte-order mark;
// it is no part of the first line's text (and stays in the file when the
// file is written back, since the line keeps its bytes).
std::string WithoutByteOrderMark(const std::string& line) {
  return line.rfind("\xEF\xBB\xBF", 0) == 0 ? line.substr(3) : line;
}

bool SectionOf(const std::string& line, std::string& name) {
  std::string t = Trim(WithoutByteOrderMark(line));
  if (t.empty() || t[0] != '[') return false;
  size_t close = t.find(']');
  name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
  return true;
}

// Key of a line "key = value", or false (comments, blank lines).
bool KeyOf(const std::string& line, std::string& key) {
  std::string t = Trim(WithoutByteOrderMark(line));
  if (t.empty() || t[0] == ';') return false;
  size_t eq = t.find('=');
  if (eq == std::string::npos) return false;
  key = Trim(t.substr(0, eq));
  return !key.empty();
}

bool ReadWholeFile(const std::string& fileName, std::string& data) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(fileName, bytes)) return false;
  data.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace

FILE* OpenRegularFile(const std::string& fileName) {
  // O_NONBLOCK lets the open of a FIFO without a writer return at once instead of waiting.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  // Checks the open descriptor, not the name, so the file tested is the one that will be read even
  // if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  // The flag was needed for the open only; the caller gets a stream with ordinary blocking reads.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* f = ::fdopen(fd, "rb");
  // fdopen takes over the descriptor only when it succeeds; after that the caller's fclose closes
  // it.
  if (!f) ::close(fd);
  return f;
}

bool ReadFileBytes(const std::string& fileName, std::vector<uint8_t>& bytes, size_t maxBytes) {
  bytes.clear();
  FILE* f = OpenRegularFile(fileName);
  if (!f) return false;
  // One read of the size the file has now; a file that shrinks meanwhile is
  // read as far as it goes.
  struct stat st {};
  // If fstat fails the size is 0, and the result is an empty but successful read.
  const size_t size = ::fstat(::fileno(f), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
  // With a file of 5000 bytes and maxBytes 4096 this asks for 4096 bytes; the next resize then
  // cuts the buffer to what fread delivered.
  bytes.resize(std::min(size, maxBytes));
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  // A short count alone is no failure; only the stream's error flag tells a read error from the
  // end of the file.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) bytes.clear();
  return ok;
}

// Writes data beside fileName and renames it over the file, so that a crash
// or a full disk never leaves a half-written settings file.
bool ReplaceFile(const std::string& fileName, const std::string& data) {
  return ReplaceFile(fileName, data.data(), data.size());
}

namespace {

constexpr char kSaveInfix[] = ".kovsave-";  // NAME.kovsave-XXXXXX: a save under way
constexpr size_t kSaveSuffixChars = 6;     // the X of mkstemp
constexpr int kSaveAttempts = 3;           // a new file removed before it was locked is made again

bool SameFile(int fd, int dirFd, const char* name) {
  struct stat a, b;
  return ::fstat(fd, &a) == 0 && ::fstatat(dirFd, name, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_ino == b.st_ino &&
         a.st_dev == b.st_dev;
}

// Flushes a folder's entries (a rename in it) to the disk.
void SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool IsSaveSuffix(const std::string& s) {
  if (s.size() != kSaveSuffixChars) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

// The new file is locked (flock) from its creation until it has been renamed,
// so RemoveSaveLeftovers can tell a save that runs from one that was killed.
// It is flushed to the disk before the rename and the folder after it: after
// a power cut the name holds the old bytes or the new ones, never a file
// the disk had not written yet.
bool ReplaceFile(const std::string& fileName, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  std::string tmpl = fileName + kSaveInfix + std::string(kSaveSuffixChars, 'X');
  std::vector<char> name;
  int fd = -1;
  for (int attempt = 0; attempt < kSaveAttempts && fd < 0; ++attempt) {
    name.assign(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !SameFile(fd, AT_FDCWD, name.data())) {
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  struct stat st;
  if (::stat(fileName.c_str(), &st) == 0)
    ::fchmod(fd, st.st_mode & 07777);
  else
    ::fchmod(fd, 0644);
  bool ok = true;
  size_t done = 0;
  while (ok && done < size) {
    ssize_t w = ::write(fd, bytes + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      ok = false;
    else
      done += static_cast<size_t>(w);
  }
  if (ok && ::fsync(fd) != 0) ok = false;
  if (ok && ::rename(name.data(), fileName.c_str()) != 0) ok = false;
  if (!ok) ::unlink(name.data());
  ::close(fd);
  if (ok) SyncFolder(DirectoryOf(fileName));
  return ok;
}

int RemoveSaveLeftovers(const std::string& fileName) {
  const std::string target = LocateFile(fileName);
  if (target.empty() || target.back() == '/') return 0;
  const std::string dir = DirectoryOf(target);
  const std::string prefix = target.substr(dir.size()) + kSaveInfix;
  const int dirFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return 0;
  DIR* d = ::fdopendir(::dup(dirFd));
  int removed = 0;
  while (d) {
    dirent* e = ::readdir(d);
    if (!e) break;
    const std::string entry = e->d_name;
    if (entry.size() != prefix.size() + kSaveSuffixChars || entry.compare(0, prefix.size(), prefix) != 0 ||
        !IsSaveSuffix(entry.substr(prefix.size())))
      continue;
    const int fd = ::openat(dirFd, entry.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    // Only this user's own regular files, and only while no process holds
    // the lock of its save.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, dirFd, entry.c_str()) &&
        ::unlinkat(dirFd, entry.c_str(), 0) == 0)
      ++removed;
    ::close(fd);
  }
  if (d) ::closedir(d);
  ::close(dirFd);
  return removed;
}

namespace {

// The inverse of SplitLines: lines nobody changed come out byte for byte.
std::string JoinLines(const std::vector<TRawLine>& lines) {
  std::string out;
  for (const TRawLine& l : lines) out += l.Text + l.End;
  return out;
}

// Line end for added lines: the first one found in the file decides, even if later lines use
// another.
std::string FileLineEnd(const std::vector<TRawLine>& lines) {
  for (const TRawLine& l : lines)
    if (!l.End.empty()) return l.End;
  return "\r\n";
}

// Index range [begin, end) of the lines of a section (after its header);
// begin = npos when the section is missing.
void FindSection(const std::vector<TRawLine>& lines, const std::string& section, size_t& header,
                 size_t& end) {
  // header is the index of the "[name]" line itself, and the section's own lines run from header +
  // 1 up to end. For the lines "[A]", "x=1", "[B]" and section "A", header is 0 and end is 2.
  header = std::string::npos;
  end = lines.size();
  std::string name;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!SectionOf(lines[i].Text, name)) continue;
    // Any next header closes the section, even one that repeats the same name, so one call finds
    // only the first block of a name.
    if (header != std::string::npos) {
      end = i;
      return;
    }
    if (SameAscii(name, section)) header = i;
  }
}

}  // namespace

std::string NativeSeparators(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Looks for "/" only, so a path with backslashes has to go through NativeSeparators first.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string AbsolutePath(const std::string& path) {
  std::string p = NativeSeparators(path);
  if (p.empty() || p[0] != '/') {
    char cwd[4096];
    // Without a current directory the path stays relative, with its separators converted.
    if (!::getcwd(cwd, sizeof cwd)) return p;
    p = std::string(cwd) + "/" + p;
  }
  // Must be decided before the split below, which drops "." and "..". Example: from "/home/x",
  // "..\plant\." becomes "/home/x/../plant/.", is marked as a directory and ends up as
  // "/home/plant/".
  bool dir = p.back() == '/' || (p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0) ||
             (p.size() >= 3 && p.compare(p.size() - 3, 3, "/..") == 0);
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= p.size()) {
    size_t slash = p.find('/', pos);
    if (slash == std::string::npos) slash = p.size();
    std::string part = p.substr(pos, slash - pos);
    if (part == "..") {
      // A ".." above the root is dropped, so the result never leaves "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = slash + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  // No parts left means the root itself, which would otherwise come back as an empty text.
  if (out.empty() || dir) out += "/";
  return out;
}

std::string LocateFile(const std::string& path) {
  if (IsDeviceName(path)) return path;
  std::string p = NativeSeparators(path);
  // An exact match wins before any folder is searched.
  if (p.empty() || PathExists(p)) return p;
  // out collects the corrected path and is at the same time the folder searched for the next
  // component. With "data/SIVU1.INI" on disk, "Data\sivu1.ini" gives "data/", then
  // "data/SIVU1.INI". The entry chosen in a folder is final; the search does not go back to try
  // another.
  std::string out = p[0] == '/' ? "/" : "";
  size_t pos = p[0] == '/' ? 1 : 0;
  bool lost = false;  // a component was not found: keep the rest as given
  while (pos < p.size()) {
    size_t slash = p.find('/', pos);
    bool last = slash == std::string::npos;
    std::string part = p.substr(pos, last ? std::string::npos : slash - pos);
    if (!part.empty()) {
      std::string found;
      if (!lost && part != "." && part != ".." && !PathExists(out + part)) {
        if (FindInDir(out, part, found))
          part = found;
        else
          lost = true;
      }
      out += part;
    }
    // Separators are copied as they stand, so a trailing "/" survives.
    if (!last) out += "/";
    pos = last ? p.size() : slash + 1;
  }
  return out;
}

// True for whatever exists and is not a directory. A FIFO or device counts as well, although
// OpenRegularFile refuses it.
bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return ::stat(LocateFile(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat st;
  return ::stat(LocateFile(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string TIniFile::IndexKey(const std::string& section, const std::string& key) {
  std::string k;
  k.reserve(section.size() + key.size() + 1);
  for (char c : section) k.push_back(AsciiLower(c));
  k.push_back('\0');
  for (char c : key) k.push_back(AsciiLower(c));
  return k;
}

TIniFile::TIniFile(const std::string& fileName) : FileName_(LocateFile(fileName)) {
  std::string data;
  struct stat st;
  if (::stat(FileName_.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || !ReadWholeFile(FileName_, data)) return;
  Exists_ = true;
  std::string section, key;
  bool inSection = false;
  std::vector<std::string>* keys = nullptr;  // the current section's key list
  for (const TRawLine& l : SplitLines(data)) {
    if (SectionOf(l.Text, section)) {
      inSection = true;
      auto [it, added] = SectionKeys_.try_emplace(IndexKey(section, ""));
      if (added) Sections_.push_back(section);
      keys = &it->second;
      continue;
    }
    if (!inSection || !KeyOf(l.Text, key)) continue;
    std::string value = Trim(l.Text.substr(l.Text.find('=') + 1));
    if (value.size() > kMaxIniValue) value.resize(kMaxIniValue);
    if (EntryIndex_.try_emplace(IndexKey(section, key), Entries_.size()).second) keys->push_back(key);
    Entries_.push_back({section, key, value});
  }
}

const TIniFile::TEntry* TIniFile::Find(const std::string& section, const std::string& key) const {
  auto it = EntryIndex_.find(IndexKey(section, key));
  return it == EntryIndex_.end() ? nullptr : &Entries_[it->second];
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  const TEntry* e = Find(section, key);
  return e ? e->Value : def;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t def) const {
  const TEntry* e = Find(section, key);
  return e ? ParseIntDef(e->Value, def) : def;
}

bool TIniFile::KeyExists(const std::string& section, const std::string& key) const {
  return Find(section, key) != nullptr;
}

bool TIniFile::SectionExists(const std::string& section) const {
  return SectionKeys_.count(IndexKey(section, "")) != 0;
}

std::vector<std::string> TIniFile::SectionKeys(const std::string& section) const {
  auto it = SectionKeys_.find(IndexKey(section, ""));
  return it == SectionKeys_.end() ? std::vector<std::string>() : it->second;
}

std::vector<std::string> TIniFile::Sections() const {
  return Sections_;
}

std::string IniReadString(const std::string& fileName, const std::string& section, const std::string& key,
                          const std::string& def) {
  return TIniFile(fileName).ReadString(section, key, def);
}

int32_t IniReadInteger(const std::string& fileName, const std::string& section, const std::string& key,
                       int32_t def) {
  return TIniFile(fileName).ReadInteger(section, key, def);
}

namespace {

// A section, key and value that come back unchanged from their own line: no
// line break anywhere (it would start lines of its own, with keys or sections
// nobody wrote), no "]" in a section name, no "=" in a key, and no key that
// reads as a section header or a comment.
bool WritableEntry(const std::string& section, const std::string& key, const std::string& value) {
  auto breaksLine = [](const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; };
  if (breaksLine(section) || breaksLine(key) || breaksLine(value)) return false;
  if (section.find(']') != std::string::npos || key.find('=') != std::string::npos) return false;
  // The readers trim keys, so the test has to look at the trimmed form: " ;x" would come back as a
  // comment.
  std::string k = Trim(key);
  return !k.empty() && k[0] != '[' && k[0] != ';';
}

}  // namespace

bool IniWriteString(const std::string& fileName, const std::string& section, const std::string& key,
                    const std::string& value) {
  if (fileName.empty() || section.empty() || !WritableEntry(section, key, value)) return false;
  std::string target = LocateFile(fileName);
  std::string data;
  // A file that exists but cannot be read must stop here; going on with empty data would replace
  // it with the new entry alone. A missing file goes on and is created.
  if (PathExists(target) && !ReadWholeFile(target, data)) return false;
  std::vector<TRawLine> lines = SplitLines(data);
  std::string eol = FileLineEnd(lines);
  size_t header, end;
  FindSection(lines, section, header, end);
  if (header == std::string::npos) {
    // Without this the new header would be glued to a last line that has no line end, as in
    // "x=1[COMM]".
    if (!lines.empty() && lines.back().End.empty()) lines.back().End = eol;
    lines.push_back({"[" + section + "]", eol});
    lines.push_back({key + "=" + value, eol});
    return ReplaceFile(target, JoinLines(lines));
  }
  // Changes the first matching line, the one ReadString would return. A key found only in a later
  // block of the same section is added to the first block instead, and reads then meet the new one
  // first.
  std::string k;
  for (size_t i = header + 1; i < end; ++i) {
    if (!KeyOf(lines[i].Text, k) || !SameAscii(k, key)) continue;
    std::string& t = lines[i].Text;
    // Keeps the blanks after the "=": setting 800 turns "Width = 640" into "Width = 800".
    // Everything after them is replaced, including a trailing ";" text.
    size_t v = t.find('=') + 1;
    while (v < t.size() && IsBlank(t[v])) ++v;
    t = t.substr(0, v) + value;
    return ReplaceFile(target, JoinLines(lines));
  }
  // New key after the section's last non-blank line.
  size_t at = end;
  while (at > header + 1 && Trim(lines[at - 1].Text).empty()) --at;
  // at never falls below header + 1, so lines[at - 1] is at worst the header. For "[A]", "x=1",
  // "", "[B]" the search goes from 3 back to 2, and the key lands before the blank line.
  if (lines[at - 1].End.empty()) lines[at - 1].End = eol;
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), TRawLine{key + "=" + value, eol});
  return ReplaceFile(target, JoinLines(lines));
}

bool IniDeleteKey(const std::string& fileName, const std::string& section, const std::string& key) {
  std::string target = LocateFile(fileName);
  std::string data;
  if (!PathExists(target)) return true;
  if (!ReadWholeFile(target, data)) return false;
  std::vector<TRawLine> lines = SplitLines(data);
  size_t header, end;
  FindSection(lines, section, header, end);
  if (header == std::string::npos) return true;
  std::string k;
  bool changed = false;
  // Runs from end - 1 down to header + 1, so an erase does not shift lines still to be visited.
  // Repeated lines of the key in this block all go.
  for (size_t i = end; i-- > header + 1;) {
    if (KeyOf(lines[i].Text, k) && SameAscii(k, key)) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  // The file is rewritten only when a line was removed.
  return !changed || ReplaceFile(target, JoinLines(lines));
}

bool IniEraseSection(const std::string& fileName, const std::string& section) {
  std::string target = LocateFile(fileName);
  std::string data;
  if (!PathExists(target)) return true;
  if (!ReadWholeFile(target, data)) return false;
  std::vector<TRawLine> lines = SplitLines(data);
  bool changed = false;
  // FindSection returns one block at a time, so the search starts again after each erase until no
  // header of that name is left. Comments and blank lines up to the next header go with the block.
  for (;;) {
    size_t header, end;
    FindSection(lines, section, header, end);
    if (header == std::string::npos) break;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    changed = true;
  }
  return !changed || ReplaceFile(target, JoinLines(lines));
}
