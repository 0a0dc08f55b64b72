// Dial-up for the network client, through NetworkManager's command-line
// client "nmcli". This file stands where the system's dialling functions
// were; the outcome is the same: connected or not.
//
//   DialupName "0"   dial:  nmcli networking on          (only when not yet connected)
//                    end:   nmcli networking off         (only when this program turned it on)
//   other name       dial:  nmcli connection up id NAME
//                    end:   nmcli connection down id NAME
//   connected state:        nmcli -t -f STATE general    ("connected..." = up)
//
// Programs are started with posix_spawnp and an argument vector, never
// through a shell, so a connection name is always one argument whatever it
// holds. Every wait is bounded; a program that overstays is killed (only the
// process started here, by its pid). No "nmcli" on PATH counts as dial-up that
// cannot start.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Outcome of one program run.
struct TProgramRun {
  bool Started = false;  // the program was found and started
  bool Exited = false;   // it ended by itself within the time-out
  int ExitCode = -1;     // its exit status when Exited
  std::string Out;       // what it wrote on stdout (at most 64 KiB kept)
};

// Runs argv[0] (searched on PATH) with argv, stdin from /dev/null, stderr
// discarded, and waits at most timeoutMs for it to end; when stop (if
// given) turns true first, the program is killed then (a thread told to
// end does not wait out a dial). Any thread.
TProgramRun RunProgram(const std::vector<std::string>& argv, int timeoutMs,
                       const std::function<bool()>& stop = {});

// True when an executable "nmcli" is on PATH. Checked at start-up: without it
// the dial-up is switched off.
bool DialupToolPresent();

// One dial-up connection made by the network client (thread of the client).
class TDialupConnection {
 public:
  explicit TDialupConnection(std::string name) : Name(std::move(name)) {}

  // Dials, then asks the connected state once a second (at most
  // ConnectWaitS times, stopping as soon as stop() is true) until it is
  // reported. A dial that does not reach the connected state is hung up.
  // Returns whether the connection is up.
  bool Dial(const std::function<bool()>& stop);

  // Hangs up what Dial brought up; nothing when it brought nothing up.
  void HangUp();

  bool Connected() const { return IsUp; }
  const std::string& EntryName() const { return Name; }

  // One query of the connected state (given up when stop turns true).
  static bool ConnectedState(const std::function<bool()>& stop = {});

  static constexpr int kDialConnectWaitS = 60;
  int ConnectWaitS = kDialConnectWaitS;  // queries of the state after a dial, one a second
  static constexpr int kDialCommandTimeoutMs = 120000;  // connection up/down may negotiate
  static constexpr int kQueryTimeoutMs = 5000;

 private:
  std::string Name;
  bool IsUp = false;
  bool MadeIt = false;  // this program brought the connection up
};
