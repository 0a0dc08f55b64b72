// Shared helpers of the foundation tests: a temporary directory, files with
// exact bytes, a recorder for message boxes and unique section names.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/messages.h"
#include "foundation/settings.h"
#include "foundation/wordmem.h"

namespace kovtest {

// A fresh directory under the system's temporary directory, removed at the end.
class TTempDir {
 public:
  TTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kovfound.XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    Path_ = mkdtemp(buf.data()) ? std::string(buf.data()) + "/" : std::string();
  }
  ~TTempDir() {
    std::error_code ec;
    if (!Path_.empty()) std::filesystem::remove_all(Path_, ec);
  }
  const std::string& Path() const { return Path_; }  // ends with "/"

  std::string Write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(Path_ + name).parent_path());
    std::ofstream f(Path_ + name, std::ios::binary);
    f << bytes;
    return Path_ + name;
  }
  std::string Read(const std::string& name) const { return ReadAll(Path_ + name); }
  static std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  std::string MakeDir(const std::string& name) const {
    std::filesystem::create_directories(Path_ + name);
    return Path_ + name + (name.empty() || name.back() == '/' ? "" : "/");
  }

 private:
  std::string Path_;
};

// Records every message box and answers with a scripted answer.
class TMessageRecorder {
 public:
  explicit TMessageRecorder(TMsgAnswer answer = TMsgAnswer::Ok) {
    SetMessageHandler([this, answer](const TMessageRequest& r) {
      Shown.push_back(r);
      return answer;
    });
  }
  ~TMessageRecorder() { SetMessageHandler(nullptr); }
  std::vector<TMessageRequest> Shown;
};

// A section name no other test or run uses.
inline std::string UniqueShmName(const char* what) {
  static std::atomic<int> counter{0};
  return std::string("KovTest_") + what + "_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
}

// Every test starts from the settings before LoadSettings and no word memory.
class TFoundationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    FreeWordMemory();
    ShmName = UniqueShmName("t");
  }
  void TearDown() override {
    FreeWordMemory();
    ResetSettings();
  }
  TTempDir Dir;
};

}  // namespace kovtest
