// The link engine driven step by step: accounting, the poll index, the
// hand-over and RequestWrite, the mailboxes and block transfers against
// kovtool plc-sim over a socat pseudo-terminal pair, and the PLC file
// service.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/updlist.h"
#include "links/linkcontrol.h"
#include "links/requestwrite.h"
#include "links/serialthread.h"
#include "tests/links/linktest_util.h"

namespace {

using namespace linktest;

// Shared body of the PrintTo overloads below. gtest looks PrintTo up by the parameter's type, so
// each case struct needs its own overload; without one a failing case would print as raw bytes.
template <class T>
void PrintCase(const T& c, std::ostream* os) {
  *os << c.Name;
}
// Name generator for INSTANTIATE_TEST_SUITE_P. gtest accepts only letters, digits and underscores
// here and wants each name once per suite, which limits what a Name in the tables may hold.
struct TCaseName {
  template <class T>
  std::string operator()(const ::testing::TestParamInfo<T>& p) const {
    return p.param.Name;
  }
};
const TCaseName CaseName;

// A point-to-point link whose steps the test drives itself; it records the
// header of every request it sends.
class TTestLink : public TComThread {
 public:
  using TComThread::TComThread;
  using TKovThread::NextPollEntry;
  using TKovThread::OwnWriteAddr;
  using TKovThread::OwnWriteData;
  using TKovThread::OwnWriteLen;
  using TKovThread::OwnWritePending;
  using TKovwayThread::StorePolledWords;

  // The fields come straight from the payload of a request. Length counts the two address bytes
  // and the count byte besides the data, so a write of 128 bytes has Length 131.
  struct TSent {
    uint8_t Length;
    uint16_t Address;
    uint8_t Count;
  };
  std::vector<TSent> Sent;

  // Records before sending, so a link without a port leaves the same trace as a connected one. The
  // address travels high byte first, unlike the data words, which go low byte first.
  void SendFrame() override {
    Sent.push_back({Payload[2], static_cast<uint16_t>((Payload[3] << 8) | Payload[4]), Payload[5]});
    TComThread::SendFrame();
  }
  // One write exchange, request and acknowledgement. False means there was nothing to send; true
  // says only that a step was made, and a failed exchange shows in kFailCountWord instead.
  bool WriteStep() {
    if (!TakeWriteRequest()) return false;
    CheckWriteAck();
    return true;
  }
  // The read counterpart of WriteStep, with the same meaning of the result. A test that must act
  // while a read is out calls StartPollRead and CheckPollReply separately.
  bool ReadStep() {
    if (!StartPollRead()) return false;
    CheckPollReply();
    return true;
  }
};

// The empty port name gives a link with no device. Tests that use it look at the engine's state
// and at Sent and do not wait for a reply.
std::unique_ptr<TTestLink> PortlessLink() {
  return std::make_unique<TTestLink>("", TPortSettings{}, 0xF8, 0xEF);
}

// The engine keeps its state in globals, so whatever one test sets would reach the next one in the
// same process. A new global that a test changes has to be reset here as well.
void ResetLinkGlobals() {
  TransferActive = false;
  TransferAbort = false;
  TransferProgress = 0;
  TransferBuffer = nullptr;
  TransferBufferBytes = 0;
  // Tests point this at a link they own, which is gone by the time the next test runs.
  LinkThread = nullptr;
  SerialLink = BusProtocol = ArcnetLink = NetClient = NetServer = ReverseLink = false;
  RegistersChanged = false;
  Vakiot = TVakiot();
  FreeUpdateLists();
}

class LinkTest : public ::testing::Test {
 protected:
  // The reset runs on both sides: before, against state left by tests outside this fixture, and
  // after, so that no pointer to a test's own buffer or link stays behind.
  void SetUp() override { ResetLinkGlobals(); }
  void TearDown() override { ResetLinkGlobals(); }
  // A member is built before SetUp and destroyed after TearDown, so both resets run while the word
  // memory exists.
  TWordMemory Memory;
};

// --- Accounting ---------------------------------------------------------------

struct TAccountCase {
  const char* Name;
  // Failure count put in place before the first CountFailure, which lets a case begin near the
  // upper limit.
  uint16_t Start;
  int Failures;
  bool SuccessAfter;
  uint16_t Count;
  bool Fault;
};
void PrintTo(const TAccountCase& c, std::ostream* os) {
  PrintCase(c, os);
}

// The fault bit changes between six and seven failures. The count stops at 999: starting from 990,
// twenty failures give 999 and not 1010. In the last row a single failure sets the bit, because it
// follows the stored count and not the failures of this run.
const TAccountCase kAccounting[] = {
    {"SixFailuresLeaveTheFaultBitClear", 0, 6, false, 6, false},
    {"TheSeventhSetsIt", 0, 7, false, 7, true},
    {"OneSuccessClearsBoth", 0, 7, true, 0, false},
    {"CountStopsAt999", 990, 20, false, 999, true},
    {"At999AFailureKeeps999", 999, 1, false, 999, true},
};

class Accounting : public LinkTest, public ::testing::WithParamInterface<TAccountCase> {};

TEST_P(Accounting, WordsFollowTheExchanges) {
  const TAccountCase& c = GetParam();
  SetWord(kFailCountWord, c.Start);
  SetWord(LinkStatusWord, 0x8000);  // other bits of the word stay
  for (int k = 0; k < c.Failures; ++k) CountFailure();
  if (c.SuccessAfter) CountSuccess();
  EXPECT_EQ(GetWord(kFailCountWord), c.Count);
  EXPECT_EQ((GetWord(LinkStatusWord) & kLinkFaultBit) != 0, c.Fault);
  // Counting may touch only its own bit of the status word, so the foreign bit set above has to
  // survive both failures and a success.
  EXPECT_EQ(GetWord(LinkStatusWord) & 0x8000, 0x8000);
}

INSTANTIATE_TEST_SUITE_P(Words, Accounting, ::testing::ValuesIn(kAccounting), CaseName);

// --- Port names ---------------------------------------------------------------

struct TPortName {
  const char* Name;
  const char* Setting;
  // Expected path; empty means that the setting stands for no device.
  const char* Device;
};
void PrintTo(const TPortName& c, std::ostream* os) {
  PrintCase(c, os);
}

// COMn becomes /dev/ttyS(n-1), so COM12 gives ttyS11. Letter case, a trailing colon and the
// Windows device prefix make no difference. COM0 and COMX hold no valid port number and come back
// unchanged, like a path.
const TPortName kPortNames[] = {
    {"Com1", "COM1", "/dev/ttyS0"},
    {"LowerCaseWithColon", "com2:", "/dev/ttyS1"},
    {"Com12", "COM12", "/dev/ttyS11"},
    {"NulIsNoDevice", "Nul", ""},
    {"EmptyIsNoDevice", "", ""},
    {"DevicePath", "/dev/ttyUSB0", "/dev/ttyUSB0"},
    {"RelativePath", ".link/kov", ".link/kov"},
    {"ComZeroIsAName", "COM0", "COM0"},
    {"ComWithLetters", "COMX", "COMX"},
    {"WindowsDeviceNamespace", "\\\\.\\COM10", "/dev/ttyS9"},
    {"WindowsDeviceNamespaceLowerCase", "\\\\.\\com3", "/dev/ttyS2"},
    {"WindowsNulDevice", "\\\\.\\NUL", ""},
};

class PortNames : public ::testing::TestWithParam<TPortName> {};

TEST_P(PortNames, MapToDevices) {
  EXPECT_EQ(SerialDevicePath(GetParam().Setting), GetParam().Device);
}

INSTANTIATE_TEST_SUITE_P(Names, PortNames, ::testing::ValuesIn(kPortNames), CaseName);

// --- Poll index ---------------------------------------------------------------

TEST_F(LinkTest, PollIndexStartsAtEntryOneAndWrapsOnTheNthPoll) {
  auto link = PortlessLink();
  // The index moves on before the entry is read, so from 0 the polls visit entries 1, 2, 0. Entry
  // 0 therefore comes last in each round, and reading it sets the wrap bit.
  ReplacePollList(
      std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(10, 2), MakeUpdEntry(20, 4), MakeUpdEntry(30, 6)}));
  const uint16_t expectWord[] = {20, 30, 10, 20, 30, 10};
  const bool expectWrap[] = {false, false, true, false, false, true};
  for (int k = 0; k < 6; ++k) {
    // Cleared before each poll, so that a set bit seen afterwards was set by this poll.
    ClearWordBits(kStatusWord, kPollWrapBit);
    ASSERT_TRUE(link->NextPollEntry());
    EXPECT_EQ(link->PollAddr, expectWord[k]) << "poll " << k + 1;
    // The list is built with lengths of one fifth of the address (10 and 2, 20 and 4, 30 and 6),
    // so one table checks both.
    EXPECT_EQ(link->PollLen, expectWord[k] / 5) << "poll " << k + 1;
    EXPECT_EQ((GetWord(kStatusWord) & kPollWrapBit) != 0, expectWrap[k]) << "poll " << k + 1;
  }
}

