// The ARCNET link on the software controller: the four adapters against the
// register model (the parallel-port lines decoded into it, the USB frames
// against its byte stream), a display's TArcThread polling and writing a
// simulated PLC, the block transfers byte for byte, the edge cases that
// guard the word memory, and the faults (no token, duplicate id, a USB
// device going away, no adapter at all). No real port is touched.
#include "links/arcnet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "foundation/wordmem.h"
#include "links/arcsim.h"
#include "links/arcthread.h"
#include "tests/links/linktest_util.h"

namespace {

using namespace linktest;

constexpr uint8_t kDisplayId = 0xF8;
constexpr uint8_t kPlcId = 0xEF;
constexpr int kWaitMs = 30000;
const TArcTiming kFast{0, 0, 500};

enum class TKind { Direct, Dev, Lpt, Usb };
const char* KindName(TKind k) {
  switch (k) {
    case TKind::Direct:
      return "Direct";
    case TKind::Dev:
      return "Dev";
    case TKind::Lpt:
      return "Lpt";
    case TKind::Usb:
      return "Usb";
  }
  return "?";
}

// A segment with the display's node and a simulated PLC.
struct TRig {
  TArcSegment Segment;
  TArcController* Display = nullptr;
  std::unique_ptr<TSimArcPlc> Plc;
  // A plain pointer into the model the adapter owns: null until Adapter has built this kind, and
  // dead once that adapter, or the thread holding it, is destroyed.
  TArcLptModel* Lpt = nullptr;
  TArcUsbModel* Usb = nullptr;

  TRig() {
    Display = Segment.AddNode();
    Plc = std::make_unique<TSimArcPlc>(Segment, kPlcId, kDisplayId);
  }
  // Builds the adapter of one kind on the shared Display node and runs Create before handing it
  // over. The outcome is not checked here: the adapter comes back even when it refused to start,
  // and the caller reads Ready and Refusal. A second adapter from the same rig uses the same
  // controller again.
  std::unique_ptr<TArcnet> Adapter(TKind kind, TArcTiming timing = kFast) {
    std::unique_ptr<TArcnet> a;
    switch (kind) {
      case TKind::Direct:
        a = std::make_unique<TArcnet>(std::make_unique<TArcControllerIo>(Display), kDisplayId, kPlcId,
                                      timing);
        break;
      case TKind::Dev:
        a = std::make_unique<TArcnetDev>(std::make_unique<TArcControllerIo>(Display), kDisplayId, kPlcId,
                                         timing);
        break;
      case TKind::Lpt: {
        auto lpt = std::make_unique<TArcLptModel>(Display);
        Lpt = lpt.get();
        a = std::make_unique<TArcnetLpt>(std::move(lpt), kDisplayId, kPlcId, timing);
        break;
      }
      case TKind::Usb: {
        auto usb = std::make_unique<TArcUsbModel>(Display, kDisplayId);
        Usb = usb.get();
        a = std::make_unique<TArcnetUsb>(std::move(usb), kDisplayId, kPlcId, timing);
        break;
      }
    }
    a->Create();
    return a;
  }
};

void SetPollList(const std::vector<uint32_t>& entries) {
  ReplacePollList(std::make_unique<TUpdList>(entries));
}

// Starts a PLC for each test and takes everything down in a fixed order. Only the TEST_P test may
// call GetParam; the TEST_F tests on this class and its children have no parameter and name the
// adapter kind themselves.
class TArcLink : public ::testing::TestWithParam<TKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Memory.Ok());
    ASSERT_TRUE(Rig.Plc->Start());
  }
  void TearDown() override {
    // The thread goes first, since it still polls the PLC and reads the poll list that the next
    // steps take away. It is null when a test ended before StartThread.
    if (Thread) Thread->Stop();
    Thread.reset();
    Rig.Plc->Stop();
    ReplacePollList(nullptr);
    // PollsAndWrites lowers this global to 16384; without the reset a later test would send words
    // from 16384 up by the other command.
    FlashWord = 65536;
  }
  // Ready is checked while the adapter is still here, because the thread takes it over by move.
  // The second constructor argument is true here and false in the ArcBudget test, where a separate
  // thread counts the budget down.
  void StartThread(TKind kind) {
    auto adapter = Rig.Adapter(kind);
    ASSERT_TRUE(adapter->Ready) << adapter->Refusal;
    Thread = std::make_unique<TArcThread>(std::move(adapter), true);
    Thread->Start();
  }
  TWordMemory Memory;
  TRig Rig;
  std::unique_ptr<TArcThread> Thread;
};

