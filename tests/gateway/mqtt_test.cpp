// The gateway's MQTT side against a mosquitto broker started by the test on
// a loopback port, with a libmosquitto subscriber of the test's own.
#include <gtest/gtest.h>
#include <mosquitto.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "gateway/gatewaysettings.h"
#include "gateway/gatewaywords.h"
#include "gateway/mqttgateway.h"
#include "tests/gateway/gateway_fixture.h"

namespace {

using gwtest::kWaitMs;
using kovtest::WaitUntil;

// Listening with port 0 makes the system choose a port, and closing the socket lets the broker
// bind that number itself. The result is 0 if no port was chosen.
int FreePort() {
  uint16_t port = 0;
  const int fd = kovtest::ListenLoopback(port, 1);
  if (fd >= 0) close(fd);
  return port;
}

// Start may be called again after Stop and uses the same port and configuration, so a gateway
// finds the new broker where the old one was. With persistence off, the new one knows no retained
// messages.
class TBroker {
 public:
  TBroker(const kovtest::TTempDir& dir, int port) : Port(port) {
    Config = dir.Write("mosquitto" + std::to_string(port) + ".conf",
                       "listener " + std::to_string(port) + " 127.0.0.1\nallow_anonymous true\npersistence false\n");
  }
  bool Start() {
    if (!Child.Spawn({"/usr/sbin/mosquitto", "-c", Config}, true)) return false;
    // Ready once it accepts a connection.
    return WaitUntil(
        [&] {
          // Each attempt makes and destroys its own client, so failed probes leave nothing behind.
          mosquitto* m = mosquitto_new(nullptr, true, nullptr);
          const bool ok = mosquitto_connect(m, "127.0.0.1", Port, 5) == MOSQ_ERR_SUCCESS;
          if (ok) mosquitto_disconnect(m);
          mosquitto_destroy(m);
          return ok;
        },
        kWaitMs);
  }
  void Stop() { Child.Stop(); }
  const int Port;

 private:
  std::string Config;
  kovtest::TChild Child;
};

// Keeps the last payload of every topic under "<prefix>/#".
class TSubscriber {
 public:
  // The C library takes a plain function pointer, so the lambda captures nothing and gets the
  // object through the user pointer. It runs on the library's thread, which is why Last is guarded
  // by Lock. Connected means that the calls succeeded, not that messages have come.
  TSubscriber(int port, const std::string& prefix) {
    M = mosquitto_new(nullptr, true, this);
    mosquitto_message_callback_set(M, [](mosquitto*, void* self, const mosquitto_message* msg) {
      auto* s = static_cast<TSubscriber*>(self);
      std::lock_guard<std::mutex> hold(s->Lock);
      // The payload is copied by its length because it need not end in a zero, and the library
      // frees the message after the callback.
      s->Last[msg->topic] = std::string(static_cast<const char*>(msg->payload), static_cast<size_t>(msg->payloadlen));
    });
    const std::string sub = prefix + "/#";
    mosquitto_connect_callback_set(M, nullptr);
    Connected = mosquitto_connect(M, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS &&
                mosquitto_subscribe(M, nullptr, sub.c_str(), 1) == MOSQ_ERR_SUCCESS &&
                mosquitto_loop_start(M) == MOSQ_ERR_SUCCESS;
  }
  ~TSubscriber() {
    // The network thread must have ended before the client is destroyed, because its callback
    // writes into this object.
    mosquitto_disconnect(M);
    mosquitto_loop_stop(M, true);
    mosquitto_destroy(M);
  }
  // A topic not seen yet gives an empty string, so an empty payload looks the same as none.
  std::string Get(const std::string& topic) {
    std::lock_guard<std::mutex> hold(Lock);
    auto it = Last.find(topic);
    return it == Last.end() ? std::string() : it->second;
  }
  bool WaitFor(const std::string& topic, const std::string& payload) {
    return WaitUntil([&] { return Get(topic) == payload; }, kWaitMs);
  }
  void Publish(const std::string& topic, const std::string& payload) {
    // Sent with QoS 1 and not retained, so a gateway that subscribes later does not get an old
    // command.
    mosquitto_publish(M, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
  }
  bool Connected = false;

 private:
  mosquitto* M = nullptr;
  std::mutex Lock;
  std::map<std::string, std::string> Last;
};

class MqttGateway : public ::testing::Test {
 protected:
  // The library must be initialised before any other call to it, and this runs before the first
  // test's objects are made.
  static void SetUpTestSuite() { mosquitto_lib_init(); }
  void Start(bool json = false) {
    ASSERT_TRUE(Broker.Start());
    Settings.MqttHost = "127.0.0.1";
    Settings.MqttPort = Broker.Port;
    Settings.MqttTopic = "plant";
    Settings.MqttRanges = {{101, 103}, {200, 200}};
    Settings.MqttJson = json;
    Settings.MqttPeriod = 50;
    Settings.ReadOnly = false;
    Words = std::make_unique<TGatewayWords>(false, gwtest::DemoWriteList());
    ASSERT_TRUE(Words->Check());
    Gateway = std::make_unique<TMqttGateway>(*Words, Settings);
    std::string error;
    ASSERT_TRUE(Gateway->Start(error)) << error;
  }
  void TearDown() override {
    // The gateway goes before the words it works on, and the broker stops last, so the gateway can
    // still disconnect from it.
    Gateway.reset();
    Words.reset();
    Broker.Stop();
  }

  kovtest::TTempDir Dir;
  // Dir has to be declared first, because the broker's constructor writes its configuration there.
  TBroker Broker{Dir, FreePort()};
  gwtest::TStandInDisplay Display;
  TGatewaySettings Settings;
  std::unique_ptr<TGatewayWords> Words;
  std::unique_ptr<TMqttGateway> Gateway;
};

TEST_F(MqttGateway, PublishesChangedWordsAndTakesSetMessagesIntoSetUpdOnly) {
  Display.Set(101, 5);
  Display.StartLink();
  Start();
  TSubscriber sub(Broker.Port, "plant");
  ASSERT_TRUE(sub.Connected);
  EXPECT_TRUE(sub.WaitFor("plant/word/101", "5"));  // retained: there for a late subscriber
  // Word 200 was never set, so its 0 shows that the first round publishes every configured word
  // and not just changes.
  EXPECT_TRUE(sub.WaitFor("plant/word/200", "0"));
  Display.Set(102, 9);
  EXPECT_TRUE(sub.WaitFor("plant/word/102", "9"));

  // A dollar sign marks hex, so the value to arrive is 16. After the "ok" the request is already
  // recorded and can be read without waiting.
  sub.Publish("plant/set/111", "$10");
  EXPECT_TRUE(sub.WaitFor("plant/reply/111", "ok"));
  const auto taken = Display.Taken();
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].Src, 111);
  EXPECT_EQ(taken[0].Values, std::vector<uint16_t>{16});

