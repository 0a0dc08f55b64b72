// libKovRaportit.so through its C interface only, as the display and a third
// party see it: loaded with dlopen, started with the six values, ticked on a
// word memory of the smallest size.
#include "reports/raportit.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

using kovtest::TTempDir;

// Today's report name for a prefix.
std::string Today(const char* prefix) {
  // The date is local time, so the name matches a report named by the machine's own calendar day.
  // For the prefix HAL on 5 March 2024 it gives HAL20240305.TXT.
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d", &t);
  return std::string(prefix) + text + ".TXT";
}

// Each test loads the library and unloads it again. A failed load ends SetUp with Handle still
// null, and TearDown runs even then, hence its check.
class ReportLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol here, so a missing one fails the load and not some later
    // call. RTLD_LOCAL keeps the library's names out of later symbol lookups.
    Handle = ::dlopen(KOV_PROJECT_RAP, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(Handle, nullptr) << ::dlerror();
    Entry = reinterpret_cast<KovRapEntry>(::dlsym(Handle, KOV_RAP_ENTRY));
    ASSERT_NE(Entry, nullptr);
  }
  void TearDown() override {
    if (Handle) ::dlclose(Handle);
  }
  // The three start calls with the plant's values.
  void Start(const std::string& halFile, const std::string& rapDir, int32_t lang = 0, int32_t halKpl = 0) {
    // The table below holds bare pointers into this string, so it needs a name that lives until
    // the last start call returns.
    const std::string oletDir = Dir.Path();
    const KovRapValue values[KOV_RAP_VALUE_COUNT] = {
        {"OletDir", KOV_RAP_TEXT, oletDir.c_str(), 0}, {"HalFile", KOV_RAP_TEXT, halFile.c_str(), 0},
        {"RapDir", KOV_RAP_TEXT, rapDir.c_str(), 0},   {"PrtFile", KOV_RAP_TEXT, "NUL", 0},
        {"Kieli", KOV_RAP_INTEGER, "", lang},          {"HalKpl", KOV_RAP_INTEGER, "", halKpl}};
    // The start call takes the address of a pointer to the table, not the table itself.
    const KovRapValue* list = values;
    int32_t statusWord = KOV_RAP_LINK_STATUS_WORD;
    Entry(KOV_RAP_START, &list);
    Entry(KOV_RAP_STATUS_WORD, &statusWord);
    // Words is never resized, so this address and the one given on each tick stay the same.
    Entry(KOV_RAP_MEMORY, Words.data());
  }
  void Tick() { Entry(KOV_RAP_TICK, Words.data()); }

  TTempDir Dir;
  std::vector<uint16_t> Words = std::vector<uint16_t>(KOV_RAP_MIN_WORDS, 0);
  void* Handle = nullptr;
  KovRapEntry Entry = nullptr;
};