// Every adapter polls the PLC's words and writes the operator's value, below
// and at or above FlashWord.
TEST_P(TArcLink, PollsAndWrites) {
  // With the border at 16384, word 101 lies below it and word 17000 above, so one run covers both
  // ways of addressing. Word 101 goes as address 0x7000 + 2 * 101 = 0x70CA with command 0x09;
  // words from the border up use command 0x71.
  FlashWord = 16384;
  for (int k = 0; k < 5; ++k) Rig.Plc->SetWord(101 + k, static_cast<uint16_t>(1000 + k));
  Rig.Plc->SetWord(17000, 0xBEEF);
  // The second argument counts bytes: 10 bytes from word 101 are words 101 to 105, so 105 is the
  // last word of that reply and 106 must stay 0.
  SetPollList({MakeUpdEntry(101, 10), MakeUpdEntry(17000, 2)});
  StartThread(GetParam());
  EXPECT_TRUE(WaitUntil([] { return GetWord(105) == 1004 && GetWord(17000) == 0xBEEF; }, kWaitMs));
  EXPECT_EQ(GetWord(101), 1000);
  EXPECT_EQ(GetWord(106), 0) << "a word the replies did not carry";
  EXPECT_EQ(GetWord(kFailCountWord), 0);

  const uint16_t value = 4321;
  ASSERT_TRUE(Thread->HandOverWrite(&value, 111, 2, 5000));
  EXPECT_TRUE(WaitUntil([&] { return Rig.Plc->Word(111) == 4321; }, kWaitMs));
  const uint16_t high = 0x1234;
  ASSERT_TRUE(Thread->HandOverWrite(&high, 17001, 2, 5000));
  EXPECT_TRUE(WaitUntil([&] { return Rig.Plc->Word(17001) == 0x1234; }, kWaitMs));
  EXPECT_EQ(Rig.Display->UnknownCommands.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Adapters, TArcLink,
                         ::testing::Values(TKind::Direct, TKind::Dev, TKind::Lpt, TKind::Usb),
                         [](const ::testing::TestParamInfo<TKind>& p) {
                           return std::string(KindName(p.param));
                         });

// --- block transfers ------------------------------------------------------------

class TArcBlocks : public TArcLink {
 protected:
  // Runs one transfer to its end (TransferActive clears).
  void Run(const std::function<void()>& arm) {
    TransferAbort.store(false);
    TransferProgress.store(0);
    // The callback sets length, target and direction before TransferStart is raised, so the link
    // thread finds the whole job described when it sees the start.
    arm();
    Thread->TransferStart.store(true);
    TransferActive.store(true);
    EXPECT_TRUE(WaitUntil([] { return !TransferActive.load(); }, 120000));
    Thread->BlockRead.store(false);
    Thread->BlockWrite.store(false);
    Thread->ProgramWrite.store(false);
  }
  void TearDown() override {
    // The base class stops the thread first; only then may the global buffer pointer go, since it
    // is the thread that moves bytes through it. The buffers are vectors of the test body and no
    // longer exist at this point.
    TArcLink::TearDown();
    TransferBuffer = nullptr;
    TransferBufferBytes = 0;
    HexPrgLen = HexPrgAdr = 0;
  }
};

TEST_F(TArcBlocks, DataWordsSaveAndRestore) {
  StartThread(TKind::Direct);
  const int32_t words = 1000;
  // The largest value is 999 * 7 + 3 = 6996, below 65536, so the cast cuts nothing and the loop
  // below can compare with the plain formula.
  for (int k = 0; k < words; ++k) Rig.Plc->SetWord(k, static_cast<uint16_t>(k * 7 + 3));
  std::vector<uint8_t> buffer(2 * (MaxWord + 1), 0);
  TransferBuffer = buffer.data();
  TransferBufferBytes = static_cast<int32_t>(buffer.size());
  Run([&] {
    Thread->TransferWords.store(words - 1);  // a last step of 39 words
    Thread->BlockRead.store(true);
  });
  EXPECT_EQ(TransferProgress.load(), 100);
  // The buffer holds each word low byte first: word 100 is 703 = 0x02BF, so buffer[200] is 0xBF
  // and buffer[201] is 0x02.
  for (int k = 0; k < words - 1; ++k) ASSERT_EQ(buffer[2 * k] | (buffer[2 * k + 1] << 8), k * 7 + 3) << k;
  // Word 999 holds 6996 = 0x1B54 in the PLC, so its low byte 0x54 would show here if the read went
  // one word too far.
  EXPECT_EQ(buffer[2 * (words - 1)], 0) << "past the transfer";

  std::vector<uint8_t> restore(1000);
  for (size_t k = 0; k < restore.size(); ++k) restore[k] = static_cast<uint8_t>(k * 13 + 1);
  TransferBuffer = restore.data();
  TransferBufferBytes = static_cast<int32_t>(restore.size());
  Run([&] {
    Thread->TransferWords.store(500);
    Thread->BlockWrite.store(true);
  });
  EXPECT_TRUE(WaitUntil([&] { return Rig.Plc->Word(499) == (restore[998] | (restore[999] << 8)); }, kWaitMs));
  for (int k = 0; k < 500; ++k) ASSERT_EQ(Rig.Plc->Word(k), restore[2 * k] | (restore[2 * k + 1] << 8)) << k;
  EXPECT_EQ(Rig.Plc->Word(500), 500 * 7 + 3) << "past the restore";
}

TEST_F(TArcBlocks, ProgramImagesAndHexProgram) {
  StartThread(TKind::Direct);
  std::vector<uint8_t> image(2 * kArcProgramWords);
  // k * 31 alone repeats every 256 bytes; mixing in k >> 8 gives neighbouring 256-byte pages
  // different patterns, so a block stored one page off is noticed.
  for (size_t k = 0; k < image.size(); ++k) image[k] = static_cast<uint8_t>((k * 31) ^ (k >> 8));
  TransferBuffer = image.data();
  TransferBufferBytes = static_cast<int32_t>(image.size());
  // Targets 0 and 1 are the program images of the two PLCs; target 2, used further down, is the
  // hex program with its own address and length.
  for (int32_t plc = 0; plc < 2; ++plc) {
    Run([&] {
      Thread->ProgramLength.store(100);  // a short program: the whole image goes all the same
      Thread->TransferTarget.store(plc);
      Thread->ProgramWrite.store(true);
    });
    // The last packet is acknowledged once it is in the PLC's buffer; the PLC
    // takes it a moment later.
    EXPECT_TRUE(WaitUntil([&] { return Rig.Plc->Program(plc) == image; }, kWaitMs)) << "PLC " << plc + 1;
    EXPECT_EQ(TransferProgress.load(), 100);
  }

  HexPrgAdr = 0x2000;
  HexPrgLen = 1000;  // not a multiple of the 64-byte step
  Rig.Plc->HexPrgAdr = HexPrgAdr;
  std::vector<uint8_t> hex(HexPrgLen);
  for (size_t k = 0; k < hex.size(); ++k) hex[k] = static_cast<uint8_t>(k * 5 + 9);
  TransferBuffer = hex.data();
  TransferBufferBytes = static_cast<int32_t>(hex.size());
  Run([&] {
    Thread->ProgramLength.store(HexPrgLen);
    Thread->TransferTarget.store(2);
    Thread->ProgramWrite.store(true);
  });
  EXPECT_TRUE(WaitUntil(
      [&] {
        const auto a = Rig.Plc->HexArea();
        return std::equal(hex.begin(), hex.end(), a.begin());
      },
      kWaitMs));
  const auto area = Rig.Plc->HexArea();

  EXPECT_EQ(area[hex.size()], 0xFF) << "nothing past HexPrgLen";
  EXPECT_EQ(TransferProgress.load(), 100);
}

// During a block read a reply for another word, or of another length, is
// ignored without counting: the step is asked again and the buffer gets
// only what was asked for.
TEST_F(TArcBlocks, BlockReadIgnoresRepliesForOtherWords) {
  for (int k = 0; k < 200; ++k) Rig.Plc->SetWord(k, static_cast<uint16_t>(0x5000 + k));
  // Six replies are spoilt, then the hook lets everything through. fetch_sub returns the old
  // count: at 6, 4 and 2 the address moves on by 2, which is one word, and at 5, 3 and 1 two bytes
  // are taken off Length.
  std::atomic<int> odd{6};
  Rig.Plc->ReplyHook = [&](TArcMessage& m) {
    if (odd.load() <= 0) return true;
    // Alternately the next word and one byte short.
    if (odd.fetch_sub(1) % 2 == 0)
      m.SetHeader(static_cast<uint16_t>(m.Address() + 2), m.Command());
    else
      m.Length -= 2;
    return true;
  };
  StartThread(TKind::Direct);
  std::vector<uint8_t> buffer(2 * (MaxWord + 1), 0);
  TransferBuffer = buffer.data();
  TransferBufferBytes = static_cast<int32_t>(buffer.size());
  Run([&] {
    Thread->TransferWords.store(200);
    Thread->BlockRead.store(true);
  });
  // Zero proves that all six spoilt replies were really made, so the correct buffer checked below
  // was reached in spite of them.
  EXPECT_EQ(odd.load(), 0);
  for (int k = 0; k < 200; ++k) ASSERT_EQ(buffer[2 * k] | (buffer[2 * k + 1] << 8), 0x5000 + k) << k;
  EXPECT_EQ(GetWord(kFailCountWord), 0) << "ignored replies are not failures";
}

// The flash command list goes only when its fixed bytes are in place.
TEST_F(TArcBlocks, FlashCommandList) {
  StartThread(TKind::Direct);
  Rig.Plc->SetWord(100, 0x2000);
  const std::vector<uint8_t> good = {0x17, 0x55, 0xE5, 0xAA, 0x17, 0xAA, 0xBA, 0x55, 0x17, 0x55,
                                     0xE5, 0x80, 0x17, 0x55, 0xE5, 0xAA, 0x17, 0xAA, 0xBA, 0x55,
                                     0x20, 0x00, 0x90, 0x30, 0x20, 0x00, 0xD0, 0x30};
  std::vector<uint8_t> bad = good;
  // Byte 6 is one of the fixed bytes, 0xBA in a valid list. The changed list is handed over first,
  // so if it were sent it would come out as lists[0].
  bad[6] = 0xBB;
  ASSERT_TRUE(Thread->HandOverWrite(bad.data(), kArcFlashListAddr, static_cast<uint16_t>(bad.size()), 5000));
  ASSERT_TRUE(
      Thread->HandOverWrite(good.data(), kArcFlashListAddr, static_cast<uint16_t>(good.size()), 5000));
  ASSERT_TRUE(WaitUntil([&] { return !Rig.Plc->FlashLists().empty(); }, kWaitMs));
  // An ordinary write handed over after both lists serves as the end mark: once word 120 holds 77
  // the two earlier writes are dealt with, and the number of lists can no longer grow.
  const uint16_t marker = 77;
  ASSERT_TRUE(Thread->HandOverWrite(&marker, 120, 2, 5000));
  ASSERT_TRUE(WaitUntil([&] { return Rig.Plc->Word(120) == 77; }, kWaitMs));
  const auto lists = Rig.Plc->FlashLists();
  ASSERT_EQ(lists.size(), 1u) << "the changed list is not sent";
  EXPECT_EQ(lists[0], good);
  EXPECT_EQ(Rig.Plc->Word(100) & 0x2000, 0) << "the erase is reported done";
}

TEST(ArcFlashList, EraseListOfLogFlash) {
  // LogFlash1 = 0x29000: page bytes 0x17 (unlock) and 0x20 (sectors).
  uint8_t list[kArcFlashListBytes];
  ArcFlashEraseList(0x29000, list);
  const std::vector<uint8_t> want = {0x17, 0x55, 0xE5, 0xAA, 0x17, 0xAA, 0xBA, 0x55, 0x17, 0x55,
                                     0xE5, 0x80, 0x17, 0x55, 0xE5, 0xAA, 0x17, 0xAA, 0xBA, 0x55,
                                     0x20, 0x00, 0x90, 0x30, 0x20, 0x00, 0xD0, 0x30};
  EXPECT_EQ(std::vector<uint8_t>(list, list + kArcFlashListBytes), want);
  EXPECT_TRUE(ArcFlashListValid(list, kArcFlashListBytes));
  for (int32_t f : {0x09000, 0x4F000, 0x7F000}) {
    ArcFlashEraseList(f, list);
    EXPECT_TRUE(ArcFlashListValid(list, kArcFlashListBytes)) << std::hex << f << ": any page bytes pass";
  }
}

TEST(ArcFlashList, FixedBytes) {
  const std::vector<uint8_t> good = {0x17, 0x55, 0xE5, 0xAA, 0x17, 0xAA, 0xBA, 0x55, 0x17, 0x55,
                                     0xE5, 0x80, 0x17, 0x55, 0xE5, 0xAA, 0x17, 0xAA, 0xBA, 0x55,
                                     0x20, 0x00, 0x90, 0x30, 0x20, 0x00, 0xD0, 0x30};
  EXPECT_TRUE(ArcFlashListValid(good.data(), 28));
  for (int at : {1, 2, 3, 5, 6, 7, 9, 10}) {
    auto changed = good;
    changed[at] ^= 0x01;
    EXPECT_FALSE(ArcFlashListValid(changed.data(), 28)) << "byte " << at;
  }
  for (int at : {0, 4, 8, 11, 12, 20}) {
    auto changed = good;
    changed[at] = 0x33;
    EXPECT_TRUE(ArcFlashListValid(changed.data(), 28)) << "page or data byte " << at;
  }
  // Zero-padded to 56 bytes, so the longer lengths below can be checked without reading past the
  // vector. Of those tried, 12 and 52 pass; 8 is too short to hold the fixed bytes up to index 10,
  // 13 and 30 cut a four-byte group, and 56 is refused although it is a multiple of four.
  std::vector<uint8_t> longer(56, 0);
  std::copy(good.begin(), good.end(), longer.begin());
  for (int len : {8, 13, 30, 56}) EXPECT_FALSE(ArcFlashListValid(longer.data(), len)) << len;
  for (int len : {12, 52}) EXPECT_TRUE(ArcFlashListValid(longer.data(), len)) << len;
}

TEST(ArcAddress, DataWordsAndFlashWords) {
  struct TCase {
    int32_t Word;
    bool Ok;
    uint16_t Address;
    uint8_t Command;
  };
  // The border lies above every word in the table, so the valid ones take the 0x09 form, address
  // 0x7000 + 2 * word. 0x47FF gives 0xFFFE, the last even address that fits 16 bits; 0x4800 would
  // give 0x10000 and is refused.
  FlashWord = 0x10000;
  const TCase cases[] = {{0x1000, true, 0x9000, 0x09},
                         {0, true, 0x7000, 0x09},
                         {0x47FF, true, 0xFFFE, 0x09},
                         {0x4800, false, 0, 0}};
  for (const auto& c : cases) {
    uint16_t a = 0;
    uint8_t cmd = 0;
    EXPECT_EQ(ArcDataWordAddress(c.Word, a, cmd), c.Ok) << c.Word;
    if (c.Ok) {
      EXPECT_EQ(a, c.Address) << c.Word;
      EXPECT_EQ(cmd, c.Command) << c.Word;
    }
  }
  // Now word 0x4000 sits exactly on the border and counts as a flash word: command 0x71, and the
  // address equals the word number instead of 0x7000 + 2 * word.
  FlashWord = 0x4000;
  uint16_t a = 0;
  uint8_t cmd = 0;
  EXPECT_TRUE(ArcDataWordAddress(0x4000, a, cmd));
  EXPECT_EQ(a, 0x4000);
  EXPECT_EQ(cmd, 0x71);
  FlashWord = 65536;
}

// --- replies that must not reach the word memory --------------------------------

struct TReplyCase {
  const char* Name;
  std::function<bool(TArcMessage&)> Change;
};

class TArcBadReply : public TArcLink {};

TEST_F(TArcBadReply, RejectedRepliesCountAndWriteNothing) {
  const TReplyCase cases[] = {
      {"word past MaxWord (0x09)",
       [](TArcMessage& m) {
         m.SetHeader(static_cast<uint16_t>(0x7000 + 2 * (MaxWord + 1)), 0x09);
         return true;
       }},
      {"data end past MaxWord (0x71)",
       [](TArcMessage& m) {
         // The poll asks for 10 bytes, five words. Starting at MaxWord - 1 only the first two
         // would fit, and not even those may be stored, which is why both words are checked for 0
         // further down.
         m.SetHeader(static_cast<uint16_t>(MaxWord - 1), 0x71);
         return true;
       }},
      {"unknown command",
       [](TArcMessage& m) {
         m.SetHeader(m.Address(), 0x10);
         return true;
       }},
      {"header only",
       [](TArcMessage& m) {
         m.Length = 3;
         return true;
       }},
      {"no reply", [](TArcMessage&) { return false; }},
  };
  Rig.Plc->SetWord(101, 555);
  SetPollList({MakeUpdEntry(101, 10)});
  std::atomic<int> which{-1};
  Rig.Plc->ReplyHook = [&](TArcMessage& m) {
    const int k = which.load();
    return k < 0 ? true : cases[k].Change(m);
  };
  StartThread(TKind::Direct);
  ASSERT_TRUE(WaitUntil([] { return GetWord(101) == 555; }, kWaitMs));
  for (int k = 0; k < static_cast<int>(std::size(cases)); ++k) {
    which.store(k);
    EXPECT_TRUE(WaitUntil([] { return GetWord(LinkStatusWord) & kLinkFaultBit; }, kWaitMs)) << cases[k].Name;
    // From here on only changed replies come: none may write a word.
    SetWord(101, 0);
    SetWord(MaxWord, 0);
    SetWord(MaxWord - 1, 0);
    // Waiting for two further failures after the words were zeroed makes sure that at least one
    // complete poll ran against the changed reply from start to end.
    const uint16_t failed = GetWord(kFailCountWord);
    EXPECT_TRUE(WaitUntil([&] { return GetWord(kFailCountWord) >= failed + 2; }, kWaitMs)) << cases[k].Name;
    EXPECT_EQ(GetWord(101), 0) << cases[k].Name;
    EXPECT_EQ(GetWord(MaxWord), 0) << cases[k].Name;
    EXPECT_EQ(GetWord(MaxWord - 1), 0) << cases[k].Name;
    which.store(-1);
    EXPECT_TRUE(
        WaitUntil([] { return !(GetWord(LinkStatusWord) & kLinkFaultBit) && GetWord(101) == 555; }, kWaitMs))
        << cases[k].Name << ": a good reply clears the fault";
  }
}

// Packets the display's controller holds that Receive must not take.
TEST(ArcReceive, OtherNodeAndShortCount) {
  TRig rig;
  ASSERT_TRUE(rig.Plc->Start());
  for (TKind kind : {TKind::Direct, TKind::Lpt}) {
    auto adapter = rig.Adapter(kind);
    ASSERT_TRUE(adapter->Ready) << KindName(kind);
    // Three header bytes with command 0x09 and five data bytes. A short ARCNET packet carries 256
    // minus its length as the count, so these 8 bytes go with count 248.
    const uint8_t bytes[8] = {0x02, 0x70, 0x09, 1, 2, 3, 4, 5};
    // The display's own id and destination 0, the broadcast, are taken; node 0x33 is not. With the
    // right destination the counts 2 and 0 are still refused: 2 would stand for 254 bytes, and 0
    // gives no short length.
    struct {
      uint8_t Destination;
      uint8_t Count;
      bool Taken;
    } cases[] = {{0x33, 248, false},
                 {kDisplayId, 248, true},
                 {0, 248, true},
                 {kDisplayId, 2, false},
                 {kDisplayId, 0, false}};
    for (const auto& c : cases) {
      rig.Display->InjectPacket(kPlcId, c.Destination, c.Count, bytes, 8);
      ASSERT_TRUE(adapter->Received());
      TArcMessage m;
      EXPECT_EQ(adapter->Receive(m), c.Taken)
          << KindName(kind) << " dest " << int(c.Destination) << " count " << int(c.Count);
      if (c.Taken) {
        EXPECT_EQ(m.Length, 8);
        EXPECT_EQ(0, std::memcmp(m.Bytes, bytes, 8));
      }
      // Receive has to free the receiver for a refused packet as well; otherwise one packet for
      // another node would hold up reception, and the next case with it.
      EXPECT_FALSE(adapter->Received()) << "reception is enabled again";
    }
  }
  rig.Plc->Stop();
}

// --- USB framing ------------------------------------------------------------------

TEST(ArcUsb, FrameEscapesAndCrc) {
  TArcMessage m;
  // 0x01, 0x02 and 0x03 have a meaning in the framing and travel as 0x01 followed by the byte with
  // its top bit set, so 0x02 becomes 0x01 0x82. 0x04 and 0x80 go as they are.
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x80};
  std::memcpy(m.Bytes, bytes, sizeof bytes);
  m.Length = 5;
  uint8_t frame[600];
  const int32_t len = TArcnetUsb::BuildFrame(m, 0x10, 0x20, frame);
  const std::vector<uint8_t> got(frame, frame + len);
  ASSERT_GE(len, 13);
  EXPECT_EQ(got[0], 0x02);
  EXPECT_EQ(got.back(), 0x03);
  const std::vector<uint8_t> head = {0x02, 0x10, 0x20, 0x05, 0x01, 0x81, 0x01, 0x82, 0x01, 0x83, 0x04, 0x80};
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 12), head);
  TArcMessage back;
  EXPECT_TRUE(TArcnetUsb::ParseFrame(frame, len, 0x10, 0x20, back));
  EXPECT_EQ(back.Length, 5);
  EXPECT_EQ(0, std::memcmp(back.Bytes, bytes, 5));
  EXPECT_FALSE(TArcnetUsb::ParseFrame(frame, len, 0x11, 0x20, back)) << "another source";
  EXPECT_FALSE(TArcnetUsb::ParseFrame(frame, len, 0x10, 0x21, back)) << "another destination";
  // Index 10 is the unescaped data byte 0x04, which becomes 0x14. Start, end, length and escapes
  // stay intact, so only the CRC can give the change away.
  frame[10] ^= 0x10;
  EXPECT_FALSE(TArcnetUsb::ParseFrame(frame, len, 0x10, 0x20, back)) << "CRC";
  // A body of more than 250 bytes is refused.
  TArcMessage big;
  // The body holds five bytes besides the message, so 246 makes 251 and is refused, while 245
  // further down makes exactly 250 and passes. 0x44 needs no escape.
  big.Length = 246;
  std::memset(big.Bytes, 0x44, 246);
  const int32_t bigLen = TArcnetUsb::BuildFrame(big, 0x10, 0x20, frame);
  EXPECT_FALSE(TArcnetUsb::ParseFrame(frame, bigLen, 0x10, 0x20, back));
  big.Length = 245;
  const int32_t okLen = TArcnetUsb::BuildFrame(big, 0x10, 0x20, frame);
  EXPECT_TRUE(TArcnetUsb::ParseFrame(frame, okLen, 0x10, 0x20, back));
}

