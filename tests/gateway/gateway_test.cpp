// The gateway's Modbus TCP server against libmodbus clients on loopback,
// over a stand-in display's word memory.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <modbus/modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "gateway/gatewaysettings.h"
#include "gateway/gatewaywords.h"
#include "gateway/modbusgateway.h"
#include "tests/gateway/gateway_fixture.h"

namespace {

using gwtest::kWaitMs;
using kovtest::WaitUntil;

// Owns one libmodbus connection. Ctx stays null when the connection fails, so tests check it
// before use. The twenty second timeout leaves the gateway time to give up on an unserved mailbox
// and answer, so that the client sees the exception and not its own timeout.
struct TClient {
  modbus_t* Ctx = nullptr;
  explicit TClient(uint16_t port) {
    Ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_set_response_timeout(Ctx, 20, 0);
    if (modbus_connect(Ctx) != 0) {
      modbus_free(Ctx);
      // The destructor tests Ctx, so clearing it here keeps the context from being freed twice.
      Ctx = nullptr;
    }
  }
  ~TClient() {
    if (Ctx) {
      modbus_close(Ctx);
      modbus_free(Ctx);
    }
  }
};

// A raw TCP connection from a chosen local address.
int Connect(uint16_t port, const char* from = "127.0.0.1") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from, &local.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the server closed fd (a read gives end of file) within ms.
bool ClosedByServer(int fd, int ms) {
  return WaitUntil(
      [&] {
        pollfd p{fd, POLLIN, 0};
        // Nothing to read means that the connection is still open, so the wait goes on.
        if (poll(&p, 1, 0) <= 0) return false;
        char b[256];
        // Zero is end of file, and an error such as a reset counts as closed too. Bytes that did
        // arrive are dropped and the next round looks again.
        return recv(fd, b, sizeof b, MSG_DONTWAIT) <= 0;
      },
      ms);
}

class ModbusGateway : public ::testing::Test {
 protected:
  // UnitId is not touched here, so a test that needs another value sets it before calling Start.
  void Start(bool readOnly = false, const std::string& allow = "", int maxClients = 32, int idle = 60) {
    Settings.ReadOnly = readOnly;
    Settings.MaxClients = maxClients;
    Settings.IdleTime = idle;
    Settings.AllowFrom.Parse(allow);
    Words = std::make_unique<TGatewayWords>(readOnly, gwtest::DemoWriteList());
    ASSERT_TRUE(Words->Check());
    Server = std::make_unique<TModbusGateway>(*Words, Settings);
    std::string error;
    // Port 0 lets the system pick a free port, which the tests then ask for with Server->Port().
    ASSERT_TRUE(Server->Start(0, error)) << error;
  }
  void TearDown() override {
    // The server goes first because it works on the words released on the next line.
    Server.reset();
    Words.reset();
  }

