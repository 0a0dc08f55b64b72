/*
 * Mirrors chosen words to an MQTT broker and turns set messages into word writes. libmosquitto's
 * network thread runs the callbacks, where Take checks incoming writes and queues them; Writer
 * performs them and answers; Publisher samples the ranges and sends what differs from Published.
 * WakeLock guards Queue and the wake-ups, while atomics carry the connection state and the request
 * to publish everything again. Start brings up the network loop before the two workers, and Stop
 * ends the workers before it destroys the client they publish through.
 */
#include "gateway/mqttgateway.h"

#include <mosquitto.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "foundation/settings.h"

namespace {

constexpr int kKeepAliveS = 30;
constexpr unsigned kReconnectFirstS = 1;
constexpr unsigned kReconnectMaxS = 30;

// A decimal word number of at most 6 digits.
bool ParseWord(const std::string& text, int32_t& word) {
  // Six digits keep v at 999999 at most, so it cannot overflow; whether such a word exists is left
  // to MayWrite.
  if (text.empty() || text.size() > 6) return false;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  word = v;
  return true;
}

}  // namespace

bool TMqttGateway::ParseValue(const std::string& raw, uint16_t& value) {
  size_t b = 0, e = raw.size();
  while (b < e && (raw[b] == ' ' || raw[b] == '\t' || raw[b] == '\r' || raw[b] == '\n')) ++b;
  while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t' || raw[e - 1] == '\r' || raw[e - 1] == '\n')) --e;
  std::string t = raw.substr(b, e - b);
  int base = 10;
  if (!t.empty() && t[0] == '$') {
    base = 16;
    t.erase(0, 1);
  } else if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.erase(0, 2);
  }
  // The length counts after the prefix is gone: "$0004" leaves "0004" and gives 4, while a bare
  // "$" leaves nothing and is refused. Even five hex digits (0xFFFFF = 1048575) fit in v, so the
  // range test below sees the true value.
  if (t.empty() || t.size() > 5) return false;
  uint32_t v = 0;
  for (char c : t) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (v > 65535) return false;
  value = static_cast<uint16_t>(v);
  return true;
}

TMqttGateway::TMqttGateway(TGatewayWords& words, const TGatewaySettings& settings)
    : Words(words), Settings(settings) {
  // One slot for each word of each range, in range order: 101-105 and 110-111 make 5 + 2 = 7.
  // PublishLoop and PublishChanged walk the ranges the same way, so one index means the same word
  // in both vectors. No uint16_t equals -1, so a word not yet sent counts as changed.
  size_t n = 0;
  for (auto [first, last] : Settings.MqttRanges) n += static_cast<size_t>(last - first + 1);
  Published.assign(n, -1);
}

TMqttGateway::~TMqttGateway() { Stop(); }

bool TMqttGateway::Start(std::string& error) {
  mosquitto_lib_init();
  const std::string id = "kovview-gateway-" + std::to_string(getpid());
  Mosq = mosquitto_new(id.c_str(), true, this);
  if (!Mosq) {
    error = "cannot make an MQTT client";
    return false;
  }
  // The callbacks are set before the network thread starts, so no connection or message goes by
  // unseen.
  mosquitto_connect_callback_set(Mosq, OnConnect);
  mosquitto_disconnect_callback_set(Mosq, OnDisconnect);
  mosquitto_message_callback_set(Mosq, OnMessage);
  mosquitto_reconnect_delay_set(Mosq, kReconnectFirstS, kReconnectMaxS, true);
  // A broker that is not there yet is tried again by the network loop.
  const int rc = mosquitto_connect_async(Mosq, Settings.MqttHost.c_str(), Settings.MqttPort, kKeepAliveS);
  // MOSQ_ERR_ERRNO is a system error such as a refused connection, which may pass; any other
  // failure ends Start.
  if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
    error = std::string("MQTT broker ") + Settings.MqttHost + ": " + mosquitto_strerror(rc);
    mosquitto_destroy(Mosq);
    Mosq = nullptr;
    return false;
  }
  if (rc != MOSQ_ERR_SUCCESS) {
    std::fprintf(stderr, "gateway: MQTT broker %s:%d not reached (%s); trying again\n", Settings.MqttHost.c_str(),
                 Settings.MqttPort, std::strerror(errno));
    // Written before the network thread exists, so it cannot race with the callbacks. It keeps
    // OnDisconnect from reporting the same outage again.
    ToldLost = true;
  }
  if (mosquitto_loop_start(Mosq) != MOSQ_ERR_SUCCESS) {
    error = "cannot start the MQTT network thread";
    mosquitto_destroy(Mosq);
    Mosq = nullptr;
    return false;
  }
  Stopping = false;
  Publisher = std::thread([this] { PublishLoop(); });
  Writer = std::thread([this] { WriteLoop(); });
  return true;
}