// A reply frame that comes in pieces is put together over at most 21 reads.
TEST(ArcUsb, FrameEndWithinTwentyOneReads) {
  TArcMessage reply;
  reply.SetHeader(0x70CA, 0x09);
  reply.Bytes[3] = 0x34;
  reply.Bytes[4] = 0x12;
  reply.Length = 5;
  uint8_t frame[600];
  const int32_t len = TArcnetUsb::BuildFrame(reply, kPlcId, kDisplayId, frame);
  ASSERT_LE(len, 25);
  for (int pieces : {21, 22}) {
    auto usb = std::make_unique<TArcUsbModel>();
    TArcUsbModel* stream = usb.get();
    TArcnetUsb adapter(std::move(usb), kDisplayId, kPlcId, kFast);
    adapter.Create();
    ASSERT_TRUE(adapter.Ready);
    // The first read brings all but the end, the next ones nothing, and the
    // end comes with read number `pieces`.
    stream->Feed({0x06});
    stream->Feed(std::vector<uint8_t>(frame, frame + len - 1));
    // For 21 pieces, read 1 brings the head, 19 reads are empty and the end byte comes with read
    // 21, just in time. For 22 there are 20 empty reads and the end byte is one read late.
    for (int k = 0; k < pieces - 2; ++k) stream->Feed({});
    stream->Feed({frame[len - 1]});
    // The 0x06 lies in front of the reply in the stream, so Confirmed has to take it before
    // Received and Receive look for the frame.
    ASSERT_TRUE(adapter.Confirmed()) << "the adapter's 0x06";
    ASSERT_TRUE(adapter.Received());
    TArcMessage got;
    EXPECT_EQ(adapter.Receive(got), pieces <= 21) << pieces;
    if (pieces <= 21) {
      EXPECT_EQ(got.Address(), 0x70CA);
    }
  }
}

