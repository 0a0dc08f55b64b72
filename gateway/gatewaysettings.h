// The plant data gateway's settings: section [GATEWAY] of the main settings
// file, beside the display's own sections.
//
//   ModbusPort=1502        Modbus TCP port; 0 (the default) = no Modbus server
//   Bind=127.0.0.1         address the Modbus server listens on
//   AllowFrom=...          peers allowed to connect (the list form of NET AllowFrom)
//   UnitId=1               Modbus unit id answered besides 255 (a server addressed directly); 0: any
//   MaxClients=32          Modbus connections at once (one more is closed at once)
//   IdleTime=60            seconds a silent Modbus connection stays open (0 = for ever)
//   MqttBroker=host:port   MQTT broker; empty (the default) = no MQTT
//   MqttTopic=kovview      topic prefix
//   MqttRanges=101-105,300 words published (first-last or single words)
//   MqttFormat=word        "word": one retained topic a word; "json": one message a range
//   MqttPeriod=500         milliseconds between two looks at the words (at least 50)
//   ReadOnly=1             1 (the default): no writes from either side
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "links/netallow.h"

struct TGatewaySettings {
  int32_t ModbusPort = 0;
  std::string Bind = "127.0.0.1";
  TNetAllowList AllowFrom;  // loopback only without the key
  int32_t UnitId = 1;
  int32_t MaxClients = 32;
  int32_t IdleTime = 60;
  std::string MqttHost;  // empty: no MQTT
  int32_t MqttPort = 1883;
  std::string MqttTopic = "kovview";
  std::vector<std::pair<int32_t, int32_t>> MqttRanges;  // first, last word
  bool MqttJson = false;
  int32_t MqttPeriod = 500;
  bool ReadOnly = true;
};

// Reads [GATEWAY] of iniPath; maxWord bounds the ranges. False with a
// message in error when a value is unusable (a port past 65535, a range
// past maxWord, a broker without a host, an unknown format).
bool ReadGatewaySettings(const std::string& iniPath, int32_t maxWord, TGatewaySettings& out, std::string& error);

// "101-105, 300-323, 2056" into ranges; false at the first bad item.
bool ParseWordRanges(const std::string& text, int32_t maxWord, std::vector<std::pair<int32_t, int32_t>>& out);
