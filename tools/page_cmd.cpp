// kovtool page dump|build|copy: page, component and deletion files as text
// and back, and a read-write copy at zoom 100.
//
//   kovtool page dump FILE          the file as text on stdout
//   kovtool page build TEXT OUT     the binary file from that text
//   kovtool page copy IN OUT        read at zoom 100 and write back
//   kovtool page shift-words FILE   the editor's word change (page_shift_cmd.cpp)
//
// The text form is described in README.md (section "pagetext").
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "page/drawcontext.h"
#include "page/graphobject.h"
#include "page/kovstream.h"
#include "page/pagefile.h"
#include "page/pagetext.h"
#include "page/symbols.h"
#include "tools/commands.h"

namespace {

constexpr size_t kMaxTextBytes = 8 * kMaxPageFileBytes;

int Usage(FILE* out = stderr) {
  std::fprintf(out,
               "usage: kovtool page dump FILE\n"
               "       kovtool page build TEXT OUT\n"
               "       kovtool page copy IN OUT\n"
               "       kovtool page shift-words FILE --from W1 --to W2 --by N [--box l,t,r,b] [--max-word M]\n");
  return out == stderr ? 2 : 0;
}

int Dump(const char* file) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(file, bytes, kMaxPageFileBytes)) {
    std::fprintf(stderr, "kovtool page dump: cannot read %s\n", file);
    return 1;
  }
  std::string text, error;
  if (!DumpPageText(bytes, text, error)) {
    std::fprintf(stderr, "kovtool page dump: %s: %s\n", file, error.c_str());
    return 1;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Build(const char* textFile, const char* out) {
  // Read as a regular file only, as the pages are: a FIFO under the name
  // must not block. The text of the largest page is a few times its bytes.
  std::vector<uint8_t> raw;
  if (!ReadFileBytes(textFile, raw, kMaxTextBytes)) {
    std::fprintf(stderr, "kovtool page build: cannot read %s\n", textFile);
    return 1;
  }
  const std::string text(raw.begin(), raw.end());
  std::vector<uint8_t> bytes;
  std::string error;
  if (!BuildPageText(text, bytes, error)) {
    std::fprintf(stderr, "kovtool page build: %s: %s\n", textFile, error.c_str());
    return 1;
  }
  if (!WriteFileBytes(out, bytes)) {
    std::fprintf(stderr, "kovtool page build: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

int Copy(const char* in, const char* out) {
  ReadPagesAsTheEditor();
  TKovList* list = nullptr;
  const TLoadResult r = LoadObjectFile(true, in, list);
  const char* why = r == TLoadResult::Missing       ? "no such file"
                    : r == TLoadResult::NotPageFile ? "not a page file"
                    : r == TLoadResult::BadCount    ? "negative object count in the header"
                                                    : nullptr;
  if (why != nullptr) {
    std::fprintf(stderr, "kovtool page copy: %s: %s\n", in, why);
    delete list;
    return 1;
  }
  const bool ok = SaveObjectFile(out, list);
  delete list;
  if (!ok) {
    std::fprintf(stderr, "kovtool page copy: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

}  // namespace

void ReadPagesAsTheEditor() {
  RegisterSymbolClasses();
  DrawContext.ZoomX = DrawContext.ZoomY = 100;
  DrawContext.OriginX = DrawContext.OriginY = 0;
  ModelEdit.EditorOpen = true;  // keep group names, as the editor does
}

int PageCommand(int argc, char** argv) {
  if (AsksForHelp(argc, argv))
    return Usage(stdout);
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0 && argc == 3) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "build") == 0) return Build(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "shift-words") == 0) return PageShiftWordsCommand(argc - 1, argv + 1);
  return Usage();
}
