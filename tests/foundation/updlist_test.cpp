// Update lists and remote lists: formats, limits and messages.
#include "foundation/updlist.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/foundation/fixture.h"

namespace {

using kovtest::TMessageRecorder;

// The lists the loaders fill are globals, so they are freed after each test; otherwise entries
// from one test would still be there for the next. They go before the base TearDown runs.
class FoundUpdList : public kovtest::TFoundationTest {
 protected:
  void TearDown() override {
    FreeUpdateLists();
    kovtest::TFoundationTest::TearDown();
  }
};

// One line of a list file with the byte limit and protocol it is loaded under. Bus sets
// BusProtocol, which changes the addresses the loader refuses.
struct TLineCase {
  const char* Name;
  const char* Line;
  int32_t MaxBytes;
  bool Bus;
  bool Accepted;
};
void PrintTo(const TLineCase& c, std::ostream* os) { *os << c.Name; }

class FoundUpdLine : public FoundUpdList, public ::testing::WithParamInterface<TLineCase> {};

// The tested line stands between two good ones, so the size alone tells what happened: 3 entries
// when it was accepted, 1 when it was refused, because the line after a bad one is not read
// either.
TEST_P(FoundUpdLine, AcceptsOrRefuses) {
  const TLineCase& c = GetParam();
  BusProtocol = c.Bus;
  TMessageRecorder messages;
  std::string file = Dir.Write("NET.UPD", std::string("10 2\r\n") + c.Line + "\r\n20 4\r\n");
  TUpdListPtr list;
  LoadUpdateList(file, true, list, c.MaxBytes);
  ASSERT_TRUE(list);
  if (c.Accepted) {
    EXPECT_EQ(list->size(), 3u);
    EXPECT_TRUE(messages.Shown.empty());
  } else {
    EXPECT_EQ(list->size(), 1u) << "loading stops at the bad line, the lines before it stay";
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Caption, "Varoitus");
    // The warning quotes the full file name and the refused line without its line end.
    EXPECT_EQ(messages.Shown[0].Text, file + "-tiedostossa virhe: " + c.Line);
  }
}