  gwtest::TStandInDisplay Display;
  TGatewaySettings Settings;
  std::unique_ptr<TGatewayWords> Words;
  std::unique_ptr<TModbusGateway> Server;
};

TEST_F(ModbusGateway, ReadsRegistersInputRegistersAndBitsOfTheWords) {
  Start(true);
  for (int i = 0; i < 5; ++i) Display.Set(101 + i, static_cast<uint16_t>(1000 + i));
  // This replaces the 1002 that the loop put into word 103, which is why regs[2] holds the bit
  // pattern below.
  Display.Set(103, 0b1010'0000'0000'0101);
  Display.Set(gwtest::kMaxWord, 0xBEEF);
  TClient c(Server->Port());
  ASSERT_TRUE(c.Ctx);
  uint16_t regs[125] = {};
  ASSERT_EQ(modbus_read_registers(c.Ctx, 101, 5, regs), 5);
  EXPECT_EQ(regs[0], 1000);
  EXPECT_EQ(regs[2], 0b1010'0000'0000'0101);
  EXPECT_EQ(regs[4], 1004);
  ASSERT_EQ(modbus_read_input_registers(c.Ctx, 101, 2, regs), 2);
  EXPECT_EQ(regs[1], 1001);
  ASSERT_EQ(modbus_read_registers(c.Ctx, gwtest::kMaxWord, 1, regs), 1);
  EXPECT_EQ(regs[0], 0xBEEF);
  // 125 registers is the most that the protocol allows in one read. The refusal cases try 126.
  ASSERT_EQ(modbus_read_registers(c.Ctx, 0, 125, regs), 125);

  uint8_t bits[16] = {};
  // A bit's address is its word times 16 plus the bit number, lowest bit first. Word 103 starts at
  // 1648, and its bits 0, 2, 13 and 15 are set.
  ASSERT_EQ(modbus_read_bits(c.Ctx, 103 * 16, 16, bits), 16);
  const uint8_t expect[16] = {1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bits[i], expect[i]) << "bit " << i;
  // Starting at 1661 reads bits 13, 14 and 15, which are 1, 0 and 1, so a read need not begin on a
  // word boundary.
  ASSERT_EQ(modbus_read_input_bits(c.Ctx, 103 * 16 + 13, 3, bits), 3);
  EXPECT_EQ(bits[0], 1);
  EXPECT_EQ(bits[1], 0);
  EXPECT_EQ(bits[2], 1);
}

// One request that must be refused. Count has no effect for functions 5 and 6, which write a
// single item. Exception is the protocol's code, which libmodbus reports in errno with
// MODBUS_ENOBASE added.
struct TRefusal {
  const char* Name;
  bool ReadOnly;
  int Function;  // 3 read registers, 1 read bits, 6 write register, 16 write registers, 5 write coil,
                 // 103 read registers as raw bytes
  int Address, Count;
  int Exception;
};
void PrintTo(const TRefusal& r, std::ostream* os) { *os << r.Name; }

// Joins the server fixture with the parameter interface, so each row gets its own display and
// server.
class ModbusRefusals : public ModbusGateway, public ::testing::WithParamInterface<TRefusal> {};

TEST_P(ModbusRefusals, AreTheProtocolsOwnExceptionsAndChangeNoWord) {
  const TRefusal& r = GetParam();
  Start(r.ReadOnly);
  // The link runs so that a write wrongly let through would be taken and recorded. Without it such
  // a write would only end as busy.
  Display.StartLink();
  // A copy of every word from 0 to kMaxWord, compared at the end to show that a refused request
  // left the memory as it was.
  std::vector<uint16_t> before(Display.Words, Display.Words + gwtest::kMaxWord + 1);
  TClient c(Server->Port());
  ASSERT_TRUE(c.Ctx);
  std::vector<uint16_t> regs(200, 7);
  std::vector<uint8_t> bits(2100, 1);
  int rc = 0;
  switch (r.Function) {
    case 3: rc = modbus_read_registers(c.Ctx, r.Address, r.Count, regs.data()); break;
    case 1: rc = modbus_read_bits(c.Ctx, r.Address, r.Count, bits.data()); break;
    case 6: rc = modbus_write_register(c.Ctx, r.Address, 42); break;
    case 16: rc = modbus_write_registers(c.Ctx, r.Address, r.Count, regs.data()); break;
    case 5: rc = modbus_write_bit(c.Ctx, r.Address, 1); break;
    case 103: {  // past the client library's own limit: sent as raw bytes
      // Unit, function, address and count, high byte first: 126 becomes 0x00 0x7E. libmodbus puts
      // the TCP header in front itself.
      const uint8_t raw[] = {0xFF, 3, static_cast<uint8_t>(r.Address >> 8), static_cast<uint8_t>(r.Address),
                             static_cast<uint8_t>(r.Count >> 8), static_cast<uint8_t>(r.Count)};
      uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
      ASSERT_GT(modbus_send_raw_request(c.Ctx, raw, sizeof raw), 0);
      rc = modbus_receive_confirmation(c.Ctx, rsp);
      // An exception reply is seven header bytes, the function with its top bit set (3 becomes
      // 0x83) and the exception code in byte 8.
      ASSERT_EQ(rc, 9);
      EXPECT_EQ(rsp[7], 0x83);
      // Puts the raw reply into the form of the library's own failures, so that the checks after
      // the switch serve all the cases.
      rc = -1;
      errno = MODBUS_ENOBASE + rsp[8];
      break;
    }
  }
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(errno, MODBUS_ENOBASE + r.Exception) << modbus_strerror(errno);
  EXPECT_TRUE(Display.Taken().empty());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), Display.Words));
  // The connection goes on being served.
  EXPECT_EQ(modbus_read_registers(c.Ctx, 110, 1, regs.data()), 1);
}

