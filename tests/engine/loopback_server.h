#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "engine/catalogue.h"
#include "engine/http.h"

namespace tarnwick::testing {

struct ServedRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct Reply {
  int status = 200;
  engine::HttpHeaders headers;
  std::string body;
  std::string content_type = "application/json";
  // Held back before the headers go out, or (with `body_delay`) after them, before the body.
  // A held reply is released early when the server stops.
  Millis delay{0};
  Millis body_delay{0};
};

// A real HTTP server on 127.0.0.1 (an ephemeral port) that answers every request from a script
// and records what it received. Stopping it (the destructor) releases held replies first.
class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string url() const;
  // Replies for the coming requests, in order; the last one repeats.
  void script(std::vector<Reply> replies);
  std::vector<ServedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A reply whose headers are held back for `delay`.
Reply held_reply(Millis delay, std::string body = "{}");
// A reply whose headers go out at once and whose body follows after `delay`.
Reply slow_body_reply(Millis delay, std::string body);

// Every provider and the vendor service on the server's address, with the catalogue's paths.
engine::Endpoints loopback_endpoints(const std::string& url);

// An address where nothing listens (a server that was started and stopped).
std::string closed_url();

}  // namespace tarnwick::testing