TEST_F(LinkTest, OneEntryListWrapsOnEveryPoll) {
  auto link = PortlessLink();
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(100, 2)}));
  // With one entry, each step runs past the end and returns to entry 0, so each poll counts as a
  // full round.
  for (int k = 0; k < 3; ++k) {
    ClearWordBits(kStatusWord, kPollWrapBit);
    ASSERT_TRUE(link->NextPollEntry());
    EXPECT_EQ(link->PollAddr, 100);
    EXPECT_TRUE(GetWord(kStatusWord) & kPollWrapBit);
  }
}

TEST_F(LinkTest, ShorterListSwappedInWrapsTheIndex) {
  auto link = PortlessLink();
  ReplacePollList(
      std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(1, 2), MakeUpdEntry(2, 2), MakeUpdEntry(3, 2)}));
  ASSERT_TRUE(link->NextPollEntry());
  ASSERT_TRUE(link->NextPollEntry());  // index 2
  // The index keeps its value when the list is replaced. Index 2 moves past the end of the
  // one-entry list and has to fall back to 0 instead of reading beyond it.
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(7, 2)}));
  ASSERT_TRUE(link->NextPollEntry());
  EXPECT_EQ(link->PollAddr, 7);
  // With no list there is nothing to poll, and the caller learns it from the false result.
  ReplacePollList(nullptr);
  EXPECT_FALSE(link->NextPollEntry());
}

// --- Hand-over and RequestWrite -----------------------------------------------

struct TWriteCase {
  const char* Name;
  int32_t Word;
  int32_t Bytes;
  bool Pause;      // the link has PauseRequest
  bool BlockRead;  // the link is in a block read
  bool Link;       // a serial link runs
  // Whether the write waits in the link afterwards. SentWord and SentBytes are compared only when
  // this is true; the zeros in the other rows are fillers.
  bool Sent;
  int32_t SentWord;
  int32_t SentBytes;
  bool Stored;   // word Word holds the first value afterwards
  bool Changed;  // RegistersChanged
};
void PrintTo(const TWriteCase& c, std::ostream* os) {
  PrintCase(c, os);
}

// Poll list: 300..304 (10 bytes); "SET.UPD": 500..501 (4 bytes) and
// 700..711 (24 bytes, the remote mailbox).
const TWriteCase kWrites[] = {
    {"InsideAPollEntry", 302, 2, false, false, true, true, 302, 2, true, false},
    {"AtThePollEntryStart", 300, 10, false, false, true, true, 300, 10, true, false},
    {"InsideTheWriteList", 501, 2, false, false, true, true, 501, 2, true, false},
    {"OnlyTheFirstWordIsTested", 304, 20, false, false, true, true, 304, 20, true, false},
    {"OutsideEveryList", 305, 2, false, false, true, false, 0, 0, true, true},
    {"TooLongForOneFrame", 300, 246, false, false, true, false, 0, 0, true, true},
    {"LongestFrame", 300, 245, false, false, true, true, 300, 245, true, false},
    {"PastTheWordMemory", 18431, 2, false, false, true, false, 0, 0, false, false},
    {"WhilePaused", 302, 2, true, false, true, false, 0, 0, true, false},
    {"DuringABlockRead", 302, 2, false, true, true, false, 0, 0, true, false},
    {"NoLink", 302, 2, false, false, false, false, 0, 0, true, true},
    {"PageWordWithoutLinkIsNotAChange", 2056, 2, false, false, false, false, 0, 0, true, false},
    {"RemoteRangeGoesThroughTheMailbox", 603, 2, false, false, true, true, 700, 6, false, false},
};