  sub.Publish("plant/set/109", "1");
  // rfind with position 0 tests how the reply begins and leaves the rest of its wording free.
  EXPECT_TRUE(WaitUntil([&] { return sub.Get("plant/reply/109").rfind("refused: outside", 0) == 0; }, kWaitMs))
      << sub.Get("plant/reply/109");
  // Word 112 is writable, so only the value can be the reason: 70000 is above 65535.
  sub.Publish("plant/set/112", "70000");
  EXPECT_TRUE(WaitUntil([&] { return sub.Get("plant/reply/112").rfind("refused: not a word", 0) == 0; }, kWaitMs));
  EXPECT_EQ(Display.Taken().size(), 1u);
}

TEST_F(MqttGateway, JsonFormatPublishesOneMessageARange) {
  Display.Set(101, 1);
  Display.Set(102, 2);
  Display.Set(103, 3);
  Start(true);
  TSubscriber sub(Broker.Port, "plant");
  ASSERT_TRUE(sub.Connected);
  EXPECT_TRUE(sub.WaitFor("plant/range/101-103", "{\"first\":101,\"values\":[1,2,3]}"));
  // One changed word sends the whole range again.
  Display.Set(103, 30);
  EXPECT_TRUE(sub.WaitFor("plant/range/101-103", "{\"first\":101,\"values\":[1,2,30]}"));
}

TEST_F(MqttGateway, TheBrokerComingBackGetsTheCurrentValuesAgain) {
  Start();
  ASSERT_TRUE(WaitUntil([&] { return Gateway->Connected(); }, kWaitMs));
  Broker.Stop();
  // The gateway must have noticed the loss before word 101 changes, so that the change really
  // happens without a broker.
  ASSERT_TRUE(WaitUntil([&] { return !Gateway->Connected(); }, kWaitMs));
  Display.Set(101, 42);
  ASSERT_TRUE(Broker.Start());  // a new broker: nothing retained
  TSubscriber sub(Broker.Port, "plant");
  ASSERT_TRUE(sub.Connected);
  // Waits longer than elsewhere because the gateway must first reconnect.
  EXPECT_TRUE(WaitUntil([&] { return sub.Get("plant/word/101") == "42"; }, 60000));
  // Word 103 never changed, so its 0 on the new broker shows that all values are sent again.
  EXPECT_TRUE(sub.WaitFor("plant/word/103", "0"));
}

TEST(MqttValues, Parse) {
  uint16_t v = 0;
  EXPECT_TRUE(TMqttGateway::ParseValue("4", v));
  EXPECT_EQ(v, 4);
  EXPECT_TRUE(TMqttGateway::ParseValue(" $ffff\n", v));
  EXPECT_EQ(v, 65535);
  EXPECT_TRUE(TMqttGateway::ParseValue("0x10", v));
  EXPECT_EQ(v, 16);
  EXPECT_FALSE(TMqttGateway::ParseValue("65536", v));
  EXPECT_FALSE(TMqttGateway::ParseValue("-1", v));
  EXPECT_FALSE(TMqttGateway::ParseValue("", v));
  // The whole text must be a number; reading just the 1 would set a wrong value.
  EXPECT_FALSE(TMqttGateway::ParseValue("1e3", v));
}

}  // namespace