// --- faults -------------------------------------------------------------------------

TEST_F(TArcLink, TokenLostRaisesTheFaultAndTheParallelPortRestarts) {
  Rig.Plc->SetWord(101, 99);
  SetPollList({MakeUpdEntry(101, 2)});
  StartThread(TKind::Lpt);
  ASSERT_TRUE(WaitUntil([] { return GetWord(101) == 99; }, kWaitMs));
  const int32_t starts = Rig.Lpt->ByteModeAsked.load();
  EXPECT_NE(GetWord(kArcDiagWord) & 0x1000, 0) << "DIAGSTAT token bit in word 9901";
  // The token goes before the PLC's word changes, so the value 100 cannot slip through and the
  // check for 99 below holds.
  Rig.Segment.TokenLost.store(true);
  Rig.Plc->SetWord(101, 100);
  EXPECT_TRUE(WaitUntil([] { return GetWord(LinkStatusWord) & kLinkFaultBit; }, 60000));
  EXPECT_EQ(GetWord(101), 99);
  EXPECT_GT(Rig.Lpt->ByteModeAsked.load(), starts) << "the controller was started again";
  Rig.Segment.TokenLost.store(false);
  EXPECT_TRUE(
      WaitUntil([] { return GetWord(101) == 100 && !(GetWord(LinkStatusWord) & kLinkFaultBit); }, 60000));
}