TEST_F(ReportLibrary, AlarmBitsGiveALinePerChangeAndTheNameFileNamesTheReport) {
  Dir.MakeDir("hal");
  Dir.Write("RAPORT.INI",
            "[Halytykset]\r\nBit1=110.2,Pumppu P1 vika\r\nbit2=2071.0,Yhteysvika\r\n"
            "Bit3=18432.0,beyond the smallest memory\r\nBit4=110.16,no such bit\r\nBit5=110,no bit\r\n");
  // The name file keeps its other lines; LastName goes into Names.
  Dir.Write("hal/RAPORT.INI",
            "; kept\r\n[Other]\r\nKey=1\r\n[Names]\r\nLastName=old.txt\r\n[After]\r\nX=2\r\n");
  Start(Dir.Path() + "hal/", "NUL");
  Tick();
  EXPECT_EQ(Dir.Read("hal/" + Today("HAL")), "") << "nothing changed yet";
  // 4 is 1 << 2, bit 2 of word 110, which Bit1 watches as 110.2. The second tick sees no change
  // and must add no line.
  Words[110] = 4;
  Tick();
  Tick();
  // Both words change before a single tick. The expected lines follow the Bit numbers, not the
  // order of these assignments.
  Words[2071] = 1;
  Words[110] = 0;
  Tick();
  const std::string report = Dir.Read("hal/" + Today("HAL"));
  std::vector<std::string> lines;
  // The stamp takes 10 + 1 + 8 + 2 = 21 characters. Only text ended by CR LF counts as a line.
  for (size_t a = 0, b; (b = report.find("\r\n", a)) != std::string::npos; a = b + 2)
    lines.push_back(report.substr(a + 21, b - a - 21));  // after "dd.mm.yyyy hh:mm:ss  "
  // \xC4 is Ä in Windows-1252: the report is written in single bytes, not UTF-8.
  EXPECT_EQ(lines, (std::vector<std::string>{"Pumppu P1 vika  P\xC4\xC4LLE", "Pumppu P1 vika  POIS",
                                             "Yhteysvika  P\xC4\xC4LLE"}));
  EXPECT_EQ(Dir.Read("hal/RAPORT.INI"),
            "; kept\r\n[Other]\r\nKey=1\r\n[Names]\r\nLastName=" + Today("HAL") + "\r\n[After]\r\nX=2\r\n");
}

TEST_F(ReportLibrary, LanguageAndAlarmCountAndAFileTarget) {
  Dir.Write("RAPORT.INI", "[Halytykset]\r\nBit1=100.0,Eka\r\nBit2=100.1,Toka\r\n");
  // HalFile a file name: the reports and the name file go to OletDir.
  Start(Dir.Path() + "HALYT.TXT", "NUL", 1, 1);
  // 3 sets bits 0 and 1, so both alarms are on. The memory was handed over as zeros, so the first
  // tick already reports a change.
  Words[100] = 3;
  Tick();
  const std::string report = Dir.Read(Today("HAL"));
  EXPECT_NE(report.find("Eka  ON\r\n"), std::string::npos);
  EXPECT_EQ(report.find("Toka"), std::string::npos) << "HalKpl 1 watches one alarm";
  // Here RAPORT.INI holds the settings and also receives the name, so adding [Names] must not
  // disturb [Halytykset].
  const std::string names = Dir.Read("RAPORT.INI");
  EXPECT_NE(names.find("[Halytykset]\r\nBit1=100.0,Eka\r\n"), std::string::npos) << "the settings stay";
  EXPECT_NE(names.find("[Names]\r\nLastName=" + Today("HAL") + "\r\n"), std::string::npos);
}

TEST_F(ReportLibrary, MeasurementsEveryIntervalMarkTheLinkFault) {
  Dir.MakeDir("mit");
  Dir.Write("RAPORT.INI", "[Mittaukset]\r\nInterval=1\r\nWord1=101,Pinta\r\nWord2=104,Toinen\r\n");
  Start("NUL", Dir.Path() + "mit/");
  Words[101] = 42;
  Words[104] = 7;
  Words[2071] = 1;
  const std::string file = Dir.File("mit/" + Today("MIT"));
  EXPECT_TRUE(kovtest::WaitUntil(
      [&] {
        // Nothing but this call drives the library, so the waiting itself has to tick until the
        // interval has passed.
        Tick();
        return !TTempDir::ReadAll(file).empty();
      },
      30000));
  EXPECT_NE(TTempDir::ReadAll(file).find("Pinta 42  Toinen 7  (yhteys poikki)\r\n"), std::string::npos);
}

TEST_F(ReportLibrary, NoSettingsOrNoTargetWritesNothing) {
  Start(Dir.Path(), "NUL");
  Words[110] = 0xFFFF;
  Tick();
  EXPECT_EQ(Dir.Read(Today("HAL")), "");
  EXPECT_EQ(Dir.Read("RAPORT.INI"), "");
  // Calls before the start values and with no address do nothing.
  Entry(KOV_RAP_TICK, nullptr);
  // Nothing is expected after these calls: the test passes if they return.
  Entry(42, Words.data());
}

}  // namespace
