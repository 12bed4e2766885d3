#include "loopback_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace tarnwick::testing {

struct LoopbackServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  std::condition_variable released_cv;
  bool released = false;
  std::vector<Reply> replies{Reply{}};
  std::size_t next = 0;
  std::vector<ServedRequest> requests;

  // Waits for the delay or until the server stops; false when stopped.
  bool hold(Millis delay) {
    if (delay <= Millis(0))
      return true;
    std::unique_lock lock(mutex);
    return !released_cv.wait_for(lock, delay, [this] { return released; });
  }

  void handle(const httplib::Request& request, httplib::Response& response) {
    ServedRequest served{request.method, request.path, {}, request.body};
    for (const auto& [name, value] : request.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      served.headers[lower] = value;
    }
    Reply reply;
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(served));
      reply = replies[std::min(next, replies.size() - 1)];
      ++next;
    }
    if (!hold(reply.delay))
      return;
    response.status = reply.status;
    for (const auto& [name, value] : reply.headers)
      response.set_header(name, value);
    if (reply.body_delay <= Millis(0)) {
      response.set_content(reply.body, reply.content_type);
      return;
    }
    response.set_chunked_content_provider(reply.content_type,
                                          [this, reply](std::size_t, httplib::DataSink& sink) {
                                            if (hold(reply.body_delay))
                                              sink.write(reply.body.data(), reply.body.size());
                                            sink.done();
                                            return true;
                                          });
  }
};

LoopbackServer::LoopbackServer() : impl_(std::make_unique<Impl>()) {
  Impl& impl = *impl_;
  auto handler = [&impl](const httplib::Request& request, httplib::Response& response) {
    impl.handle(request, response);
  };
  impl.server.Get(".*", handler);
  impl.server.Post(".*", handler);
  impl.port = impl.server.bind_to_any_port("127.0.0.1");
  impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
  while (!impl.server.is_running())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

LoopbackServer::~LoopbackServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->released = true;
  }
  impl_->released_cv.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::string LoopbackServer::url() const {
  return "http://127.0.0.1:" + std::to_string(impl_->port);
}

void LoopbackServer::script(std::vector<Reply> replies) {
  std::lock_guard lock(impl_->mutex);
  impl_->replies = std::move(replies);
  impl_->next = 0;
}

std::vector<ServedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

Reply held_reply(Millis delay, std::string body) {
  Reply reply;
  reply.body = std::move(body);
  reply.delay = delay;
  return reply;
}

Reply slow_body_reply(Millis delay, std::string body) {
  Reply reply;
  reply.body = std::move(body);
  reply.body_delay = delay;
  return reply;
}

engine::Endpoints loopback_endpoints(const std::string& url) {
  engine::Endpoints endpoints;
  endpoints.baseURL = {{"openai", url + "/v1"},
                       {"openrouter", url + "/api/v1"},
                       {"groq", url + "/openai/v1"},
                       {"gemini", url + "/v1beta/openai"}};
  endpoints.service = url;
  endpoints.website = "https://tarnwick.app";
  return endpoints;
}

std::string closed_url() {
  LoopbackServer server;
  return server.url();
}

}  // namespace tarnwick::testing