class RequestWrites : public LinkTest, public ::testing::WithParamInterface<TWriteCase> {};

// A write is sent when its first word lies in the poll list or the write list and it has at most
// 245 bytes. It may run past the end of the entry: 20 bytes from word 304 reach word 313. A write
// that is in no list, too long or without a link is stored and sets RegistersChanged; during a
// pause or block read it is stored without that mark.
TEST_P(RequestWrites, SentStoredAndMarkedAsTheRulesSay) {
  const TWriteCase& c = GetParam();
  auto link = PortlessLink();
  LinkThread = link.get();
  SerialLink = c.Link;
  Vakiot.RemWord = 700;
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(300, 10)}));
  WriteList = std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(500, 4), MakeUpdEntry(700, 24)});
  // For the remote list the second argument is the last word of the range, not a byte count:
  // 600..609. The entry at the same position in RemoteBaseList gives the word on the other side
  // that 600 stands for.
  RemoteList = std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(600, 609)});
  RemoteBaseList = std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(5000, 0)});
  // Needed for the mailbox case: while this is false, word 603 is treated as an ordinary local
  // word.
  RemoteListsLoaded = true;
  link->PauseRequest = c.Pause;
  link->BlockRead = c.BlockRead;

  std::vector<uint8_t> data(static_cast<size_t>(c.Bytes));
  // The bytes are 0x40, 0x41 and so on, which makes the first stored word 0x4140, low byte first.
  // The Stored check below compares with that value.
  for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(0x40 + k);
  RequestWrite(data.data(), c.Word, c.Bytes, true);

  EXPECT_EQ(link->WritePending.load(), c.Sent);
  if (c.Sent) {
    EXPECT_EQ(link->WriteAddr, c.SentWord);
    EXPECT_EQ(link->WriteLen, c.SentBytes);
    // The event stays clear while the write waits; the link sets it when it takes or discards the
    // request.
    EXPECT_FALSE(link->RequestTaken.IsSet());
  }
  EXPECT_EQ(GetWord(c.Word) == 0x4140, c.Stored);
  EXPECT_EQ(RegistersChanged, c.Changed);
  // The link is destroyed when this function returns, before TearDown runs, so the global must let
  // go of it here.
  LinkThread = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Rules, RequestWrites, ::testing::ValuesIn(kWrites), CaseName);

// The mailbox begins at Vakiot.RemWord: target word, byte count, then the data. Word 603 is the
// fourth word of range 600..609, so the target is 5000 + 3 = 5003.
TEST_F(LinkTest, RemoteMailboxHoldsAddressCountAndBytes) {
  auto link = PortlessLink();
  LinkThread = link.get();
  SerialLink = true;
  Vakiot.RemWord = 700;
  WriteList = std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(700, 24)});
  RemoteList = std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(600, 609)});
  RemoteBaseList = std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(5000, 0)});
  RemoteListsLoaded = true;
  const uint8_t data[] = {0x34, 0x12, 0x78};
  RequestWrite(data, 603, 3, true);
  EXPECT_EQ(GetWord(700), 5003);
  EXPECT_EQ(GetWord(701), 3);
  EXPECT_EQ(GetWord(702), 0x1234);
  // Three bytes fill word 702 and the low half of 703. The high half carries no data and is not
  // checked.
  EXPECT_EQ(GetWord(703) & 0xFF, 0x78);
  EXPECT_EQ(GetWord(603), 0);  // the local word itself is not written
  ASSERT_TRUE(link->WritePending);
  EXPECT_EQ(link->WriteAddr, 700);
  // Four bytes of address and count plus three bytes of data. The whole mailbox goes out as one
  // write.
  EXPECT_EQ(link->WriteLen, 7);
  EXPECT_EQ(link->WriteData[0], 5003 & 0xFF);
  EXPECT_EQ(link->WriteData[4], 0x34);

  // Busy mailbox (word 701 not yet cleared by the other side): dropped.
  link->WritePending = false;
  // The pending flag was cleared just before, so only the count still standing in word 701 can
  // hold this write back. Word 700 keeps the first target, which shows that the waiting request
  // was not overwritten.
  RequestWrite(data, 604, 2, true);
  EXPECT_FALSE(link->WritePending);
  EXPECT_EQ(GetWord(700), 5003);
  LinkThread = nullptr;
}

// "REMOTE.UPR" that stopped at a bad line was not loaded: a write into its
// ranges is an ordinary write of that word.
TEST_F(LinkTest, RemoteRangesOfAListThatStoppedAtABadLineAreNotRedirected) {
  auto link = PortlessLink();
  LinkThread = link.get();
  SerialLink = true;
  Vakiot.RemWord = 700;
  // 20 bytes from word 600 cover 600..609, so the ordinary write of word 603 finds its word in the
  // poll list and is sent.
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(600, 20)}));
  RemoteList = std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(600, 609)});
  RemoteBaseList = std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(5000, 0)});
  RemoteListsLoaded = false;
  const uint8_t data[] = {0x34, 0x12};
  RequestWrite(data, 603, 2, true);
  EXPECT_EQ(GetWord(603), 0x1234);
  EXPECT_EQ(GetWord(700), 0);
  ASSERT_TRUE(link->WritePending);
  EXPECT_EQ(link->WriteAddr, 603);
  LinkThread = nullptr;
}

// The link has room for one waiting write. HandOverWrite reports false for a second one and leaves
// the address and data of the first as they were.
TEST_F(LinkTest, SecondWriteWhileTheFirstWaitsIsLost) {
  auto link = PortlessLink();
  const uint8_t a[] = {1, 0};
  const uint8_t b[] = {2, 0};
  ASSERT_TRUE(link->HandOverWrite(a, 300, 2, 0));
  EXPECT_FALSE(link->HandOverWrite(b, 301, 2, 20));
  EXPECT_EQ(link->WriteAddr, 300);
  EXPECT_EQ(link->WriteData[0], 1);
}

