// Shared helpers of the foundation tests: a recorder for message boxes and
// the fixture that starts every test from clean settings (the temporary
// directory and unique section names come from the shared test support).
#pragma once

#include <gtest/gtest.h>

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
#include "tests/support/support.h"

namespace kovtest {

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
