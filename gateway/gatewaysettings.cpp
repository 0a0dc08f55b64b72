/*
 * Turns the [GATEWAY] section into a filled TGatewaySettings, or stops at the first unusable value
 * with a message naming the key. ReadGatewaySettings begins from the struct's defaults and takes
 * each key in turn, so after a failure out holds the values read so far. Some numbers out of range
 * are errors (ports, unit id), while others are pulled to the nearest limit (MaxClients, IdleTime,
 * MqttPeriod). ParseWordRanges does the range list and can be used alone.
 */
#include "gateway/gatewaysettings.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/inifile.h"
#include "foundation/settings.h"

namespace {

constexpr const char* kSection = "GATEWAY";

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// A decimal number of at most 9 digits.
bool ParseDecimal(const std::string& text, int32_t& out) {
  // Nine digits keep v within int32_t (999999999 at most), so the sum below cannot overflow. The
  // empty text is refused here, which is what makes "5-" and "-5" bad ranges.
  if (text.empty() || text.size() > 9) return false;
  int32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// "101-105, 300" gives (101,105) and (300,300). Empty items are skipped, so an empty text succeeds
// with no ranges. On false, out keeps the items before the bad one.
bool ParseWordRanges(const std::string& text, int32_t maxWord, std::vector<std::pair<int32_t, int32_t>>& out) {
  out.clear();
  size_t pos = 0;
  // After the last item pos is size + 1, which ends the loop.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    const std::string item = Trimmed(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) {
      if (comma == text.size()) break;
      continue;
    }
    const size_t dash = item.find('-');
    int32_t first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!ParseDecimal(item, first)) return false;
      last = first;
    } else if (!ParseDecimal(Trimmed(item.substr(0, dash)), first) ||
               !ParseDecimal(Trimmed(item.substr(dash + 1)), last)) {
      return false;
    }
    // No check for a negative first is needed, as ParseDecimal takes no sign.
    if (last < first || last > maxWord) return false;
    out.emplace_back(first, last);
  }
  return true;
}

bool ReadGatewaySettings(const std::string& iniPath, int32_t maxWord, TGatewaySettings& out, std::string& error) {
  out = TGatewaySettings{};
  const TIniFile ini(iniPath);
  auto text = [&](const char* key, const std::string& def) { return StripComment(ini.ReadString(kSection, key, def)); };
  auto number = [&](const char* key, int32_t def) { return ParseIntDef(text(key, std::to_string(def)), def); };

  out.ModbusPort = number("ModbusPort", 0);
  if (out.ModbusPort < 0 || out.ModbusPort > 65535) {
    error = "GATEWAY ModbusPort=" + std::to_string(out.ModbusPort) + " is not a port (0..65535)";
    return false;
  }
  out.Bind = text("Bind", "127.0.0.1");
  if (out.Bind.empty()) out.Bind = "127.0.0.1";
  std::vector<std::string> bad;
  out.AllowFrom.Parse(text("AllowFrom", ""), &bad);
  // Ignored items do not fail the read: error can hold text although the result is true.
  for (const std::string& item : bad) error += "GATEWAY AllowFrom: ignored \"" + item + "\"\n";
  out.UnitId = number("UnitId", 1);
  if (out.UnitId < 0 || out.UnitId > 255) {
    error = "GATEWAY UnitId=" + std::to_string(out.UnitId) + " is not a unit id (0..255)";
    return false;
  }
  out.MaxClients = std::max(1, std::min(number("MaxClients", 32), 1000));
  out.IdleTime = std::max(0, number("IdleTime", 60));

  const std::string broker = text("MqttBroker", "");
  if (!broker.empty()) {
    // Without a colon, substr(0, npos) is the whole text and MqttPort keeps its default;
    // "plant:1884" gives host plant and port 1884.
    const size_t colon = broker.rfind(':');
    out.MqttHost = Trimmed(broker.substr(0, colon));
    if (colon != std::string::npos) {
      int32_t port = 0;
      if (!ParseDecimal(Trimmed(broker.substr(colon + 1)), port) || port < 1 || port > 65535) {
        error = "GATEWAY MqttBroker=" + broker + ": the port is not 1..65535";
        return false;
      }
      out.MqttPort = port;
    }
    if (out.MqttHost.empty()) {
      error = "GATEWAY MqttBroker=" + broker + " names no host";
      return false;
    }
  }
  const std::string topic = text("MqttTopic", "kovview");
  // Slashes at the end are dropped below, "a/b//" becoming "a/b", but a topic of one "/" stays.
  out.MqttTopic = topic.empty() ? "kovview" : topic;
  while (out.MqttTopic.size() > 1 && out.MqttTopic.back() == '/') out.MqttTopic.pop_back();
  // MQTT allows + and # in subscriptions, not in the topic name of a published message.
  if (out.MqttTopic.find_first_of("+#") != std::string::npos) {
    error = "GATEWAY MqttTopic=" + topic + ": a topic prefix has no wildcards";
    return false;
  }
  const std::string ranges = text("MqttRanges", "");
  if (!ParseWordRanges(ranges, maxWord, out.MqttRanges)) {
    error = "GATEWAY MqttRanges=" + ranges + ": give first-last word ranges within 0.." + std::to_string(maxWord);
    return false;
  }
  const std::string format = Lower(text("MqttFormat", "word"));
  if (format == "json") out.MqttJson = true;
  else if (format != "word") {
    error = "GATEWAY MqttFormat=" + format + ": give word or json";
    return false;
  }
  out.MqttPeriod = std::max(50, number("MqttPeriod", 500));
  out.ReadOnly = number("ReadOnly", 1) != 0;
  return true;
}
