/*
 * Decides whether a peer address may connect, from a comma-separated list of addresses and
 * networks. Parse turns each item into 16 address bytes and a prefix length, and the Allows
 * overloads bring a socket address or a text to the same form before comparing. IPv4 is held in
 * its IPv6-mapped form, so one comparison serves both families. A new object admits loopback only,
 * until Parse replaces the list.
 */
#include "links/netallow.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return s.substr(b, e - b);
}

// Whole decimal number 0..max, nothing else.
bool ParsePrefix(const std::string& s, int max, int* out) {
  // Three digits at most keep the value below 1000, so the sum cannot overflow.
  if (s.empty() || s.size() > 3) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

void MapV4(const in_addr& a4, TNetAllowList::TAddr16* out) {
  out->fill(0);
  (*out)[10] = 0xFF;
  (*out)[11] = 0xFF;
  std::memcpy(out->data() + 12, &a4, 4);
}

bool PrefixMatches(const TNetAllowList::TAddr16& a, const TNetAllowList::TAddr16& net, int prefix) {
  int full = prefix / 8;
  if (std::memcmp(a.data(), net.data(), static_cast<size_t>(full)) != 0) return false;
  int rest = prefix % 8;
  // Leaving here also keeps a 128-bit prefix from reading a 17th byte.
  if (rest == 0) return true;
  // An IPv4 /20 is stored as 116: 14 whole bytes are compared, then the 4 left over under mask
  // 0xF0.
  uint8_t mask = static_cast<uint8_t>(0xFF << (8 - rest));
  return (a[full] & mask) == (net[full] & mask);
}

}  // namespace

TNetAllowList::TNetAllowList() { SetLoopback(); }

void TNetAllowList::SetLoopback() {
  AllowAll = false;
  Nets.clear();
  TNet v4;
  in_addr lo{};
  lo.s_addr = htonl(0x7F000000u);
  MapV4(lo, &v4.Addr);
  // The 96 bits of the mapped form come before the IPv4 prefix, so /8 is stored as 104.
  v4.Prefix = 96 + 8;
  Nets.push_back(v4);
  TNet v6;
  v6.Addr.fill(0);
  v6.Addr[15] = 1;
  v6.Prefix = 128;
  Nets.push_back(v6);
}

bool TNetAllowList::ToAddr16(const std::string& text, TAddr16* out) {
  std::string t = text;
  // An IPv6 zone ("fe80::1%eth0") does not take part in the match.
  size_t pct = t.find('%');
  if (pct != std::string::npos) t.resize(pct);
  // Accepts an IPv6 address in brackets. A zone is cut first, and a closing bracket after it goes
  // with it.
  if (t.size() >= 2 && t.front() == '[' && t.back() == ']') t = t.substr(1, t.size() - 2);
  in_addr a4{};
  if (inet_pton(AF_INET, t.c_str(), &a4) == 1) {
    MapV4(a4, out);
    return true;
  }
  in6_addr a6{};
  if (inet_pton(AF_INET6, t.c_str(), &a6) == 1) {
    std::memcpy(out->data(), &a6, 16);
    return true;
  }
  return false;
}

bool TNetAllowList::Parse(const std::string& text, std::vector<std::string>* badItems) {
  AllowAll = false;
  Nets.clear();
  bool allGood = true;
  size_t pos = 0;
  bool any = false;
  // An item without a following comma sets pos to one past the size, which ends the loop; empty
  // items between commas are skipped.
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    if (comma == std::string::npos) comma = text.size();
    std::string item = Trim(text.substr(pos, comma - pos));
    pos = comma + 1;
    if (item.empty()) continue;
    any = true;
    if (item == "*") {
      // The star overrides the networks, but the remaining items are still parsed so that bad ones
      // are reported.
      AllowAll = true;
      continue;
    }
    std::string addrText = item;
    std::string prefixText;
    size_t slash = item.find('/');
    if (slash != std::string::npos) {
      addrText = Trim(item.substr(0, slash));
      prefixText = Trim(item.substr(slash + 1));
    }
    TNet net;
    bool ok = false;
    in_addr a4{};
    in6_addr a6{};
    if (inet_pton(AF_INET, addrText.c_str(), &a4) == 1) {
      int p = 32;
      // An address alone means the full length. A slash with nothing after it is an error, not a
      // full-length prefix.
      ok = prefixText.empty() ? slash == std::string::npos : ParsePrefix(prefixText, 32, &p);
      MapV4(a4, &net.Addr);
      net.Prefix = 96 + p;
    } else if (inet_pton(AF_INET6, addrText.c_str(), &a6) == 1) {
      int p = 128;
      ok = prefixText.empty() ? slash == std::string::npos : ParsePrefix(prefixText, 128, &p);
      std::memcpy(net.Addr.data(), &a6, 16);
      net.Prefix = p;
    }
    if (!ok) {
      allGood = false;
      // A bad item is reported and left out, while the good ones around it still count.
      if (badItems) badItems->push_back(item);
      continue;
    }
    Nets.push_back(net);
  }
  // No usable item at all, or none written: the safe default.
  if (!any) SetLoopback();
  return allGood;
}

bool TNetAllowList::Allows(const TAddr16& addr) const {
  if (AllowAll) return true;
  for (const TNet& n : Nets)
    if (PrefixMatches(addr, n.Addr, n.Prefix)) return true;
  return false;
}

bool TNetAllowList::Allows(const sockaddr* sa) const {
  if (!sa) return false;
  TAddr16 a;
  if (sa->sa_family == AF_INET) {
    const auto* s4 = reinterpret_cast<const sockaddr_in*>(sa);
    MapV4(s4->sin_addr, &a);
  } else if (sa->sa_family == AF_INET6) {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
    std::memcpy(a.data(), &s6->sin6_addr, 16);
  } else {
    // Other address families, such as local sockets, are refused even when the list holds a star.
    return false;
  }
  return Allows(a);
}

bool TNetAllowList::Allows(const std::string& text) const {
  TAddr16 a;
  // Text that is not a numeric address is refused, since names are not looked up; this too comes
  // before the star is considered.
  if (!ToAddr16(text, &a)) return false;
  return Allows(a);
}