// A display's thread leaves the budget to the refresh tick: while the tick
// counts, a poll without reply fails when the budget is spent; without
// ticks the wait still ends (the stall bound), so the link goes on.
TEST(ArcBudget, TickCountsAndAStalledTimerCannotHoldTheLink) {
  TWordMemory memory;
  ASSERT_TRUE(memory.Ok());
  TRig rig;
  ASSERT_TRUE(rig.Plc->Start());
  // The PLC never answers, so each poll can end only when the budget or the stall bound runs out.
  rig.Plc->ReplyHook = [](TArcMessage&) { return false; };
  SetPollList({MakeUpdEntry(101, 2)});
  ArcnetBudget.store(0);
  EXPECT_EQ((ArcnetBudgetTick(), ArcnetBudget.load()), 0) << "never below 0";
  TArcThread thread(rig.Adapter(TKind::Direct), false);
  std::atomic<bool> ticking{true}, stop{false};
  std::thread tick([&] {
    // The loop is bounded so that this helper ends by itself even if stop is never set. Clearing
    // ticking keeps it running without counting, which imitates a stalled timer.
    for (int k = 0; k < 100000 && !stop.load(); ++k) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kArcTickMs));
      if (ticking.load()) ArcnetBudgetTick();
    }
  });
  thread.Start();
  EXPECT_TRUE(WaitUntil([] { return GetWord(kFailCountWord) >= 2; }, kWaitMs));
  ticking.store(false);
  const uint16_t failed = GetWord(kFailCountWord);
  EXPECT_TRUE(WaitUntil([&] { return GetWord(kFailCountWord) >= failed + 2; }, kWaitMs));
  thread.Stop();
  stop.store(true);
  // The join must come before ticking and stop go out of scope, as the helper reads both; a
  // std::thread still joinable at its destruction would end the program.
  tick.join();
  rig.Plc->Stop();
  ReplacePollList(nullptr);
}