TEST_F(LinkTest, PauseRequestDiscardsThePendingWriteUnsent) {
  auto link = PortlessLink();
  const uint8_t a[] = {1, 0};
  ASSERT_TRUE(link->HandOverWrite(a, 300, 2, 0));
  link->PauseRequest = true;
  // The first take after the request drops the waiting write and moves the link to Paused. It
  // still sets RequestTaken, since a caller waiting for the write would otherwise not be released.
  EXPECT_FALSE(link->TakeWriteRequest());
  EXPECT_FALSE(link->WritePending);
  EXPECT_TRUE(link->Paused);
  EXPECT_TRUE(link->RequestTaken.IsSet());
  EXPECT_TRUE(link->Sent.empty());
  // While paused, a new write is still taken and sent.
  ASSERT_TRUE(link->HandOverWrite(a, 300, 2, 0));
  EXPECT_TRUE(link->TakeWriteRequest());
  ASSERT_EQ(link->Sent.size(), 1u);
  EXPECT_EQ(link->Sent[0].Address, 300);
  // And no poll list entry is read.
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(10, 2)}));
  EXPECT_FALSE(link->StartPollRead());
  // The status word can be read even during a pause. The flag works once: StartPollRead clears it
  // as it sends the read.
  link->ReadStatusWord = true;
  EXPECT_TRUE(link->StartPollRead());
  EXPECT_EQ(link->Sent.back().Address, kStatusWord);
  EXPECT_FALSE(link->ReadStatusWord);
}

TEST_F(LinkTest, WriteThatPassesTheWordMemoryIsDiscardedAndReleasesTheWaiter) {
  auto link = PortlessLink();
  const uint8_t a[] = {1, 0};
  // Handing over does not check the range; the check comes when the link takes the request.
  ASSERT_TRUE(link->HandOverWrite(a, static_cast<uint16_t>(MaxWord), 2, 0));
  // MaxWord + 1 < 2 / 2 + MaxWord is false: a write to the last word goes.
  EXPECT_TRUE(link->TakeWriteRequest());
  // The 125 words end at word 424, well inside the word memory. What rules this write out is its
  // length: 250 bytes is more than the 245 that the RequestWrites table gives as the longest
  // frame.
  std::vector<uint8_t> big(250, 0);
  ASSERT_TRUE(link->HandOverWrite(big.data(), 300, 250, 0));
  EXPECT_FALSE(link->TakeWriteRequest());
  EXPECT_FALSE(link->WritePending);
  EXPECT_TRUE(link->RequestTaken.IsSet());
}

// The link copies between frame and TransferBuffer in steps of up to 128 bytes. A step that does
// not fit in TransferBufferBytes ends the transfer before a frame is sent, so neither direction
// goes past the buffer.
TEST_F(LinkTest, BlockStepOutsideTheTransferBufferEndsTheTransferUnsent) {
  auto link = PortlessLink();
  std::vector<uint8_t> small(100, 0);  // less than one 128-byte step
  TransferBuffer = small.data();
  TransferBufferBytes = static_cast<int32_t>(small.size());
  // More than one step's worth of words, so the first step asks for the full 128 bytes and cannot
  // fit in 100.
  link->TransferWords = 1000;
  link->TransferStart = true;
  link->BlockWrite = true;
  TransferActive = true;
  EXPECT_FALSE(link->TakeWriteRequest());
  EXPECT_FALSE(TransferActive);
  EXPECT_TRUE(link->Sent.empty());

  // The same buffer for the read direction, which has its own path through StartPollRead. There
  // the check must come before the request, as the reply would be stored in the buffer.
  link->BlockWrite = false;
  link->TransferStart = true;
  link->BlockRead = true;
  TransferActive = true;
  EXPECT_FALSE(link->StartPollRead());
  EXPECT_FALSE(TransferActive);
  EXPECT_TRUE(link->Sent.empty());
}

// A poll reply read while a block-write mailbox request waits leaves its
// source words alone: the link reads them when it takes the request, and
// the PLC's old values would otherwise be sent back to it.
TEST_F(LinkTest, PollReplyKeepsTheWordsAMailboxRequestWillSend) {
  auto link = PortlessLink();
  // Words 2998..3005 get 5 and the request's source words 3000..3003 get 7, so kept and
  // overwritten words can be told apart. The reply is eight words of zeros over the same range.
  for (int w = 2998; w < 3006; ++w) SetWord(w, 5);
  for (int w = 3000; w < 3004; ++w) SetWord(w, 7);
  SetWord(kBlockWriteSrcWord, 3000);
  SetWord(kBlockWriteDstWord, 400);
  SetWord(kBlockWriteCountWord, 4);
  const uint8_t zeros[16] = {};
  ASSERT_TRUE(link->StorePolledWords(2998, zeros, 16));
  // The reply is not refused as a whole: the two words on each side of the source range take the
  // new value.
  for (int w = 2998; w < 3006; ++w) EXPECT_EQ(GetWord(w), (w >= 3000 && w < 3004) ? 7 : 0) << "word " << w;
  // Sent: the next reply stores every word again.
  SetWord(kBlockWriteCountWord, 0);
  ASSERT_TRUE(link->StorePolledWords(2998, zeros, 16));
  for (int w = 2998; w < 3006; ++w) EXPECT_EQ(GetWord(w), 0) << "word " << w;
}

// --- Against the simulator ----------------------------------------------------

class SimLinkTest : public LinkTest {
 protected:
  // A fatal assertion leaves only this helper, not the test, so callers wrap the call in
  // ASSERT_NO_FATAL_FAILURE. The simulator has to be ready on one end of the pair before the link
  // opens the other.
  void StartSim(const std::vector<std::string>& options = {}) {
    ASSERT_TRUE(Pty.Ready) << "socat pty pair";
    std::vector<std::string> all = {"--dump", Dir / "image.bin"};
    all.insert(all.end(), options.begin(), options.end());
    ASSERT_TRUE(Sim.Start(Pty.B, all)) << "plc-sim did not get ready";
    Link = std::make_unique<TTestLink>(Pty.A, TPortSettings{}, 0xF8, 0xEF);
    ASSERT_TRUE(Link->PortOpen());
  }
  // The dump is read after the process has stopped, so it cannot change any more. The test can
  // make no further exchanges after this.
  std::vector<uint16_t> StopSimAndDump() {
    Sim.Stop();
    return ReadDump(Dir / "image.bin");
  }
  // The link lets go of its port before the simulator stops. After StopSimAndDump this is a second
  // Stop, which Stop has to allow.
  void TearDown() override {
    Link.reset();
    Sim.Stop();
    LinkTest::TearDown();
  }

