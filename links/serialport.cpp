#include "links/serialport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The kernel's "no such ioctl" as user space may see it (ENOIOCTLCMD is
// turned into ENOTTY, but some drivers leak 515).
constexpr int ENOIOCTLCMD_FALLBACK = 515;

using TClock = std::chrono::steady_clock;

int32_t MsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  return left > 0 ? static_cast<int32_t>(left) : 0;
}

speed_t SpeedOf(int32_t baud) {
  switch (baud) {
    case 300:
      return B300;
    case 600:
      return B600;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    case 230400:
      return B230400;
    case 460800:
      return B460800;
    case 921600:
      return B921600;
    default:
      return 0;
  }
}

// A pseudo-terminal (a socat pair, a terminal emulator): its line settings
// mean nothing, and the kernel may refuse some of them again on a later open
// (parity on a pty that had it: EINVAL).
bool IsPseudoTerminal(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned maj = major(st.st_rdev);
  // 136..143 the Unix 98 slaves, 2/3 the old BSD masters and slaves, 5:2 ptmx.
  return (maj >= 136 && maj <= 143) || maj == 2 || maj == 3 || (maj == 5 && minor(st.st_rdev) == 2);
}

std::atomic<bool> PtyNoticeGiven{false};

bool Apply(int fd, const termios& tio) {
  return tcsetattr(fd, TCSANOW, &tio) == 0;
}

// The first of the settings the port refuses, tried one at a time on the
// wanted ones; the text names it as the settings file does.
std::string RefusedSetting(int fd, const termios& wanted, const TPortSettings& settings) {
  termios t = wanted;
  t.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
  t.c_iflag &= ~static_cast<tcflag_t>(INPCK);
  if ((wanted.c_cflag & PARENB) && Apply(fd, t)) return std::string("Parity=") + (settings.Parity == 1 ? "O" : "E");
  t = wanted;
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
  if (settings.Databits != 8 && Apply(fd, t)) return "Databits=" + std::to_string(settings.Databits);
  t = wanted;
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
  if ((wanted.c_cflag & CSTOPB) && Apply(fd, t)) return "two stop bits";
  t = wanted;
  if (cfsetispeed(&t, B9600) == 0 && cfsetospeed(&t, B9600) == 0 && settings.Baudrate != 9600 && Apply(fd, t))
    return "Baudrate=" + std::to_string(settings.Baudrate);
  return "the line settings";
}

}  // namespace

std::string SerialDevicePath(const std::string& comPort) {
  std::string name = comPort;
  while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
  std::string upper;
  for (char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  // Windows names ports from COM10 on in its device namespace: "\\.\COM10".
  if (upper.rfind("\\\\.\\", 0) == 0) upper.erase(0, 4);
  if (upper.empty() || upper == "NUL") return "";
  if (upper.size() > 3 && upper.compare(0, 3, "COM") == 0) {
    int n = 0;
    bool digits = true;
    for (size_t k = 3; k < upper.size(); ++k) {
      if (!std::isdigit(static_cast<unsigned char>(upper[k])) || n > 1000) {
        digits = false;
        break;
      }
      n = n * 10 + (upper[k] - '0');
    }
    if (digits && n >= 1) return "/dev/ttyS" + std::to_string(n - 1);
  }
  return comPort;
}

bool TSerialPort::Open(const std::string& device, const TPortSettings& settings) {
  Close();
  Error.clear();
  if (device.empty()) return false;
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    Error = device + ": " + std::strerror(errno);
    return false;
  }
  termios tio{};
  if (!isatty(fd) || tcgetattr(fd, &tio) != 0) {
    Error = device + ": not a serial port";
    ::close(fd);
    return false;
  }
  // Not shared: a second open of the device fails while we hold it.
  ioctl(fd, TIOCEXCL);
  cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CIBAUD
  // Input speed as the output speed: an input speed set through termios2
  // (by an earlier open at a rate without a constant, or another program)
  // would otherwise stay as it was.
  tio.c_cflag &= ~static_cast<tcflag_t>(CIBAUD);
#endif
  tio.c_cflag |= CLOCAL | CREAD;
  switch (settings.Databits) {
    case 5:
      tio.c_cflag |= CS5;
      break;
    case 6:
      tio.c_cflag |= CS6;
      break;
    case 7:
      tio.c_cflag |= CS7;
      break;
    default:
      tio.c_cflag |= CS8;
      break;
  }
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  if (settings.Parity == 2 || settings.Parity == 1) {
    tio.c_cflag |= PARENB;
    if (settings.Parity == 1) tio.c_cflag |= PARODD;
    tio.c_iflag |= INPCK;
  }
  if (settings.TwoStopBits) tio.c_cflag |= CSTOPB;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  // A speed without a termios constant is set afterwards through termios2.
  const speed_t speed = SpeedOf(settings.Baudrate);
  const speed_t first = speed != 0 ? speed : B9600;
  if (settings.Baudrate <= 0 || cfsetispeed(&tio, first) != 0 || cfsetospeed(&tio, first) != 0) {
    Error = device + ": no such Baudrate " + std::to_string(settings.Baudrate);
    ::close(fd);
    return false;
  }
  if (!Apply(fd, tio) || (speed == 0 && !SetAnyBaudrate(fd, settings.Baudrate))) {
    const int err = errno;
    if (!IsPseudoTerminal(fd)) {
      // A real port that refuses a setting would talk to the PLC wrongly.
      Error = device + ": the port refuses " + RefusedSetting(fd, tio, settings) + " (" + std::strerror(err) + ")";
      ::close(fd);
      return false;
    }
    // A pseudo-terminal carries bytes whatever its line settings: those it
    // cannot hold are no failure. Raw mode without parity is tried; what
    // the terminal then keeps is used.
    termios plain = tio;
    plain.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    plain.c_iflag &= ~static_cast<tcflag_t>(INPCK);
    Apply(fd, plain);
    if (!PtyNoticeGiven.exchange(true))
      std::fprintf(stderr, "%s: a pseudo-terminal does not take every line setting (%s); it runs with its own\n",
                   device.c_str(), std::strerror(err));
  }
  Fd = fd;
  NoModemLines = false;
  // Unix98 pseudo-terminal slaves (majors 136-143): no line to drain.
  struct stat st {};
  PseudoTerminal = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
  // DTR held on, RTS off until a frame is sent (no modem lines on a pty).
  int bits = TIOCM_DTR;
  if (ioctl(Fd, TIOCMBIS, &bits) != 0) NoteLineError();
  SetRts(false);
  return true;
}