TEST(ArcStart, DuplicateIdAndNodeIdReadBack) {
  TWordMemory memory;
  TRig rig;
  ASSERT_TRUE(rig.Plc->Start());
  rig.Display->ForceDuplicate.store(true);
  for (TKind kind : {TKind::Direct, TKind::Dev, TKind::Lpt}) {
    auto a = rig.Adapter(kind);
    EXPECT_FALSE(a->Ready) << KindName(kind);
    EXPECT_NE(a->Refusal.find("duplicate"), std::string::npos) << a->Refusal;
  }
  rig.Display->ForceDuplicate.store(false);
  // A second PLC node with the display's id makes the id a duplicate too.
  TSimArcPlc twin(rig.Segment, kDisplayId, kPlcId);
  ASSERT_TRUE(twin.Start());
  auto a = rig.Adapter(TKind::Dev);
  EXPECT_FALSE(a->Ready);
  twin.Stop();
  rig.Plc->Stop();
}

TEST_F(TArcLink, UsbDeviceGoesAwayAndComesBack) {
  Rig.Plc->SetWord(101, 7);
  SetPollList({MakeUpdEntry(101, 2)});
  StartThread(TKind::Usb);
  ASSERT_TRUE(WaitUntil([] { return GetWord(101) == 7; }, kWaitMs));
  const int32_t opens = Rig.Usb->Opens.load();
  Rig.Usb->Unplugged.store(true);
  Rig.Plc->SetWord(101, 8);
  EXPECT_TRUE(WaitUntil([] { return GetWord(LinkStatusWord) & kLinkFaultBit; }, 60000));
  EXPECT_EQ(GetWord(101), 7);
  // Failure 32 closes and opens the device again: plugged back, it polls.
  Rig.Usb->Unplugged.store(false);
  // Setting the count to 30 leaves two failures until the reopening at 32, which saves waiting for
  // it to climb there.
  SetWord(kFailCountWord, 30);
  EXPECT_TRUE(WaitUntil([&] { return Rig.Usb->Opens.load() > opens; }, 60000));
  EXPECT_TRUE(
      WaitUntil([] { return GetWord(101) == 8 && !(GetWord(LinkStatusWord) & kLinkFaultBit); }, 60000));
}