void TMqttGateway::Stop() {
  // Mosq is null before Start and after Stop, so a second call, such as the destructor's, does
  // nothing.
  if (!Mosq) return;
  {
    // Changing the flag under the lock keeps a thread that has just tested it from going to sleep
    // after the notify.
    std::lock_guard<std::mutex> hold(WakeLock);
    Stopping = true;
  }
  Wake.notify_all();
  // Both workers use Mosq, so they end before it is destroyed. Writes still in Queue are not
  // carried out, as WriteLoop tests Stopping first.
  if (Publisher.joinable()) Publisher.join();
  if (Writer.joinable()) Writer.join();
  mosquitto_disconnect(Mosq);
  mosquitto_loop_stop(Mosq, true);
  mosquitto_destroy(Mosq);
  Mosq = nullptr;
  mosquitto_lib_cleanup();
}

void TMqttGateway::OnConnect(mosquitto* m, void* self, int rc) {
  auto* g = static_cast<TMqttGateway*>(self);
  if (rc != 0) {
    std::fprintf(stderr, "gateway: the MQTT broker refused the connection (%s)\n", mosquitto_connack_string(rc));
    return;
  }
  std::fprintf(stderr, "gateway: MQTT connected to %s:%d\n", g->Settings.MqttHost.c_str(), g->Settings.MqttPort);
  g->ToldLost = false;
  // The client asks for a clean session, so the broker keeps no subscription across a disconnect
  // and it is made anew on each connection.
  const std::string sub = g->Settings.MqttTopic + "/set/+";
  mosquitto_subscribe(m, nullptr, sub.c_str(), 1);
  // Set before IsConnected, so that a publisher which sees the connection also sees the request to
  // publish all.
  g->PublishAll = true;
  g->IsConnected.store(true, std::memory_order_release);
  g->Wake.notify_all();
}

void TMqttGateway::OnDisconnect(mosquitto*, void* self, int) {
  auto* g = static_cast<TMqttGateway*>(self);
  g->IsConnected.store(false, std::memory_order_release);
  if (!g->Stopping && !g->ToldLost)
    std::fprintf(stderr, "gateway: lost the MQTT broker %s:%d; reconnecting\n", g->Settings.MqttHost.c_str(),
                 g->Settings.MqttPort);
  g->ToldLost = true;
}

void TMqttGateway::OnMessage(mosquitto*, void* self, const mosquitto_message* msg) {
  if (!msg || !msg->topic) return;
  // An empty message can have a null payload; it becomes an empty string, which ParseValue
  // refuses.
  const std::string payload(static_cast<const char*>(msg->payload), msg->payload ? static_cast<size_t>(msg->payloadlen) : 0);
  static_cast<TMqttGateway*>(self)->Take(msg->topic, payload);
}

void TMqttGateway::Reply(int32_t word, const std::string& text) {
  const std::string topic = Settings.MqttTopic + "/reply/" + std::to_string(word);
  mosquitto_publish(Mosq, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(), 1, false);
}

