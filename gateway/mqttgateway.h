// The gateway's MQTT side (libmosquitto): publishes the words of GATEWAY
// MqttRanges when they change, looked at every MqttPeriod ms, and takes
// writes on "<MqttTopic>/set/<word>".
//
// Topics (MqttTopic "kovview"):
//   kovview/word/101          "1234"  retained, one topic a word (MqttFormat=word)
//   kovview/range/101-105     {"first":101,"values":[1,2,3,4,5]}  retained (MqttFormat=json)
//   kovview/set/110           "$0004" or "4": a write of word 110 (to the PLC, through the display)
//   kovview/reply/110         "ok" or "refused: <reason>" after each set message
//
// The broker going away: libmosquitto reconnects with a back-off from 1 s
// doubling to 30 s; on every (re)connection the current values are
// published again. Writes wait in a bounded queue served by a thread of
// their own, so a slow mailbox never stalls the network loop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gateway/gatewaysettings.h"
#include "gateway/gatewaywords.h"

struct mosquitto;
struct mosquitto_message;

class TMqttGateway {
 public:
  static constexpr size_t kMaxQueuedWrites = 256;

  TMqttGateway(TGatewayWords& words, const TGatewaySettings& settings);
  ~TMqttGateway();
  TMqttGateway(const TMqttGateway&) = delete;
  TMqttGateway& operator=(const TMqttGateway&) = delete;

  bool Start(std::string& error);
  void Stop();
  bool Connected() const { return IsConnected.load(std::memory_order_acquire); }

  // "4", "$0004", "0x4" -> 4; false for anything else or past 65535.
  static bool ParseValue(const std::string& text, uint16_t& value);

 private:
  static void OnConnect(mosquitto* m, void* self, int rc);
  static void OnDisconnect(mosquitto* m, void* self, int rc);
  static void OnMessage(mosquitto* m, void* self, const mosquitto_message* msg);
  void Take(const std::string& topic, const std::string& payload);
  void Reply(int32_t word, const std::string& text);
  void PublishLoop();
  void WriteLoop();
  void PublishChanged(const std::vector<uint16_t>& now, bool all);

  TGatewayWords& Words;
  const TGatewaySettings Settings;
  mosquitto* Mosq = nullptr;
  std::atomic<bool> IsConnected{false};
  std::atomic<bool> PublishAll{true};
  std::atomic<bool> Stopping{false};
  bool ToldLost = false;  // network thread only

  std::vector<int32_t> Published;  // per word of the ranges, -1: not yet (publisher thread)
  std::thread Publisher, Writer;
  std::mutex WakeLock;
  std::condition_variable Wake;
  std::deque<std::pair<int32_t, uint16_t>> Queue;  // under WakeLock
};