// Without an adapter the thread runs, drops writes and every poll fails.
TEST(ArcStart, NoAdapterThreadRunsAndFails) {
  TWordMemory memory;
  ASSERT_TRUE(memory.Ok());
  // Each row fails for its own reason: no port, a port that is no adapter base, 0x301 which is not
  // a multiple of 8, and two acceptable ports whose device files do not exist. 888 is 0x378, the
  // usual base of a parallel port. The Refusal must contain Why.
  struct {
    bool Usb;
    int32_t Port;
    const char* Device;
    const char* Why;
  } cases[] = {{false, 0, "", "no adapter configured"},
               {false, 0x20, "", "not an adapter's I/O base"},
               {false, 0x301, "", "8-port boundary"},
               {false, 0x300, "/nonexistent/kovtest-port", "/nonexistent/kovtest-port"},
               {false, 888, "/nonexistent/kovtest-parport", "/nonexistent/kovtest-parport"}};
  for (const auto& c : cases) {
    auto adapter = CreateArcnetAdapter(c.Usb, c.Port, c.Device, kDisplayId, kPlcId);
    EXPECT_FALSE(adapter->Ready) << c.Port;
    EXPECT_NE(adapter->Refusal.find(c.Why), std::string::npos) << adapter->Refusal;
  }
  SetPollList({MakeUpdEntry(101, 2)});
  TArcThread thread(CreateArcnetAdapter(false, 0, "", kDisplayId, kPlcId), true);
  thread.Start();
  const uint16_t v = 5;
  ASSERT_TRUE(thread.HandOverWrite(&v, 101, 2, 5000));
  EXPECT_TRUE(thread.RequestTaken.WaitFor(kWaitMs)) << "the write is taken (and dropped)";
  EXPECT_TRUE(WaitUntil([] { return GetWord(LinkStatusWord) & kLinkFaultBit; }, 60000));
  thread.Stop();
  ReplacePollList(nullptr);
}