  // The order of the members matters: Pty is built from Dir, and destruction runs backwards, so
  // the directory outlives the link, the simulator and the terminal pair.
  TTempDir Dir;
  TPtyPair Pty{Dir};
  TPlcSimProcess Sim;
  std::unique_ptr<TTestLink> Link;
};

TEST_F(SimLinkTest, BlockWriteMailboxSends64Then36Words) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  for (int k = 0; k < 100; ++k) SetWord(3000 + k, static_cast<uint16_t>(0x1100 + k));
  SetWord(kBlockWriteSrcWord, 3000);
  SetWord(kBlockWriteDstWord, 400);
  SetWord(kBlockWriteCountWord, 100);

  // A step carries at most 64 words, and the link then moves the mailbox on by what it sent:
  // source 3000 to 3064, destination 400 to 464, count 100 to 36. The mailbox is thus its own
  // progress record.
  ASSERT_TRUE(Link->WriteStep());
  ASSERT_EQ(Link->Sent.size(), 1u);
  EXPECT_EQ(Link->Sent[0].Address, 400);
  EXPECT_EQ(Link->Sent[0].Count, 128);
  EXPECT_EQ(Link->Sent[0].Length, 131);
  EXPECT_EQ(GetWord(kBlockWriteSrcWord), 3064);
  EXPECT_EQ(GetWord(kBlockWriteDstWord), 464);
  EXPECT_EQ(GetWord(kBlockWriteCountWord), 36);
  EXPECT_EQ(GetWord(kFailCountWord), 0);

  ASSERT_TRUE(Link->WriteStep());
  ASSERT_EQ(Link->Sent.size(), 2u);
  EXPECT_EQ(Link->Sent[1].Address, 464);
  EXPECT_EQ(Link->Sent[1].Count, 72);
  EXPECT_EQ(GetWord(kBlockWriteSrcWord), 3100);
  EXPECT_EQ(GetWord(kBlockWriteDstWord), 500);
  EXPECT_EQ(GetWord(kBlockWriteCountWord), 0);
  // A count of zero means no request, so no empty frame follows.
  EXPECT_FALSE(Link->WriteStep());

  const std::vector<uint16_t> image = StopSimAndDump();
  ASSERT_GE(image.size(), 500u);
  for (int k = 0; k < 100; ++k) EXPECT_EQ(image[400 + k], 0x1100 + k) << "word " << 400 + k;
  // The word after the block is still zero: the second frame wrote 36 words and not a full 64.
  EXPECT_EQ(image[500], 0);
}

TEST_F(SimLinkTest, BlockReadMailboxReadsIntoTheSameWords) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  // Put known words into the simulator first through the write mailbox.
  for (int k = 0; k < 70; ++k) SetWord(3000 + k, static_cast<uint16_t>(0x2200 + k));
  SetWord(kBlockWriteSrcWord, 3000);
  SetWord(kBlockWriteDstWord, 800);
  SetWord(kBlockWriteCountWord, 70);
  // The condition does the work: 70 words go in two steps, 64 and 6, and the third call finds
  // nothing to send. The limit of 5 keeps a broken link from looping for ever.
  for (int step = 0; step < 5 && Link->WriteStep(); ++step) {
  }
  // The read mailbox has a single address, used for the PLC and for the local memory alike. It
  // moves on like the write mailbox: 800 + 64 = 864, with 6 words or 12 bytes left.
  SetWord(kBlockReadAddrWord, 800);
  SetWord(kBlockReadCountWord, 70);
  ASSERT_TRUE(Link->ReadStep());
  EXPECT_EQ(GetWord(kBlockReadAddrWord), 864);
  EXPECT_EQ(GetWord(kBlockReadCountWord), 6);
  ASSERT_TRUE(Link->ReadStep());
  EXPECT_EQ(GetWord(kBlockReadCountWord), 0);
  for (int k = 0; k < 70; ++k) EXPECT_EQ(GetWord(800 + k), 0x2200 + k) << "word " << 800 + k;
  EXPECT_EQ(Link->Sent.back().Count, 12);
}

TEST_F(SimLinkTest, BlockWriteThenBlockReadOf100Words) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  std::vector<uint8_t> out(static_cast<size_t>(2 * (MaxWord + 1)));
  // Since 7 is odd, the first 200 values are all different modulo 256, so a step stored at the
  // wrong place or with swapped bytes would show in the comparison.
  for (size_t k = 0; k < 200; ++k) out[k] = static_cast<uint8_t>(k * 7 + 1);
  TransferBuffer = out.data();
  TransferBufferBytes = static_cast<int32_t>(out.size());
  Link->TransferWords = 100;
  Link->TransferStart = true;
  Link->BlockWrite = true;
  TransferActive = true;
  // The link clears TransferActive itself after the last step. The limit only stops the test from
  // hanging if it does not.
  for (int step = 0; step < 10 && TransferActive; ++step) ASSERT_TRUE(Link->WriteStep());
  EXPECT_FALSE(TransferActive);
  ASSERT_EQ(Link->Sent.size(), 2u);
  EXPECT_EQ(Link->Sent[0].Address, 0);
  EXPECT_EQ(Link->Sent[0].Count, 128);
  EXPECT_EQ(Link->Sent[1].Address, 64);
  EXPECT_EQ(Link->Sent[1].Count, 72);
  EXPECT_EQ(TransferProgress, 100);
  // The direction flag is cleared by the test, so that the second half runs as a read alone.
  Link->BlockWrite = false;

  std::vector<uint8_t> in(out.size(), 0);
  TransferBuffer = in.data();
  Link->Sent.clear();
  Link->TransferStart = true;
  Link->BlockRead = true;
  TransferActive = true;
  for (int step = 0; step < 10 && TransferActive; ++step) ASSERT_TRUE(Link->ReadStep());
  EXPECT_FALSE(TransferActive);
  ASSERT_EQ(Link->Sent.size(), 2u);
  EXPECT_EQ(Link->Sent[0].Address, 0);
  EXPECT_EQ(Link->Sent[0].Count, 128);
  EXPECT_EQ(Link->Sent[1].Address, 64);
  EXPECT_EQ(Link->Sent[1].Count, 72);
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + 200, out.begin()));
  // The second reply carries 72 bytes and ends at byte 199. Later bytes of the zeroed buffer must
  // stay untouched.
  EXPECT_EQ(in[200], 0);
}

