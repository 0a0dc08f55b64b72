// Which peer addresses a network server accepts (NET AllowFrom).
//
// The key holds a comma-separated list of addresses and networks:
//   AllowFrom=192.168.1.0/24, 10.0.0.5, ::1, fd00::/8
// "*" accepts every address. Without the key (or with an empty value) only
// loopback is accepted: 127.0.0.0/8 and ::1. A connection from any other
// address is closed at once and served nothing.
//
// Addresses are kept as 16 bytes: IPv4 as the IPv4-mapped IPv6 address
// (::ffff:a.b.c.d) with its prefix moved up by 96, so that a dual-stack
// listening socket, which reports IPv4 peers in that form, and a plain IPv4
// peer both match an IPv4 entry. Host names are not accepted (no lookups
// while a connection waits). Pure; safe on any thread once built.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct sockaddr;

class TNetAllowList {
 public:
  using TAddr16 = std::array<uint8_t, 16>;

  // The list without the key: loopback only.
  TNetAllowList();

  // Parses the key's text. Items that are not an address or network are
  // skipped and named in badItems (so the caller may warn); they never widen
  // the list. An empty text gives the loopback default. Returns true when
  // every item was good.
  bool Parse(const std::string& text, std::vector<std::string>* badItems = nullptr);

  bool AllowsAll() const { return AllowAll; }
  bool Allows(const TAddr16& addr) const;
  bool Allows(const sockaddr* sa) const;       // AF_INET or AF_INET6; others refused
  bool Allows(const std::string& text) const;  // numeric address; unparsable refused

  // Numeric address text to the 16-byte form; false when it is not one.
  static bool ToAddr16(const std::string& text, TAddr16* out);

 private:
  struct TNet {
    TAddr16 Addr{};
    int Prefix = 128;  // leading bits that must match
  };
  void SetLoopback();

  bool AllowAll = false;
  std::vector<TNet> Nets;
};
