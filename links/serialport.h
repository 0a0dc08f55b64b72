// The serial port on Linux: termios for the line settings, the modem-line
// ioctls for RTS, DTR and the status lines, poll() for reads bounded in time.
// All OS-specific port code lives in serialport.cpp. On a pseudo-terminal,
// which has no modem lines, the line calls fail quietly.
//
// One owner thread at a time; not thread-safe.
#pragma once

#include <cstdint>
#include <string>

// Modem status bits as stored in word 2046.
constexpr uint16_t kModemCts = 0x10;
constexpr uint16_t kModemDsr = 0x20;
constexpr uint16_t kModemRing = 0x40;
constexpr uint16_t kModemCarrier = 0x80;

struct TPortSettings {
  int32_t Baudrate = 9600;
  uint8_t Databits = 8;  // 5..8
  uint8_t Parity = 2;    // 2 = even, 1 = odd, 0 = none
  bool TwoStopBits = true;
};

// Sets a line speed for which termios has no constant (serialbaud.cpp).
bool SetAnyBaudrate(int fd, int32_t baud);

// "COMn" (any case, an optional ":", also in the Windows device namespace
// form "\\.\COMn") names /dev/ttyS(n-1); "NUL" names no device (empty
// result); any other name is a device path as it stands.
std::string SerialDevicePath(const std::string& comPort);

class TSerialPort {
 public:
  TSerialPort() = default;
  ~TSerialPort() { Close(); }
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  // Opens the device for exclusive reading and writing and sets the line:
  // raw binary, the given speed (any positive rate the driver takes, 14400
  // or 56000 as well as the usual ones), data bits and parity (parity
  // checking only for even or odd), DTR on, RTS off, no hardware or
  // XON/XOFF handshake.
  // False (port closed) when the device cannot be opened or configured;
  // LastError() then says why, naming a refused setting ("Parity=E"). On a
  // pseudo-terminal the line settings it cannot hold are no failure (said
  // once on stderr per process).
  bool Open(const std::string& device, const TPortSettings& settings);
  const std::string& LastError() const { return Error; }
  void Close();
  bool IsOpen() const { return Fd >= 0; }

  // Reads up to maxBytes. Waits at most firstByteMs for the first byte (to
  // the microsecond, never less); once bytes came it takes what is there
  // and, with gapMs > 0, what follows within gapMs, and returns. Returns the
  // count (0 on time-out or error).
  int32_t Read(uint8_t* buffer, int32_t maxBytes, int32_t firstByteMs, int32_t gapMs);
  // The last Read ended on an error of the port (an unplugged adapter, a
  // pseudo-terminal whose other side closed), not on its time-out.
  bool LastReadFailed() const { return ReadFailed; }
  // Writes all bytes (bounded by writeTimeoutMs); false on error or time-out.
  bool Write(const uint8_t* data, int32_t count, int32_t writeTimeoutMs);
  // Waits until the written bytes have left the port (not on a
  // pseudo-terminal, which has no line).
  void Drain();
  // Discards pending line errors (parity, framing, overrun) before a send.
  void ClearErrors();
  void SetRts(bool on);
  // The status lines as kModem* bits; 0 when the port has no modem lines.
  uint16_t ModemStatus();

  int Handle() const { return Fd; }
  // The port refused the modem-line calls (a pseudo-terminal).
  bool HasModemLines() const { return !NoModemLines; }

 private:
  void NoteLineError();
  int Fd = -1;
  std::string Error;
  bool NoModemLines = false;
  bool PseudoTerminal = false;
  bool ReadFailed = false;
};