// Words 110 to 119 are writable. Three words from 118 reach 120, so the whole request is refused,
// not just its last word. Coil 109 * 16 + 15 is 1759, one below the first writable bit. Bits 65000
// to 65999 run past 65535, the last address that sixteen bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModbusRefusals,
    ::testing::Values(
        TRefusal{"ReadPastMaxWord", true, 3, gwtest::kMaxWord, 2, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS},
        TRefusal{"Read126Registers", true, 103, 0, 126, MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE},
        TRefusal{"WriteToAReadOnlyGateway", true, 6, 110, 1, MODBUS_EXCEPTION_ILLEGAL_FUNCTION},
        TRefusal{"WriteBelowSetUpd", false, 6, 109, 1, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS},
        TRefusal{"WriteAboveSetUpd", false, 6, 120, 1, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS},
        TRefusal{"WriteRunningOutOfSetUpd", false, 16, 118, 3, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS},
        TRefusal{"WriteIntoTheMailbox", false, 16, 1998, 3, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS},
        TRefusal{"CoilOutsideSetUpd", false, 5, 109 * 16 + 15, 1, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS},
        TRefusal{"BitsPastTheBitAddresses", true, 1, 65000, 1000, MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS}),
    [](const auto& row) { return std::string(row.param.Name); });

TEST_F(ModbusGateway, WritesGoToThePlcThroughTheDisplaysMailbox) {
  Start(false);
  Display.StartLink();
  // A coil write has to keep the other bits of its word, so the word starts with a pattern:
  // setting bit 1 turns 0xF0F0 into 0xF0F2.
  Display.Set(112, 0xF0F0);
  TClient c(Server->Port());
  ASSERT_TRUE(c.Ctx);
  ASSERT_EQ(modbus_write_register(c.Ctx, 111, 1234), 1);
  const uint16_t two[2] = {7, 8};
  ASSERT_EQ(modbus_write_registers(c.Ctx, 118, 2, two), 2);
  ASSERT_EQ(modbus_write_bit(c.Ctx, 112 * 16 + 1, 1), 1);
  const uint8_t coils[3] = {1, 1, 0};  // bits 15 of 112, 0 and 1 of 113
  // The three coils cross a word boundary, so they go out as one request of two words. Bit 15 of
  // 112 was already set, and 113 gets 0x0001. The expected 0xF0F2 also shows that the previous
  // coil write is in memory by now.
  ASSERT_EQ(modbus_write_bits(c.Ctx, 112 * 16 + 15, 3, coils), 3);
  // No wait is needed: the link records a request before it clears the count, and the gateway
  // reports success only after that.
  const auto taken = Display.Taken();
  ASSERT_EQ(taken.size(), 4u);
  EXPECT_EQ(taken[0].Src, 111);
  EXPECT_EQ(taken[0].Dst, 111);
  EXPECT_EQ(taken[0].Values, std::vector<uint16_t>{1234});
  EXPECT_EQ(taken[1].Src, 118);
  EXPECT_EQ(taken[1].Values, (std::vector<uint16_t>{7, 8}));
  EXPECT_EQ(taken[2].Src, 112);
  EXPECT_EQ(taken[2].Values, std::vector<uint16_t>{0xF0F2});
  EXPECT_EQ(taken[3].Src, 112);
  EXPECT_EQ(taken[3].Values, (std::vector<uint16_t>{0xF0F2 | 0x8000, 0x0001}));
}

