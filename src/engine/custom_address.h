#pragma once

#include <string>
#include <string_view>

namespace tarnwick::engine {

// The base address the user typed for an OpenAI-compatible server of their own, as the engine
// judges it before anything is sent there.
struct CustomAddress {
  enum class State { Empty, Invalid, Ok };
  State state = State::Empty;
  // What requests are built on: the typed address trimmed, one trailing "/" dropped. Empty
  // unless `Ok`.
  std::string base;
  // "http://host:port" (scheme and host in lower case); empty unless `Ok`.
  std::string origin;
  // The host in lower case, IPv6 without brackets.
  std::string host;
  bool https = false;
  // 127.0.0.0/8, ::1, "localhost" and names ending ".localhost".
  bool loopback = false;
  // Private, link-local and shared address ranges, and names only a local resolver answers
  // (".local", ".lan", ".home.arpa", ".internal", single-label names).
  bool localNetwork = false;
};

// "empty", "invalid" or "ok".
const char* address_state_name(CustomAddress::State state);

// Only http and https with a host are usable. User information ("user:secret@host") is refused:
// it would reach logs and messages, and "http://localhost@example.com" reads like a local
// address while it is not. A host that looks like an IPv4 address must be a
// plain dotted quad: the other forms resolvers take ("127.1", "0x7f000001", "010.0.0.1") would
// otherwise let a public address pass for a local one.
CustomAddress classify_address(std::string_view typed);

// What a log line tells of a typed address: its origin only, since the path, the query and user
// information may carry a secret; "" for none, "(no usable address)" for one that is not.
std::string address_for_log(std::string_view typed);

// Whether requests to the address go past any proxy: a proxy on the way to the user's own machine
// or local network would see the key and the texts meant for that server alone.
bool reached_directly(const CustomAddress& address);

enum class KeyOverHttp { None, Ask, Allowed };
// "none", "ask" or "allowed".
const char* key_over_http_name(KeyOverHttp value);

// Whether the key would travel in the clear to a host the user may not control: only with a key,
// over http, to a host neither on the loopback nor on the local network. "allowed" once the
// user agreed for exactly this origin (`agreed_origin`).
KeyOverHttp key_over_http(const CustomAddress& address, bool has_key,
                          std::string_view agreed_origin);

}  // namespace tarnwick::engine
