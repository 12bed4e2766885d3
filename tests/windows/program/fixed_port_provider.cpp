#include "windows/program/fixed_port_provider.h"

#include <ws2tcpip.h>

#include "core/json.h"

namespace tarnwick::windows {

FixedPortProvider::FixedPortProvider(std::uint16_t port, std::string translation)
    : translation_(std::move(translation)) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  BOOL exclusive = TRUE;
  setsockopt(listener_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof exclusive);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_, 8) != 0) {
    failure_ = "port " + std::to_string(port) + " is taken (error " +
               std::to_string(WSAGetLastError()) + ")";
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

FixedPortProvider::~FixedPortProvider() {
  stopping_ = true;
  // Closing the socket ends the accept the thread waits in.
  closesocket(listener_);
  if (thread_.joinable())
    thread_.join();
  WSACleanup();
}

void FixedPortProvider::refuse_with(int status, std::string body) {
  std::lock_guard lock(mutex_);
  refusal_status_ = status;
  refusal_body_ = std::move(body);
}

std::vector<std::string> FixedPortProvider::requests() {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FixedPortProvider::serve() {
  while (!stopping_) {
    const SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET)
      return;
    answer(client);
    closesocket(client);
  }
}

void FixedPortProvider::answer(SOCKET client) {
  std::string request;
  char buffer[4096];
  std::size_t head_end = std::string::npos;
  std::size_t length = 0;
  // The head, then as much body as it announces.
  for (;;) {
    const int got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0)
      return;
    request.append(buffer, static_cast<std::size_t>(got));
    if (head_end == std::string::npos &&
        (head_end = request.find("\r\n\r\n")) != std::string::npos) {
      std::string head = request.substr(0, head_end);
      for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::size_t field = head.find("content-length:");
      if (field != std::string::npos)
        length = std::stoul(head.substr(field + 15));
    }
    if (head_end != std::string::npos && request.size() >= head_end + 4 + length)
      break;
  }
  int status = 200;
  std::string body;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    if (refusal_status_ != 0) {
      status = refusal_status_;
      body = refusal_body_;
    }
  }
  if (status == 200) {
    body = Json{{"choices",
                 {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", translation_}}}}}}}
               .dump();
  }
  const std::string reply =
      "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Refused") +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  for (std::size_t sent = 0; sent < reply.size();) {
    const int put = send(client, reply.data() + sent, static_cast<int>(reply.size() - sent), 0);
    if (put <= 0)
      return;
    sent += static_cast<std::size_t>(put);
  }
}

}  // namespace tarnwick::windows
