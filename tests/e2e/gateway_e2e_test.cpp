// The plant data gateway on the demo plant run the way ./run runs it: a
// socat pair, the animated PLC simulator, the display offscreen, and
// kovtool gateway as a process of its own; read with mbpoll (a Modbus
// client of its own) and libmodbus, written with libmodbus.
#include <modbus/modbus.h>

#include <cerrno>

#include "tests/e2e/e2e_util.h"

namespace e2e {
namespace {

class E2eGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CopyDemo(Plant)) << SourceDir();
    std::filesystem::create_directory(Plant.Dir + ".link");
    Port = FreePort();
    std::string ini = ReadFile(Plant.Settings());
    ini += "\r\n[GATEWAY]\r\nModbusPort=" + std::to_string(Port) + "\r\nReadOnly=0\r\n";
    Plant.Write("KOV.INI", ini);
  }
  void TearDown() override {
    Gateway.Stop();
    Display.Stop();
    Sim.Stop();
    Socat.Stop();
  }
  void StartPlant() {
    const std::string link = Plant.Dir + ".link/";
    ASSERT_TRUE(Socat.Start({"/usr/bin/socat", "pty,raw,echo=0,link=" + link + "plc",
                             "pty,raw,echo=0,link=" + link + "kov"},
                            Plant.Dir, Plant.Log("socat")));
    ASSERT_TRUE(WaitUntil(
        [&] { return std::filesystem::exists(link + "plc") && std::filesystem::exists(link + "kov"); }, 10000));
    ASSERT_TRUE(Sim.Start({Kovtool(), "plc-sim", "--serial", link + "plc", "--animate", "--dump", Plant.Dir + "plc.bin"},
                          Plant.Dir, Plant.Log("plcsim")));
    ASSERT_TRUE(WaitUntil([&] { return Sim.Output().find("ready") != std::string::npos; }, 20000)) << Sim.Logs();
    ASSERT_TRUE(Plant.StartDisplay(Display));
    ASSERT_TRUE(WaitForClock(View)) << Display.Logs();
    ASSERT_TRUE(Gateway.Start({Kovtool(), "gateway", "--settings", Plant.Settings()}, Plant.Dir, Plant.Log("gateway")));
    ASSERT_TRUE(WaitUntil([&] { return Gateway.Output().find("ready") != std::string::npos; }, 20000))
        << Gateway.Logs();
  }
  // Words first.. of the demo read by mbpoll (one poll, 0-based references).
  std::vector<int> Mbpoll(int first, int count) {
    TRunResult r = RunToEnd({"/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-0", "-r", std::to_string(first), "-c",
                             std::to_string(count), "-t", "4", "-1", "-q", "-p", std::to_string(Port), "127.0.0.1"},
                            Plant.Log("mbpoll"), 30000, Plant.Dir);
    std::vector<int> values;
    std::istringstream lines(r.Out);
    std::string line;
    for (int i = 0; i < 1000 && std::getline(lines, line); ++i) {
      // "[101]: 	57"
      const size_t close = line.find("]:");
      if (line.empty() || line[0] != '[' || close == std::string::npos) continue;
      values.push_back(std::atoi(line.c_str() + close + 2));
    }
    return values;
  }

  TPlant Plant{"KovE2eGateway"};
  int Port = 0;
  TProcess Socat, Sim, Display, Gateway;
  TSectionView View{Plant.Shm};
};

TEST_F(E2eGateway, ClientsReadTheAnimatedWordsAndASetPointReachesThePlc) {
  StartPlant();
  // mbpoll sees the simulator's counter (word 102) move.
  std::vector<int> first = Mbpoll(101, 5);
  ASSERT_EQ(first.size(), 5u) << Gateway.Logs();
  EXPECT_TRUE(WaitUntil([&] { std::vector<int> now = Mbpoll(102, 1); return !now.empty() && now[0] != first[1]; },
                        20000));

  modbus_t* ctx = modbus_new_tcp("127.0.0.1", Port);
  ASSERT_TRUE(ctx);
  modbus_set_slave(ctx, 1);
  modbus_set_response_timeout(ctx, 20, 0);
  ASSERT_EQ(modbus_connect(ctx), 0);
  uint16_t regs[5] = {};
  ASSERT_EQ(modbus_read_registers(ctx, 101, 5, regs), 5);
  // The set point (word 111) lies in SET.UPD (110..119); word 200 does not.
  EXPECT_EQ(modbus_write_register(ctx, 111, 1234), 1) << modbus_strerror(errno);
  EXPECT_EQ(modbus_write_register(ctx, 200, 1), -1);
  EXPECT_EQ(errno, MODBUS_ENOBASE + MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS);
  modbus_close(ctx);
  modbus_free(ctx);

  // The PLC has the set point: its image, written when it stops.
  EXPECT_TRUE(WaitUntil([&] { return View.Word(111) == 1234; }, 20000));
  Gateway.Stop();
  Display.Stop();
  ASSERT_TRUE(Sim.Stop()) << Sim.Logs();
  const std::string image = ReadFile(Plant.Dir + "plc.bin");
  ASSERT_GE(image.size(), 2u * 201);
  EXPECT_EQ(static_cast<uint8_t>(image[222]) | static_cast<uint8_t>(image[223]) << 8, 1234);
  EXPECT_EQ(static_cast<uint8_t>(image[400]) | static_cast<uint8_t>(image[401]) << 8, 0);
}

TEST_F(E2eGateway, KeepsListeningWhileTheDisplayIsDownAndServesItAgain) {
  StartPlant();
  ASSERT_EQ(Mbpoll(101, 1).size(), 1u);
  ASSERT_TRUE(Display.Stop()) << Display.Logs();
  EXPECT_TRUE(WaitUntil([&] { return Gateway.Errors().find("is gone") != std::string::npos; }, 20000))
      << Gateway.Logs();
  EXPECT_TRUE(Mbpoll(101, 1).empty());  // exception 4 while no display runs
  ASSERT_TRUE(Plant.StartDisplay(Display, "kovview2"));
  EXPECT_TRUE(WaitUntil([&] { return Mbpoll(101, 1).size() == 1; }, 40000)) << Gateway.Logs();
  EXPECT_TRUE(Gateway.Running());
}

}  // namespace
}  // namespace e2e