TEST_F(ModbusGateway, AMailboxNobodyServesIsBusyAndTheRequestIsWithdrawn) {
  Start(false);
  TClient c(Server->Port());
  ASSERT_TRUE(c.Ctx);
  // No link was started, so nobody clears the count in word 2000 and the gateway has to give up by
  // itself.
  EXPECT_EQ(modbus_write_register(c.Ctx, 111, 5), -1);
  EXPECT_EQ(errno, MODBUS_ENOBASE + MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY);
  // The count must be back at zero, or a link that starts later would carry out a write whose
  // client was told that it failed.
  EXPECT_EQ(Display.Word(2000), 0);
}

TEST_F(ModbusGateway, WithoutADisplayRequestsFailAndAreServedAgainWhenItIsBack) {
  Start(true);
  TClient c(Server->Port());
  ASSERT_TRUE(c.Ctx);
  uint16_t v = 0;
  Display.Remove();
  // Check is what notices that the section has gone, and further down that it is back. The client
  // keeps one connection throughout.
  ASSERT_FALSE(Words->Check());
  EXPECT_EQ(modbus_read_registers(c.Ctx, 101, 1, &v), -1);
  EXPECT_EQ(errno, MODBUS_ENOBASE + MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE);
  Display.Create();
  // The new section starts out as zeros, so reading 77 proves that the gateway has mapped this one
  // and not kept the old.
  Display.Set(101, 77);
  ASSERT_TRUE(Words->Check());
  ASSERT_EQ(modbus_read_registers(c.Ctx, 101, 1, &v), 1);
  EXPECT_EQ(v, 77);
}

TEST_F(ModbusGateway, OtherUnitIdsGetTheGatewayException) {
  Settings.UnitId = 5;
  Start(true);
  TClient c(Server->Port());
  ASSERT_TRUE(c.Ctx);
  uint16_t v = 0;
  modbus_set_slave(c.Ctx, 5);
  EXPECT_EQ(modbus_read_registers(c.Ctx, 101, 1, &v), 1);
  // A foreign unit id gets an answer, so the client sees an exception at once and does not run
  // into its timeout.
  modbus_set_slave(c.Ctx, 6);
  EXPECT_EQ(modbus_read_registers(c.Ctx, 101, 1, &v), -1);
  EXPECT_EQ(errno, MODBUS_ENOBASE + MODBUS_EXCEPTION_GATEWAY_TARGET);
}

TEST_F(ModbusGateway, GarbageClosesThatConnectionAndOthersAreStillServed) {
  Start(true);
  // Connected before the bad client, so the last read shows that an existing connection survives.
  TClient good(Server->Port());
  ASSERT_TRUE(good.Ctx);
  const int bad = Connect(Server->Port());
  ASSERT_GE(bad, 0);
  // A header whose length disagrees with its function's frame.
  const uint8_t frame[] = {0, 1, 0, 0, 0, 99, 1, 3, 0, 101, 0, 1};
  // The length field says 99, but a register read has only 6 bytes after it: unit, function,
  // address and count.
  ASSERT_EQ(send(bad, frame, sizeof frame, 0), static_cast<ssize_t>(sizeof frame));
  EXPECT_TRUE(ClosedByServer(bad, kWaitMs));
  close(bad);
  uint16_t v = 0;
  EXPECT_EQ(modbus_read_registers(good.Ctx, 101, 1, &v), 1);
}

TEST_F(ModbusGateway, ConnectionsPastMaxClientsAreClosedAtOnce) {
  Start(true, "", 4);
  std::vector<std::unique_ptr<TClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<TClient>(Server->Port()));
    ASSERT_TRUE(clients.back()->Ctx);
    uint16_t v = 0;
    // A successful connect only shows that the system queued the connection. An answered read
    // shows that the server has accepted it, so all four places are taken before the extra client
    // comes.
    ASSERT_EQ(modbus_read_registers(clients.back()->Ctx, 101, 1, &v), 1);
  }
  const int extra = Connect(Server->Port());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(ClosedByServer(extra, kWaitMs));
  close(extra);
  // A place freed is taken again.
  clients.pop_back();
  // The server notices the closed connection in its own time. Without this wait the new client
  // could arrive while four are still counted and be closed as well.
  ASSERT_TRUE(WaitUntil([&] { return Server->Clients() == 3; }, kWaitMs));
  TClient again(Server->Port());
  uint16_t v = 0;
  ASSERT_TRUE(again.Ctx);
  EXPECT_EQ(modbus_read_registers(again.Ctx, 101, 1, &v), 1);
}

