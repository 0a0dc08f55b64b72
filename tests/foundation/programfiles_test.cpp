// The Windows names of the report library and the programs on Linux.
#include "foundation/programfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/support.h"

namespace {

using kovtest::TTempDir;

// Creates small files in temporary folders and checks which one a Windows library or program name
// is resolved to. The tables list the files present and the file expected, with an empty text
// where nothing may be found.
void MakeExecutable(const TTempDir& dir, const std::string& name, bool executable = true) {
  dir.Write(name, "#!/bin/sh\nexit 0\n");
  ::chmod(dir.File(name).c_str(), executable ? 0755 : 0644);
}

TEST(ReportLibraryFile, FindsTheSharedObjectThatStandsForTheName) {
  struct TCase {
    const char* Name;
    std::vector<std::string> PlantFiles;  // in the plant folder
    std::vector<std::string> BinFiles;    // beside the program
    const char* RapDll;
    std::string Expected;  // "plant/x", "bin/x" or ""
  };
  // The stem is tried as X.so and then libX.so, in the plant folder before the program's folder,
  // ignoring case. A name already ending in .so is looked for only where it points, so my.so
  // beside the program is not found. A bare .DLL has no stem and must not match a file called .so.
  const TCase cases[] = {
      {"X.DLL loads X.so", {"Rap.so"}, {}, "Rap.DLL", "plant/Rap.so"},
      {"lower-case .dll", {"Rap.so"}, {}, "rap.dll", "plant/Rap.so"},
      {"libX.so beside X", {"libRap.so"}, {}, "RAP.DLL", "plant/libRap.so"},
      {"X.so before libX.so", {"Rap.so", "libRap.so"}, {}, "Rap.DLL", "plant/Rap.so"},
      {"beside the program", {}, {"libKovRaportit.so"}, "KovRaportit.DLL", "bin/libKovRaportit.so"},
      {"plant before program", {"libRap.so"}, {"libRap.so"}, "Rap.DLL", "plant/libRap.so"},
      {".so as given", {"my.so"}, {"my.so"}, "my.so", "plant/my.so"},
      {".so missing", {}, {"my.so"}, "my.so", ""},
      {"the .DLL itself is no library", {"Rap.DLL"}, {}, "Rap.DLL", ""},
      {"neither .DLL nor .so", {"Rap.exe"}, {}, "Rap.exe", ""},
      {"only an extension", {".so"}, {}, ".DLL", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // New folders for each case keep files of an earlier row from satisfying a later one.
    TTempDir plant, bin;
    for (const std::string& f : c.PlantFiles) plant.Write(f, "x");
    for (const std::string& f : c.BinFiles) bin.Write(f, "x");
    std::string expected = c.Expected;
    // The prefix is swapped for the real folder, whose path is known only at run time; 6 and 4 are
    // the prefix lengths.
    if (expected.rfind("plant/", 0) == 0) expected = plant.File(expected.substr(6));
    if (expected.rfind("bin/", 0) == 0) expected = bin.File(expected.substr(4));
    EXPECT_EQ(ReportLibraryFile(plant.File(c.RapDll), bin.Path()), expected);
  }
}

// A name match is not enough, the entry must also be a file.
TEST(ReportLibraryFile, AFolderUnderTheNameIsNoLibrary) {
  TTempDir plant, bin;
  plant.MakeDir("Rap.so");
  EXPECT_EQ(ReportLibraryFile(plant.File("Rap.DLL"), bin.Path()), "");
}

TEST(ProgramFileFor, TheExeWhenExecutableElseTheNameWithoutIt) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, bool>> Files;  // name, executable
    const char* Program;
    const char* Expected;  // file name in the folder, "" none
  };
  // The execute permission decides: a MODEM.EXE without it is passed over for an executable MODEM.
  // Only names ending in .EXE are resolved, so modem.sh gives nothing although it could be run.
  const TCase cases[] = {
      {"the .EXE itself", {{"MODEM.EXE", true}}, "MODEM.EXE", "MODEM.EXE"},
      {"without .EXE", {{"modem", true}}, "MODEM.EXE", "modem"},
      {"a .EXE that is not executable", {{"MODEM.EXE", false}, {"MODEM", true}}, "MODEM.EXE", "MODEM"},
      {"nothing executable", {{"MODEM.EXE", false}, {"MODEM", false}}, "MODEM.EXE", ""},
      {"missing", {}, "MODEM.EXE", ""},
      {"not a .EXE name", {{"modem.sh", true}}, "modem.sh", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempDir dir;
    for (const auto& [f, x] : c.Files) MakeExecutable(dir, f, x);
    const std::string expected = *c.Expected ? dir.File(c.Expected) : "";
    EXPECT_EQ(ProgramFileFor(dir.File(c.Program)), expected);
  }
}

}  // namespace