struct TProgramCase {
  const char* Name;
  int32_t Target;
  // PLC word at which this target's program begins. The test subtracts it, so both targets share
  // one list of expected positions.
  uint16_t Base;
};
void PrintTo(const TProgramCase& c, std::ostream* os) {
  PrintCase(c, os);
}
const TProgramCase kPrograms[] = {{"Plc1", 0, 0x8800}, {"Plc2", 1, 0xC800}};

class ProgramWrite : public SimLinkTest, public ::testing::WithParamInterface<TProgramCase> {};

TEST_P(ProgramWrite, ThousandByteBodyThenTheImageTrailer) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  std::vector<uint8_t> image(2 * kProgramImageWords, 0x5A);
  TransferBuffer = image.data();
  TransferBufferBytes = static_cast<int32_t>(image.size());
  // Given in bytes: 1000 bytes are 500 words, which eight steps of 64 words cover with 12 words to
  // spare.
  Link->ProgramLength = 1000;
  Link->TransferTarget = GetParam().Target;
  Link->TransferStart = true;
  Link->ProgramWrite = true;
  TransferActive = true;
  for (int step = 0; step < 40 && TransferActive; ++step) ASSERT_TRUE(Link->WriteStep());
  EXPECT_FALSE(TransferActive);
  std::vector<int32_t> positions;
  for (const auto& s : Link->Sent) {
    positions.push_back(s.Address - GetParam().Base);
    EXPECT_EQ(s.Count, 128);
  }
  // The body ends with the step at 448. The link then skips the unused middle of the image and
  // sends the last five steps, 14016 to 14272. Each frame is a full 128 bytes, even the one where
  // the body ends.
  const std::vector<int32_t> expected = {0,   64,    128,   192,   256,   320,  384,
                                         448, 14016, 14080, 14144, 14208, 14272};
  EXPECT_EQ(positions, expected);
  EXPECT_EQ(GetWord(kFailCountWord), 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, ProgramWrite, ::testing::ValuesIn(kPrograms), CaseName);

// 128 words need two steps and the second exchange fails. The position moves on only after a good
// acknowledgement, so 64 is sent twice, and the success that follows clears the failure count.
TEST_F(SimLinkTest, FailedStepIsRepeated) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--corrupt", "2"}));
  std::vector<uint8_t> out(static_cast<size_t>(2 * (MaxWord + 1)), 0x33);
  TransferBuffer = out.data();
  TransferBufferBytes = static_cast<int32_t>(out.size());
  Link->TransferWords = 128;
  Link->TransferStart = true;
  Link->BlockWrite = true;
  TransferActive = true;
  for (int step = 0; step < 10 && TransferActive; ++step) ASSERT_TRUE(Link->WriteStep());
  std::vector<int32_t> positions;
  for (const auto& s : Link->Sent) positions.push_back(s.Address);
  EXPECT_EQ(positions, (std::vector<int32_t>{0, 64, 64}));
  EXPECT_EQ(GetWord(kFailCountWord), 0);
}

// Failures alone do not end a transfer; the link would repeat the first step without end.
// TransferAbort is looked at in the next step, and it must work although no exchange succeeds.
TEST_F(SimLinkTest, AbortEndsATransferOverAFailingLink) {
  ASSERT_NO_FATAL_FAILURE(StartSim({"--corrupt", "1"}));
  std::vector<uint8_t> out(static_cast<size_t>(2 * (MaxWord + 1)), 0x33);
  TransferBuffer = out.data();
  TransferBufferBytes = static_cast<int32_t>(out.size());
  Link->TransferWords = 1000;
  Link->TransferStart = true;
  Link->BlockWrite = true;
  TransferActive = true;
  ASSERT_TRUE(Link->WriteStep());
  ASSERT_TRUE(Link->WriteStep());
  EXPECT_TRUE(TransferActive);
  EXPECT_EQ(GetWord(kFailCountWord), 2);
  TransferAbort = true;
  ASSERT_TRUE(Link->WriteStep());
  EXPECT_FALSE(TransferActive);
}

TEST_F(SimLinkTest, OddByteCountsFillOnlyTheLowByteOfTheLastWord) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  const uint8_t data[] = {0x11, 0x22, 0x33};
  ASSERT_TRUE(Link->HandOverWrite(data, 900, 3, 0));
  ASSERT_TRUE(Link->WriteStep());
  EXPECT_EQ(GetWord(kFailCountWord), 0);
  // The local words get other values first, so what is read below must come from the PLC. The 0xAB
  // stands in the half of word 901 that a three-byte reply does not reach.
  SetWord(900, 0);
  SetWord(901, 0xAB00);
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(900, 3)}));
  ASSERT_TRUE(Link->ReadStep());
  EXPECT_EQ(GetWord(kFailCountWord), 0);
  EXPECT_EQ(GetWord(900), 0x2211);
  EXPECT_EQ(GetWord(901), 0xAB33);
}

// An answer is matched to its request by the echoed address. On a mismatch the data are dropped
// and the exchange counts as failed, even though the frame itself arrived whole.
TEST_F(SimLinkTest, ReplyForAnotherAddressIsAFailureAndStoresNothing) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(900, 4)}));
  SetWord(900, 0x7777);
  ASSERT_TRUE(Link->StartPollRead());
  Link->PollAddr = 901;  // the reply echoes 900
  Link->CheckPollReply();
  EXPECT_EQ(GetWord(kFailCountWord), 1);
  EXPECT_EQ(GetWord(900), 0x7777);
}

