// Device definitions: the address text table, "Popup.ini" read and written
// (one line changed, a broken line kept), the "#" section cut, the dialog's
// place at the screen's edges.
#include <gtest/gtest.h>

#include "editor/devicedef.h"
#include "tests/support/support.h"

namespace {

struct TKeyCase {
  const char* Name;
  uint16_t Word, Mask;
  const char* Key;
};
void PrintTo(const TKeyCase& c, std::ostream* os) { *os << c.Name; }
class DeviceKey : public ::testing::TestWithParam<TKeyCase> {};
// The text is the word, a dot and the mask in short form. A single bit is its number as a hex
// digit: 8 is bit 3, 0x8000 is bit 15, "F". No bits give N and all bits Y. Other masks are "#" and
// a decimal number: 384 (two bits) as it is, but 65280 (eight bits) as the bits left out, 65535 -
// 65280 = 255.
TEST_P(DeviceKey, IsTheAddressText) {
  EXPECT_EQ(DeviceAddressText(GetParam().Word, GetParam().Mask), GetParam().Key);
}
INSTANTIATE_TEST_SUITE_P(Cases, DeviceKey,
                         ::testing::Values(TKeyCase{"OneBit", 1234, 8, "1234.3"},
                                           TKeyCase{"TopBit", 110, 0x8000, "110.F"},
                                           TKeyCase{"NoBit", 1234, 0, "1234.N"},
                                           TKeyCase{"AllBits", 1234, 65535, "1234.Y"},
                                           TKeyCase{"SeveralBits", 1234, 384, "1234.#384"},
                                           TKeyCase{"EightBitsShowTheOthers", 1234, 65280, "1234.#255"}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(DeviceDefinition, ReadStoreAndTheOtherLinesStay) {
  kovtest::TTempDir dir;
  const std::string ini = dir.Write("Popup.ini",
                                    "; laitteet\r\n[ITEMS]\r\n110.0=Tuloventtiili V1, V1muistio, Venttiilit, 0003\r\n"
                                    "broken line without a key\r\n110.1=Pumppu P2\r\n");
  TPopVakiot p, last;
  ReadDeviceDefinition(ini, "110.0", p, last);
  EXPECT_TRUE(p.Found);
  EXPECT_EQ(FieldsOf(p), (TDeviceFields{"Tuloventtiili V1", "V1muistio", "Venttiilit", "0003"}));
  EXPECT_EQ(last.Key, "110.0");
  ReadDeviceDefinition(ini, "110.1", p, last);
  // Fields the line does not give come back empty, and the spaces after the commas are not part of
  // the fields.
  EXPECT_EQ(FieldsOf(p), (TDeviceFields{"Pumppu P2", "", "", ""}));
  ReadDeviceDefinition(ini, "110.2", p, last);
  EXPECT_FALSE(p.Found);
  EXPECT_EQ(last.Key, "110.1");  // the previous item with a definition

  // Unchanged fields: nothing written.
  const std::string before = dir.Read("Popup.ini");
  // The key is not an argument: it comes from p, so the read of 110.2 above has to come first,
  // even though it found nothing.
  ASSERT_TRUE(StoreDeviceDefinition(ini, FieldsOf(p), p, last));
  EXPECT_EQ(dir.Read("Popup.ini"), before);
  ASSERT_TRUE(StoreDeviceDefinition(ini, {"P1 kuittaus", "P1", "Pumput", "0004"}, p, last));
  // A new key is added at the end; the comment, the broken line and the other items stay byte for
  // byte. p and last then describe the stored item without another read.
  EXPECT_EQ(dir.Read("Popup.ini"), before + "110.2=P1 kuittaus, P1, Pumput, 0004\r\n");
  EXPECT_TRUE(p.Found);
  EXPECT_EQ(last.Key, "110.2");
  TPopVakiot again, lastAgain;
  ReadDeviceDefinition(ini, "110.2", again, lastAgain);
  EXPECT_EQ(FieldsOf(again), FieldsOf(p));
}

TEST(DeviceDefinition, InfoSectionByTag) {
  const std::string text = "Yleistä\r\n#0003 Venttiili V1\r\nhuolto 2 v\r\n#0004 Pumppu\r\nlaakerit\r\n";
  // A section starts after its "#" and runs to the next "#" or the end of the text. With an empty
  // or unknown tag the whole text is returned.
  EXPECT_EQ(InfoSection(text, "0003"), "0003 Venttiili V1\r\nhuolto 2 v\r\n");
  EXPECT_EQ(InfoSection(text, "0004"), "0004 Pumppu\r\nlaakerit\r\n");
  EXPECT_EQ(InfoSection(text, ""), text);
  EXPECT_EQ(InfoSection(text, "0009"), text);
  EXPECT_EQ(InfoSection("#AbC x#", "abc"), "AbC x");  // letters regardless of case
  EXPECT_EQ(TagPosition(text, "0004"), text.find("#0004"));
}

// The place is the sum of both points plus 4 across and 40 down: 100 + 100 + 4 = 204, 100 + 100 +
// 40 = 240. Near the right or bottom edge the dialog's own size is taken off, 2004 - 300 = 1704
// and 1140 - 200 = 940. Negative results become 0, as with 100 - 500 + 4 = -396.
TEST(DeviceDefinition, DialogPlaceAtTheScreensEdges) {
  struct {
    int x, y, left, top;
  } rows[] = {{100, 100, 204, 240}, {1900, 100, 2004 - 300, 240}, {100, 1000, 204, 1140 - 200}, {-500, -500, 0, 0}};
  for (auto r : rows) {
    const TDialogPlace p = DeviceDialogPlace(100, 100, r.x, r.y, 300, 200, 1920, 1080);
    EXPECT_EQ(p.Left, r.left) << r.x;
    EXPECT_EQ(p.Top, r.top) << r.y;
  }
}

}  // namespace
