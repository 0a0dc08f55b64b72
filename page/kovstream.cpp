#include "page/kovstream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

bool TKovStream::ReadU8(uint8_t& v) {
  if (Remaining() < 1) return false;
  v = Bytes[Pos++];
  return true;
}

bool TKovStream::ReadU16(uint16_t& v) {
  if (Remaining() < 2) return false;
  v = static_cast<uint16_t>(Bytes[Pos] | (Bytes[Pos + 1] << 8));
  Pos += 2;
  return true;
}

bool TKovStream::ReadI16(int16_t& v) {
  uint16_t u = 0;
  if (!ReadU16(u)) return false;
  v = static_cast<int16_t>(u);
  return true;
}

bool TKovStream::ReadBytes(void* dst, size_t n) {
  if (Remaining() < n) return false;
  if (n > 0) std::memcpy(dst, Bytes.data() + Pos, n);
  Pos += n;
  return true;
}

bool TKovStream::ReadString8(std::string& s) {
  const size_t start = Pos;
  uint8_t n = 0;
  if (!ReadU8(n)) return false;
  if (Remaining() < n) {
    Pos = start;
    return false;
  }
  s.assign(reinterpret_cast<const char*>(Bytes.data() + Pos), n);
  Pos += n;
  return true;
}

void TKovStream::WriteU16(uint16_t v) {
  Bytes.push_back(static_cast<uint8_t>(v & 0xFF));
  Bytes.push_back(static_cast<uint8_t>(v >> 8));
}

void TKovStream::WriteBytes(const void* src, size_t n) {
  const auto* p = static_cast<const uint8_t*>(src);
  Bytes.insert(Bytes.end(), p, p + n);
}

void TKovStream::WriteString8(const std::string& s) {
  const size_t n = s.size() < 255 ? s.size() : 255;
  WriteU8(static_cast<uint8_t>(n));
  WriteBytes(s.data(), n);
}

bool WriteFileBytes(const std::string& fileName, const std::vector<uint8_t>& bytes) {
  std::string tmp = fileName + ".XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The page keeps the permissions a new file would get, not mkstemp's 0600.
  const mode_t mask = umask(0);
  umask(mask);
  if (ok && fchmod(fd, 0666 & ~mask) != 0) ok = false;
  if (close(fd) != 0) ok = false;
  if (ok && std::rename(name.data(), fileName.c_str()) != 0) ok = false;
  if (!ok) std::remove(name.data());
  return ok;
}