// A read already on its way when the operator writes answers with the old
// value; the reply must not take back what the operator just stored.
TEST_F(SimLinkTest, PollReplyReadBeforeAWaitingWriteKeepsTheWrittenBytes) {
  ASSERT_NO_FATAL_FAILURE(StartSim());
  // Low byte first, this puts 0x1001, 0x2002, 0x3003 and 0x4004 into words 900..903 of the PLC.
  const uint8_t plc[] = {0x01, 0x10, 0x02, 0x20, 0x03, 0x30, 0x04, 0x40};
  ASSERT_TRUE(Link->HandOverWrite(plc, 900, sizeof plc, 0));
  ASSERT_TRUE(Link->WriteStep());
  ReplacePollList(std::make_unique<TUpdList>(TUpdList{MakeUpdEntry(900, 8)}));
  ASSERT_TRUE(Link->StartPollRead());
  // Word 901 whole and the low byte of 902, stored locally and handed over
  // while the read is out.
  const uint8_t typed[] = {0x55, 0x55, 0x66};
  SetWord(901, 0x5555);
  SetWord(902, 0x0066);
  ASSERT_TRUE(Link->HandOverWrite(typed, 901, sizeof typed, 0));
  Link->CheckPollReply();
  EXPECT_EQ(GetWord(kFailCountWord), 0);
  EXPECT_EQ(GetWord(900), 0x1001);
  EXPECT_EQ(GetWord(901), 0x5555);
  // The waiting write protects bytes, not words: the low byte 0x66 is the typed one, while the
  // high byte 0x30 comes from the reply.
  EXPECT_EQ(GetWord(902), 0x3066);
  EXPECT_EQ(GetWord(903), 0x4004);
  // Once the write has gone, the next reply carries it.
  ASSERT_TRUE(Link->WriteStep());
  // Cleared locally, so the 0x5555 below can only have come back from the PLC.
  SetWord(901, 0);
  ASSERT_TRUE(Link->ReadStep());
  EXPECT_EQ(GetWord(901), 0x5555);
  EXPECT_EQ(GetWord(902), 0x3066);
}

// --- PLC file service ---------------------------------------------------------

class FileServiceTest : public LinkTest {
 protected:
  // The service gets a subdirectory of the temporary directory, so a test can see whether a name
  // reached a file one level above it.
  void SetUp() override {
    LinkTest::SetUp();
    Vakiot.SubDir = Dir.Path() + "sub/";
    std::filesystem::create_directories(Vakiot.SubDir);
    Link = PortlessLink();
    // Values the service accepts: PLC number in word 1768, station in word 1755 and the ready bit
    // in word 1772. The FileServiceRefuses cases spoil them one at a time.
    SetWord(1768, 1);
    SetWord(1755, 1);
    SetWord(1772, 0x8000);
  }
  // Twelve characters in words 8382..8387, low byte first and filled with zeros: "UP" becomes
  // 0x5055. A longer name is cut, since word 8388 is already the control word.
  void SetName(const std::string& name) {
    for (int k = 0; k < 12; k += 2) {
      const uint8_t lo = k < static_cast<int>(name.size()) ? static_cast<uint8_t>(name[k]) : 0;
      const uint8_t hi = k + 1 < static_cast<int>(name.size()) ? static_cast<uint8_t>(name[k + 1]) : 0;
      SetWord(8382 + k / 2, static_cast<uint16_t>(lo | (hi << 8)));
    }
  }
  // The PLC takes the window: the link has sent it, word 1753 := 0.
  void TakeWindow() {
    ASSERT_TRUE(Link->OwnWritePending);
    EXPECT_EQ(Link->OwnWriteAddr, 1753);
    // 28 bytes are words 1753..1766: the command, the 16 data bytes in 1756..1763 and the address
    // words after them, all in one write.
    EXPECT_EQ(Link->OwnWriteLen, 28);
    Link->OwnWritePending = false;
    // Zero tells the service that the window has been dealt with and that the next one may follow.
    SetWord(1753, 0);
  }
  std::vector<uint8_t> WindowBytes() {
    std::vector<uint8_t> b;
    for (int k = 0; k < 8; ++k) {
      b.push_back(static_cast<uint8_t>(GetWord(1756 + k) & 0xFF));
      b.push_back(static_cast<uint8_t>(GetWord(1756 + k) >> 8));
    }
    return b;
  }
  TTempDir Dir;
  std::unique_ptr<TTestLink> Link;
};

TEST_F(FileServiceTest, DownloadOfTwentyBytesInTwoWindows) {
  std::vector<uint8_t> content(20);
  for (size_t k = 0; k < content.size(); ++k) content[k] = static_cast<uint8_t>(k + 1);
  // Written on Windows as "Data.txt"; the PLC asks for "DATA.TXT".
  std::ofstream(Vakiot.SubDir + "Data.txt", std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), 20);
  SetName("DATA.TXT");
  // Control 1 asks for a download. The service changes it to 9 while windows remain and to 8 once
  // the last one is out.
  SetWord(8388, 1);

  Link->FileService();
  EXPECT_EQ(GetWord(8388), 9);
  EXPECT_EQ(GetWord(1753), 256);
  // Word 8389 counts the bytes handed over so far, without padding: 16, then 20. Word 1764 moves
  // with the window, 256 and then 256 + 16 = 272.
  EXPECT_EQ(GetWord(8389), 16);
  EXPECT_EQ(GetWord(1764), 256);
  EXPECT_EQ(GetWord(1765), 8);
  EXPECT_EQ(GetWord(1766), 2);
  EXPECT_EQ(WindowBytes(), std::vector<uint8_t>(content.begin(), content.begin() + 16));
  EXPECT_EQ(Link->OwnWriteData[0], 0);  // word 1753 = 256, low byte first
  EXPECT_EQ(Link->OwnWriteData[1], 1);
  TakeWindow();

  Link->FileService();  // the last 4 bytes, padded
  EXPECT_EQ(GetWord(8388), 8);
  EXPECT_EQ(GetWord(8389), 20);
  EXPECT_EQ(GetWord(1764), 272);
  std::vector<uint8_t> last(content.begin() + 16, content.end());
  // The window always has 16 bytes. The file's last 4 are followed by 0xFF, and only the count in
  // word 8389 tells where the data end.
  last.resize(16, 0xFF);
  EXPECT_EQ(WindowBytes(), last);
  TakeWindow();

  Link->FileService();
  EXPECT_FALSE(Link->OwnWritePending);
}