// The end of an entry is its address plus half the byte count. "1990 18" gives 1990 + 9 = 1999 and
// is refused, while "1990 17" gives 1990 + 8 = 1998 and passes. At the top of the memory 18429 + 1
// = 18430 passes and 18430 + 1 = 18431 does not. With the bus protocol word 2003 becomes allowed
// and word 1999 stays refused. The last argument is the byte limit: 241 bytes fail against 240 but
// pass against 32000. Text around the numbers is skipped, so "sana 100, tavut 20 ; huom" reads as
// 100 and 20.
INSTANTIATE_TEST_SUITE_P(
    Limits, FoundUpdLine,
    ::testing::Values(TLineCase{"PrintWordMayBePolled", "2009 2", 240, false, true},
                      TLineCase{"ReachesMailbox", "1990 18", 240, false, false},
                      TLineCase{"EndsBeforeMailbox", "1990 17", 240, false, true},
                      TLineCase{"InsideMailbox", "2003 2", 240, false, false},
                      TLineCase{"InsideMailboxBus", "2003 2", 240, true, true},
                      TLineCase{"MailboxStartBus", "1999 2", 240, true, false},
                      TLineCase{"CountTooBigForPoll", "100 241", 240, false, false},
                      TLineCase{"CountFineForSet", "100 241", 32000, false, true},
                      TLineCase{"SetLimit", "100 32001", 32000, false, false},
                      TLineCase{"ZeroCount", "100 0", 240, false, false},
                      TLineCase{"NoSpareWord", "18430 2", 240, false, false},
                      TLineCase{"SpareWord", "18429 2", 240, false, true},
                      TLineCase{"PastMemory", "70000 2", 240, false, false},
                      TLineCase{"OneNumber", "100", 240, false, false},
                      TLineCase{"CommaAndText", "sana 100, tavut 20 ; huom", 240, false, true},
                      TLineCase{"HugeNumber", "99999999999 2", 240, false, false}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(FoundUpdList, EntriesAndAppending) {
  TMessageRecorder messages;
  Dir.Write("SIVU4.UPD", "100 20\r\n200 4\r\n300,240\r\n");
  // Written in lower case with bare newlines but loaded as "STATUS.UPD": the name is found
  // whatever its case, and both kinds of line end are accepted.
  Dir.Write("status.upd", "2040 40\n2057 2\n");
  TUpdListPtr list;
  LoadUpdateList(Dir.Path() + "SIVU4.UPD", true, list, kMaxPollBytes);
  // The false argument appends: the two entries land behind the three already there, which makes
  // five.
  LoadUpdateList(Dir.Path() + "STATUS.UPD", false, list, kMaxPollBytes);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 5u);
  EXPECT_EQ((*list)[0], MakeUpdEntry(100, 20));
  // The low half of an entry is the word address and the high half the byte count. This line used
  // a comma instead of a space between them.
  EXPECT_EQ(EntryLow((*list)[2]), 300);
  EXPECT_EQ(EntryHigh((*list)[2]), 240);
  EXPECT_EQ((*list)[4], MakeUpdEntry(2057, 2));
  EXPECT_TRUE(messages.Shown.empty());

  LoadUpdateList(Dir.Path() + "none.upd", false, list, kMaxPollBytes);
  EXPECT_EQ(list->size(), 5u);
  LoadUpdateList(Dir.Path() + "none.upd", true, list, kMaxPollBytes);
  EXPECT_FALSE(list) << "cleared and no file: no list";
  LoadUpdateList(Dir.Path() + "none.upd", false, list, kMaxPollBytes);
  EXPECT_FALSE(list) << "appending from no file creates no list";
}

// An empty line ends an update list quietly: "200 2" behind it is not loaded and no message
// appears. In a remote list the same line counts as an error.
TEST_F(FoundUpdList, EmptyLineEndsAndThousandEntriesAtMost) {
  TMessageRecorder messages;
  Dir.Write("A.UPD", "100 2\r\n\r\n200 2\r\n");
  TUpdListPtr list;
  LoadUpdateList(Dir.Path() + "A.UPD", true, list, kMaxPollBytes);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
  std::string many;
  // 1200 valid lines against a limit of 1000 entries; the surplus is dropped without a message.
  for (int i = 0; i < 1200; ++i) many += std::to_string(3000 + i) + " 2\r\n";
  Dir.Write("B.UPD", many);
  LoadUpdateList(Dir.Path() + "B.UPD", true, list, kMaxPollBytes);
  EXPECT_EQ(list->size(), 1000u);
  LoadUpdateList(Dir.Path() + "A.UPD", false, list, kMaxPollBytes);
  EXPECT_EQ(list->size(), 1000u) << "a full list takes no more";
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(FoundUpdList, GarbageNeverCrashes) {
  TMessageRecorder messages;
  std::string junk;
  uint32_t x = 12345;
  for (int i = 0; i < 20000; ++i) {
    // A linear congruential generator with a fixed seed gives the same junk in every run, so a
    // failure can be repeated. The top byte is taken because the low bits of such a generator
    // repeat after short periods.
    x = x * 1103515245u + 12345u;
    junk += static_cast<char>(x >> 24);
  }
  Dir.Write("JUNK.UPD", junk);
  TUpdListPtr list;
  LoadUpdateList(Dir.Path() + "JUNK.UPD", true, list, kMaxSetBytes);
  ASSERT_TRUE(list);
  // How many junk lines get through does not matter, but whatever is stored must pass the same
  // limits as a proper entry.
  for (uint32_t e : *list) EXPECT_TRUE(ValidUpdEntry(EntryLow(e), EntryHigh(e), kMaxSetBytes));
  LoadRemoteLists(Dir.Path() + "JUNK.UPD");
  ASSERT_TRUE(RemoteList && RemoteBaseList);
  // The two remote lists are read by the same index, so they must stay equally long even when
  // loading stops at a bad line.
  EXPECT_EQ(RemoteList->size(), RemoteBaseList->size());
}

// Lists written with DOS editors end in a Ctrl-Z: the file ends there, it is
// no line of its own.
TEST_F(FoundUpdList, CtrlZEndsTheFile) {
  MaxWord = 18431;
  TMessageRecorder messages;
  EXPECT_TRUE(LoadRemoteLists(Dir.Write("REMOTE.UPR", "100 110 5000\r\n\x1A")));
  ASSERT_TRUE(RemoteList);
  EXPECT_EQ(RemoteList->size(), 1u);
  // "300 x" would be refused if it were read, so the true result shows that reading stopped at the
  // Ctrl-Z. The entry directly in front of the mark still counts.
  EXPECT_TRUE(LoadRemoteLists(Dir.Write("REMOTE.UPR", "100 110 5000\r\n200 210 6000\x1A\r\n300 x\r\n")));
  EXPECT_EQ(RemoteList->size(), 2u);
  TUpdListPtr list;
  // The literal is split because a hex escape takes every hex digit that follows: written in one
  // piece, "\x1A30" would no longer be the byte 0x1A followed by "30".
  LoadUpdateList(Dir.Write("SIVU4.UPD", "10 2\r\n20 4\x1A" "30 6\r\n"), true, list, kMaxPollBytes);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (TUpdList{MakeUpdEntry(10, 2), MakeUpdEntry(20, 4)}));
  EXPECT_TRUE(messages.Shown.empty());
}

TEST_F(FoundUpdList, RemoteLists) {
  TMessageRecorder messages;
  EXPECT_FALSE(LoadRemoteLists(Dir.Path() + "REMOTE.UPR"));
  EXPECT_FALSE(RemoteList);
  EXPECT_FALSE(RemoteBaseList);

  Dir.Write("remote.upr", "3000 3099 100\r\n4000 4010 200 kommentti 5\r\n");
  EXPECT_TRUE(LoadRemoteLists(Dir.Path() + "REMOTE.UPR"));
  ASSERT_EQ(RemoteList->size(), 2u);
  // An entry here holds the first and last word of a range, not an address and a byte count. The
  // third number goes to the same index of RemoteBaseList with a zero high half, and text after it
  // is ignored.
  EXPECT_EQ((*RemoteList)[1], MakeUpdEntry(4000, 4010));
  EXPECT_EQ((*RemoteBaseList)[1], MakeUpdEntry(200, 0));
  EXPECT_TRUE(messages.Shown.empty());

  // The empty second line is an error here: the load returns false and the message ends in an
  // empty quotation, yet the entry before it stays in the list.
  Dir.Write("remote.upr", "3000 3099 100\r\n\r\n");
  EXPECT_FALSE(LoadRemoteLists(Dir.Path() + "REMOTE.UPR"));
  EXPECT_EQ(RemoteList->size(), 1u);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, Dir.Path() + "REMOTE.UPR-tiedostossa virhe: ");

  Dir.Write("remote.upr", "3000 18430 100\r\n");
  EXPECT_TRUE(LoadRemoteLists(Dir.Path() + "REMOTE.UPR"));
  Dir.Write("remote.upr", "3000 18431 100\r\n");
  EXPECT_FALSE(LoadRemoteLists(Dir.Path() + "REMOTE.UPR")) << "n + 1 must not pass MaxWord";
  Dir.Write("remote.upr", "3000 3001\r\n");
  EXPECT_FALSE(LoadRemoteLists(Dir.Path() + "REMOTE.UPR"));
  // Each load starts from empty lists, so nothing from the earlier files is left when the first
  // line is already bad.
  EXPECT_EQ(RemoteList->size(), 0u);
}