// The driver path reads and writes the registers at base + register of its
// device file: a regular file shows where the bytes went.
TEST(ArcStart, DevicePathOffsets) {
  TTempDir dir;
  const std::string path = dir.Write("port", std::string(0x400, '\0'));
  {
    // The inner block ends the adapter's life before the file is read again, because the node id 0
    // is written at close.
    TArcnetDev dev(std::make_unique<TDevPortIo>(path, 0x300), kDisplayId, kPlcId, kFast);
    dev.Create();
    EXPECT_TRUE(dev.Ready) << dev.Refusal;  // the file reads the node id back
    const std::string bytes = dir.Read("port");
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x307]), kDisplayId);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x301]), 0x1E) << "the last command";
    EXPECT_EQ(static_cast<uint8_t>(bytes[0x306]), 0x24);
  }
  const std::string bytes = dir.Read("port");
  EXPECT_EQ(static_cast<uint8_t>(bytes[0x307]), 0) << "node id 0 at close";
  EXPECT_EQ(static_cast<uint8_t>(bytes[0x306]), 0x05);
  EXPECT_EQ(bytes.find_first_not_of('\0', 0x308), std::string::npos) << "nothing past the 8 registers";
  EXPECT_GE(bytes.find_first_not_of('\0'), 0x300u) << "nothing below the base";
}

}  // namespace
