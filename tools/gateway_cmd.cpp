// kovtool gateway --settings FILE.INI: serves a running display's word memory
// over Modbus TCP and MQTT, as GATEWAY in the settings file says. A process
// of its own, so nothing it does can stop the display; it attaches to the
// word memory the way kovtool words does and never creates it. While no
// display runs it keeps its listeners and answers Modbus requests with
// exception 4; it serves again when the display is back.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "foundation/inifile.h"
#include "foundation/settings.h"
#include "foundation/updlist.h"
#include "gateway/gatewaysettings.h"
#include "gateway/gatewaywords.h"
#include "gateway/modbusgateway.h"
#include "gateway/mqttgateway.h"
#include "tools/commands.h"

namespace {

constexpr int kCheckMs = 250;  // how often the display's word memory is looked at

volatile std::sig_atomic_t StopGateway = 0;
void OnStop(int) { StopGateway = 1; }

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: kovtool gateway --settings FILE.INI\n"
               "\n"
               "Serves the word memory of the display that runs with FILE.INI over Modbus TCP\n"
               "(GATEWAY ModbusPort) and MQTT (GATEWAY MqttBroker). Writes from either side go\n"
               "to the PLC through the display, only into the ranges of the plant's SET.UPD,\n"
               "and only when GATEWAY ReadOnly=0. Prints \"ready\" once it listens; SIGTERM or\n"
               "SIGINT stop it.\n");
}

}  // namespace

int GatewayCommand(int argc, char** argv) {
  if (AsksForHelp(argc, argv)) {
    Usage(stdout);
    return 0;
  }
  if (argc != 3 || std::strcmp(argv[1], "--settings") != 0) {
    Usage(stderr);
    return 1;
  }
  const std::string file = argv[2];
  if (!FileExists(file)) {
    std::fprintf(stderr, "kovtool gateway: settings file %s not found\n", file.c_str());
    return 1;
  }
  ResetSettings();
  TLoadSettingsOptions options;
  options.CreateMemory = false;
  LoadSettings(RunningProgramFile(), SettingsStem(file), options);

  TGatewaySettings settings;
  std::string error;
  const bool read = ReadGatewaySettings(MainIniPath, MaxWord, settings, error);
  if (!error.empty()) std::fprintf(stderr, "kovtool gateway: %s%s", error.c_str(), error.back() == '\n' ? "" : "\n");
  if (!read) return 1;
  if (settings.ModbusPort == 0 && settings.MqttHost.empty()) {
    std::fprintf(stderr, "kovtool gateway: nothing to serve: set GATEWAY ModbusPort or MqttBroker in %s\n",
                 MainIniPath.c_str());
    return 1;
  }

  TUpdListPtr writeList;
  if (!settings.ReadOnly) LoadUpdateList(Vakiot.OletDir + "SET.UPD", true, writeList, kMaxSetBytes);
  TGatewayWords words(settings.ReadOnly, writeList ? *writeList : TUpdList{});
  words.Check();

  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  std::signal(SIGPIPE, SIG_IGN);

  std::unique_ptr<TModbusGateway> modbus;
  if (settings.ModbusPort) {
    modbus = std::make_unique<TModbusGateway>(words, settings);
    if (!modbus->Start(settings.ModbusPort, error)) {
      std::fprintf(stderr, "kovtool gateway: %s\n", error.c_str());
      return 1;
    }
    std::printf("modbus %s %u\n", settings.Bind.c_str(), modbus->Port());
  }
  std::unique_ptr<TMqttGateway> mqtt;
  if (!settings.MqttHost.empty()) {
    mqtt = std::make_unique<TMqttGateway>(words, settings);
    if (!mqtt->Start(error)) {
      std::fprintf(stderr, "kovtool gateway: %s\n", error.c_str());
      return 1;
    }
    std::printf("mqtt %s %d\n", settings.MqttHost.c_str(), settings.MqttPort);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  while (!StopGateway) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kCheckMs));
    words.Check();
  }
  if (mqtt) mqtt->Stop();
  if (modbus) modbus->Stop();
  return 0;
}