TEST_F(FileServiceTest, UploadOfThirtyTwoBytesInTwoWindows) {
  SetName("UP.BIN");
  // For an upload the PLC states the size beforehand, and the service uses it to know which window
  // is the last.
  SetWord(8389, 32);
  SetWord(8388, 2);
  Link->FileService();
  EXPECT_EQ(GetWord(8388), 10);
  EXPECT_EQ(GetWord(1753), 512);
  EXPECT_EQ(GetWord(1764), 256);
  const std::vector<uint8_t> offered = WindowBytes();
  TakeWindow();

  std::vector<uint8_t> sent;
  for (int window = 0; window < 2; ++window) {
    for (int k = 0; k < 8; ++k) {
      // Gives the bytes 0, 1, 2 and so on up to 31 across both windows: the first word is 0x0100,
      // the second 0x0302, and the second window begins with 0x1110. A lost or repeated window
      // would show in the stored file.
      const uint16_t w = static_cast<uint16_t>(0x0101 * (16 * window + 2 * k) + 0x0100);
      SetWord(1756 + k, w);
      sent.push_back(static_cast<uint8_t>(w & 0xFF));
      sent.push_back(static_cast<uint8_t>(w >> 8));
    }
    Link->FileService();
    // After 16 of 32 bytes the service asks for another window with command 512. After the second
    // it closes the transfer and leaves no write waiting.
    if (window == 0) {
      EXPECT_EQ(GetWord(1753), 512);
      EXPECT_EQ(GetWord(1764), 272);
      EXPECT_NE(WindowBytes(), offered);
      TakeWindow();
    }
  }
  EXPECT_EQ(GetWord(8388), 8);
  EXPECT_EQ(GetWord(8389), 32);
  EXPECT_FALSE(Link->OwnWritePending);
  std::ifstream in(Vakiot.SubDir + "UP.BIN", std::ios::binary);
  const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(stored, sent);
}

struct TRefusedCase {
  const char* Name;
  std::string FileName;
  uint16_t Plc;
  uint16_t Station;
  uint16_t Control;  // 1 download, 2 upload
  // 4 is a plain refusal; 0x8004 is the answer when the PLC is not ready.
  uint16_t Expected;
};
void PrintTo(const TRefusedCase& c, std::ostream* os) {
  PrintCase(c, os);
}

// Each row has one thing wrong. The bad names use upload, because an accepted upload would create
// a file that the test can find. In the last row X.BIN does not exist either, yet the answer is
// 0x8004, so readiness is judged before the file is looked for.
const TRefusedCase kRefused[] = {
    {"PlcZero", "X.BIN", 0, 1, 2, 4},
    {"PlcSeven", "X.BIN", 7, 1, 2, 4},
    {"StationZero", "X.BIN", 1, 0, 2, 4},
    {"Station32", "X.BIN", 1, 32, 2, 4},
    {"ParentDirectory", "../X.BIN", 1, 1, 2, 4},
    {"DotDotAlone", "..", 1, 1, 2, 4},
    {"Slash", "a/X.BIN", 1, 1, 2, 4},
    {"AbsolutePath", "/tmp/X.BIN", 1, 1, 2, 4},
    {"Backslash", "..\\X.BIN", 1, 1, 2, 4},
    {"ControlCharacter", "X\x01.BIN", 1, 1, 2, 4},
    {"EmptyName", "", 1, 1, 2, 4},
    {"MissingDownloadFile", "NONE.BIN", 1, 1, 1, 4},
    {"DownloadWhenThePlcIsNotReady", "X.BIN", 1, 1, 1, 0x8004},
};

class FileServiceRefuses : public FileServiceTest, public ::testing::WithParamInterface<TRefusedCase> {};

TEST_P(FileServiceRefuses, FailsAndTouchesNoFile) {
  const TRefusedCase& c = GetParam();
  SetName(c.FileName);
  SetWord(1768, c.Plc);
  SetWord(1755, c.Station);
  SetWord(8389, 32);
  // The expected code also selects the set-up: only the not-ready case clears the ready bit.
  if (c.Expected == 0x8004) SetWord(1772, 0);
  SetWord(8388, c.Control);
  Link->FileService();
  EXPECT_EQ(GetWord(8388), c.Expected);
  EXPECT_FALSE(Link->OwnWritePending);
  EXPECT_TRUE(std::filesystem::is_empty(Vakiot.SubDir));
  // This is where "../X.BIN" would land if the name were joined to SubDir unchecked.
  EXPECT_FALSE(std::filesystem::exists(Dir.File("X.BIN")));
  EXPECT_FALSE(std::filesystem::exists(Vakiot.SubDir + "a"));
}

INSTANTIATE_TEST_SUITE_P(Cases, FileServiceRefuses, ::testing::ValuesIn(kRefused), CaseName);

// A name in SubDir that is a symbolic link is refused like a bad name, for
// reads and writes: the file outside it keeps its bytes.
struct TLinkCase {
  const char* Name;
  uint16_t Control;  // 1 download, 2 upload
  bool Dangling;     // the link points at a file that does not exist
};
void PrintTo(const TLinkCase& c, std::ostream* os) {
  PrintCase(c, os);
}
const TLinkCase kLinkCases[] = {
    {"UploadThroughALink", 2, false},
    {"DownloadThroughALink", 1, false},
    {"UploadThroughADanglingLink", 2, true},
};

class FileServiceLinks : public FileServiceTest, public ::testing::WithParamInterface<TLinkCase> {};

TEST_P(FileServiceLinks, AreRefusedAndTheTargetStays) {
  const TLinkCase& c = GetParam();
  // Outside SubDir, one level up, where the relative target of the symbolic link leads.
  const std::string secret = Dir.File("SECRET.TXT");
  if (!c.Dangling) std::ofstream(secret, std::ios::binary) << "secret bytes";
  std::filesystem::create_symlink("../SECRET.TXT", Vakiot.SubDir + "LINK.TXT");
  // Asked for in lower case, so the search that ignores case has to recognise the link as well. If
  // it missed it, the upload would create a new link.txt and not end with 4.
  SetName("link.txt");
  SetWord(8389, 32);
  SetWord(8388, c.Control);
  Link->FileService();
  EXPECT_EQ(GetWord(8388), 4);
  EXPECT_FALSE(Link->OwnWritePending);
  if (c.Dangling) {
    // Opening a dangling link for writing would create its target, so here the refusal shows in
    // the file's absence.
    EXPECT_FALSE(std::filesystem::exists(secret));
  } else {
    std::ifstream in(secret, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(kept, "secret bytes");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FileServiceLinks, ::testing::ValuesIn(kLinkCases), CaseName);

}  // namespace
