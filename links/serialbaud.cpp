// Line speeds that termios has no constant for (Windows offers 14400,
// 28800, 56000, 128000 and 256000 among its standard rates, and plant files
// name them) are set through the kernel's termios2 interface. Kept apart
// from serialport.cpp: the kernel's termios headers and the C library's
// cannot be included together.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cstdint>

bool SetAnyBaudrate(int fd, int32_t baud) {
  if (fd < 0 || baud <= 0) return false;
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = static_cast<speed_t>(baud);
  tio.c_ospeed = static_cast<speed_t>(baud);
  return ioctl(fd, TCSETS2, &tio) == 0;
}