TEST_F(ModbusGateway, AllowFromRefusesOtherAddresses) {
  Start(true, "127.0.0.1");
  // The TCP connection itself succeeds, since the server sees the address only after accepting.
  // The refusal therefore shows as a close and not as a failed connect.
  const int refused = Connect(Server->Port(), "127.0.0.2");
  ASSERT_GE(refused, 0);
  EXPECT_TRUE(ClosedByServer(refused, kWaitMs));
  close(refused);
  TClient allowed(Server->Port());
  uint16_t v = 0;
  ASSERT_TRUE(allowed.Ctx);
  EXPECT_EQ(modbus_read_registers(allowed.Ctx, 101, 1, &v), 1);
}

TEST_F(ModbusGateway, ASilentConnectionIsClosedAfterTheIdleTime) {
  // An idle time of 1 in place of the usual 60 lets the close come within kWaitMs.
  Start(true, "", 32, 1);
  const int silent = Connect(Server->Port());
  ASSERT_GE(silent, 0);
  EXPECT_TRUE(ClosedByServer(silent, kWaitMs));
  close(silent);
  EXPECT_TRUE(WaitUntil([&] { return Server->Clients() == 0; }, kWaitMs));
}

TEST(GatewaySettings, RangesAndValues) {
  std::vector<std::pair<int32_t, int32_t>> r;
  EXPECT_TRUE(ParseWordRanges("101-105, 300 - 323,2056", 18431, r));
  // Blanks around commas and dashes are allowed, and a single number becomes a range with equal
  // ends.
  EXPECT_EQ(r, (std::vector<std::pair<int32_t, int32_t>>{{101, 105}, {300, 323}, {2056, 2056}}));
  // Empty text is valid and must also clear the ranges left from the call before.
  EXPECT_TRUE(ParseWordRanges("", 18431, r));
  EXPECT_TRUE(r.empty());
  EXPECT_FALSE(ParseWordRanges("105-101", 18431, r));
  // One end past the highest word refuses the text, even though the range starts inside.
  EXPECT_FALSE(ParseWordRanges("18000-18432", 18431, r));
  EXPECT_FALSE(ParseWordRanges("a-b", 18431, r));

  kovtest::TTempDir dir;
  const std::string ini = dir.Write("KOV.INI",
                                    "[GATEWAY]\r\nModbusPort=1502 ; the usual one\r\nAllowFrom=127.0.0.1 ; local\r\n"
                                    "MqttBroker=localhost:1884\r\nMqttRanges=101-105\r\nMqttFormat=JSON\r\n");
  TGatewaySettings s;
  std::string error;
  ASSERT_TRUE(ReadGatewaySettings(ini, 18431, s, error)) << error;
  EXPECT_EQ(s.ModbusPort, 1502);
  EXPECT_TRUE(s.AllowFrom.Allows("127.0.0.1"));
  EXPECT_FALSE(s.AllowFrom.Allows("127.0.0.2"));
  EXPECT_EQ(s.MqttHost, "localhost");
  EXPECT_EQ(s.MqttPort, 1884);
  EXPECT_TRUE(s.MqttJson);
  // The INI text has no ReadOnly line, so this is the default: writing has to be switched on
  // explicitly.
  EXPECT_TRUE(s.ReadOnly);
  dir.Write("BAD.INI", "[GATEWAY]\r\nModbusPort=70000\r\n");
  EXPECT_FALSE(ReadGatewaySettings(dir / "BAD.INI", 18431, s, error));
}

}  // namespace