// Network thread: checks what it can at once and queues the write.
void TMqttGateway::Take(const std::string& topic, const std::string& payload) {
  const std::string prefix = Settings.MqttTopic + "/set/";
  if (topic.compare(0, prefix.size(), prefix) != 0) return;
  int32_t word = 0;
  // Without a word number there is no reply topic, so the message is dropped unanswered.
  if (!ParseWord(topic.substr(prefix.size()), word)) return;
  uint16_t value = 0;
  if (!ParseValue(payload, value)) return Reply(word, "refused: not a word value (0..65535, $hex or 0x hex)");
  // Gives an early refusal; the result of Words.Write in WriteLoop is still the one that counts.
  const TGatewayWrite may = Words.MayWrite(word, 1);
  if (may != TGatewayWrite::Ok) return Reply(word, std::string("refused: ") + GatewayWriteText(may));
  {
    std::lock_guard<std::mutex> hold(WakeLock);
    if (Queue.size() >= kMaxQueuedWrites) {
      Reply(word, "refused: too many writes waiting");
      return;
    }
    Queue.emplace_back(word, value);
  }
  Wake.notify_all();
}

void TMqttGateway::WriteLoop() {
  for (;;) {
    std::pair<int32_t, uint16_t> w;
    {
      std::unique_lock<std::mutex> hold(WakeLock);
      Wake.wait(hold, [&] { return Stopping || !Queue.empty(); });
      if (Stopping) return;
      w = Queue.front();
      Queue.pop_front();
    }
    // The lock is released by now, so a slow write does not keep Take from queueing more.
    const TGatewayWrite r = Words.Write(w.first, {w.second});
    Reply(w.first, r == TGatewayWrite::Ok ? std::string("ok") : std::string("refused: ") + GatewayWriteText(r));
  }
}

void TMqttGateway::PublishChanged(const std::vector<uint16_t>& now, bool all) {
  size_t k = 0;
  for (auto [first, last] : Settings.MqttRanges) {
    const size_t start = k;
    bool changed = false;
    for (int32_t w = first; w <= last; ++w, ++k) {
      if (!all && Published[k] == now[k]) continue;
      changed = true;
      // In JSON one changed word sends its whole range: if only 103 changes in 101-105, all five
      // values go out. The slots are therefore updated together, after that single publish
      // succeeds.
      if (Settings.MqttJson) continue;
      const std::string topic = Settings.MqttTopic + "/word/" + std::to_string(w);
      const std::string text = std::to_string(now[k]);
      // The slot changes only when libmosquitto accepts the message, so a changed word that was
      // not accepted still differs at the next look.
      if (mosquitto_publish(Mosq, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(), 0, true) ==
          MOSQ_ERR_SUCCESS)
        Published[k] = now[k];
    }
    if (!Settings.MqttJson || !changed) continue;
    std::string text = "{\"first\":" + std::to_string(first) + ",\"values\":[";
    for (size_t i = start; i < k; ++i) text += (i > start ? "," : "") + std::to_string(now[i]);
    text += "]}";
    const std::string topic = Settings.MqttTopic + "/range/" + std::to_string(first) + "-" + std::to_string(last);
    if (mosquitto_publish(Mosq, nullptr, topic.c_str(), static_cast<int>(text.size()), text.data(), 0, true) ==
        MOSQ_ERR_SUCCESS)
      for (size_t i = start; i < k; ++i) Published[i] = now[i];
  }
}

void TMqttGateway::PublishLoop() {
  std::vector<uint16_t> now(Published.size());
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(WakeLock);
      // Only Stopping ends this wait early; a wake-up meant for the writer does not cut the period
      // short.
      Wake.wait_for(hold, std::chrono::milliseconds(Settings.MqttPeriod), [&] { return Stopping.load(); });
      if (Stopping) return;
    }
    if (!Connected() || now.empty()) continue;
    const bool read = Words.WithWords([&](const uint16_t* words) {
      size_t k = 0;
      for (auto [first, last] : Settings.MqttRanges)
        for (int32_t w = first; w <= last; ++w) now[k++] = words[w];
    });
    if (!read) continue;  // no display: nothing new to say
    // The flag is taken only after a good read, so a full publish asked for while there is no
    // display stays pending.
    PublishChanged(now, PublishAll.exchange(false));
  }
}