void TSerialPort::Close() {
  if (Fd >= 0) ::close(Fd);
  Fd = -1;
}

int32_t TSerialPort::Read(uint8_t* buffer, int32_t maxBytes, int32_t firstByteMs, int32_t gapMs) {
  ReadFailed = Fd < 0;
  if (Fd < 0 || maxBytes <= 0) return 0;
  int32_t got = 0;
  // A monotonic deadline in microseconds: a 2 ms wait is 2 ms, not the 1 ms
  // a whole-millisecond count of the time left would make of it.
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(firstByteMs);
  while (got < maxBytes) {
    // With no gap to wait for, what the last read brought is all there is.
    if (got > 0 && gapMs <= 0) break;
    int64_t waitUs = int64_t(gapMs) * 1000;
    if (got == 0) {
      waitUs = std::chrono::duration_cast<std::chrono::microseconds>(deadline - TClock::now()).count();
      if (waitUs < 0) waitUs = 0;
    }
    const timespec wait{static_cast<time_t>(waitUs / 1000000), static_cast<long>((waitUs % 1000000) * 1000)};
    pollfd p{Fd, POLLIN, 0};
    const int r = ::ppoll(&p, 1, &wait, nullptr);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) ReadFailed = true;
    if (r <= 0) break;
    if (!(p.revents & POLLIN)) {
      // Hang-up or error without data: nothing more will come.
      ReadFailed = true;
      break;
    }
    const ssize_t n = ::read(Fd, buffer + got, static_cast<size_t>(maxBytes - got));
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ReadFailed = true;
      break;
    }
    got += static_cast<int32_t>(n);
  }
  return got;
}

bool TSerialPort::Write(const uint8_t* data, int32_t count, int32_t writeTimeoutMs) {
  if (Fd < 0) return false;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(writeTimeoutMs);
  int32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(Fd, data + done, static_cast<size_t>(count - done));
    if (n > 0) {
      done += static_cast<int32_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const int32_t left = MsLeft(deadline);
    if (left == 0) return false;
    pollfd p{Fd, POLLOUT, 0};
    if (::poll(&p, 1, left) <= 0) return false;
  }
  return true;
}

void TSerialPort::Drain() {
  // A pseudo-terminal's output has "left" only once the other end has read
  // it: waiting for that would cost a switch to the peer on every frame.
  if (Fd >= 0 && !PseudoTerminal) tcdrain(Fd);
}

void TSerialPort::ClearErrors() {
  // termios reports line errors in the data stream (or drops the bytes with
  // INPCK); there is no separate error state to clear.
}

void TSerialPort::SetRts(bool on) {
  if (Fd < 0 || NoModemLines) return;
  int bits = TIOCM_RTS;
  if (ioctl(Fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) NoteLineError();
}

void TSerialPort::NoteLineError() {
  // A pseudo-terminal (or an adapter without modem lines) refuses the line
  // calls for good; they are not tried again on every frame.
  if (errno == ENOTTY || errno == EINVAL || errno == ENOIOCTLCMD_FALLBACK) NoModemLines = true;
}

uint16_t TSerialPort::ModemStatus() {
  int lines = 0;
  if (Fd < 0 || NoModemLines) return 0;
  if (ioctl(Fd, TIOCMGET, &lines) != 0) {
    NoteLineError();
    return 0;
  }
  uint16_t status = 0;
  if (lines & TIOCM_CTS) status |= kModemCts;
  if (lines & TIOCM_DSR) status |= kModemDsr;
  if (lines & TIOCM_RI) status |= kModemRing;
  if (lines & TIOCM_CD) status |= kModemCarrier;
  return status;
}