// One thread walks the poll list as a link does while the main thread keeps replacing it. Every
// entry of a list carries the same word, 100 or 200, so any other value means the reader saw
// memory that was not a live list.
TEST_F(FoundUpdList, PollListSwappedWhileALinkReadsIt) {
  auto make = [](uint16_t first, size_t n) {
    auto l = std::make_unique<TUpdList>();
    for (size_t i = 0; i < n; ++i) l->push_back(MakeUpdEntry(first, 2));
    return l;
  };
  ReplacePollList(make(100, 10));
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread link([&] {
    int32_t index = 0;
    // The loop has a bound of its own, so the thread ends even if stop is never seen.
    for (int i = 0; i < 200000 && !stop; ++i) {
      uint32_t e = 0;
      int32_t count = 0;
      if (TakePollEntry(index, e, count)) {
        if (EntryLow(e) != 100 && EntryLow(e) != 200) ++bad;
        ++index;
      } else {
        // TakePollEntry fails once the index lies past the end, which also happens when a shorter
        // list was swapped in. Starting again from 0 is the reader's answer to both.
        index = 0;
      }
    }
  });
  // The lengths run from 1 to 17, so the reader's index is often beyond the new list.
  for (int i = 0; i < 2000; ++i) ReplacePollList(make(i % 2 ? 100 : 200, 1 + i % 17));
  stop = true;
  link.join();
  EXPECT_EQ(bad, 0);
  uint32_t e;
  int32_t count;
  // Without a list the call returns false and still writes the count, which the test leaves
  // uninitialised on purpose of the check below.
  ReplacePollList(nullptr);
  EXPECT_FALSE(TakePollEntry(0, e, count));
  EXPECT_EQ(count, 0);
}

}  // namespace
