#include "platform/windows/winhttp_client.h"

#include <windows.h>

#include <winhttp.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/windows/win32_text.h"

namespace tarnwick::windows {

namespace {

using engine::HttpFailure;
using engine::HttpResponse;
using engine::HttpResult;

HttpResult failure(HttpFailure::Kind kind, std::string message) {
  return HttpFailure{kind, std::move(message)};
}

// WinHTTP's own error codes have their texts in its module, not the system's table.
HttpResult connection_failure(DWORD code = GetLastError()) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && std::iswspace(text.back()))
    text.pop_back();
  return failure(HttpFailure::Kind::Connection,
                 text.empty() ? "HTTP error " + std::to_string(code) : narrow(text));
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The headers of the raw block after its status line, names in lower case, in order.
engine::HttpHeaders parse_headers(std::string_view raw) {
  engine::HttpHeaders headers;
  raw.remove_prefix(std::min(raw.size(), raw.find('\n') + 1));
  while (!raw.empty()) {
    const std::size_t end = std::min(raw.size(), raw.find('\n'));
    const std::string_view line = raw.substr(0, end);
    raw.remove_prefix(std::min(raw.size(), end + 1));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
      continue;
    std::string name(trimmed(line.substr(0, colon)));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    headers.emplace_back(std::move(name), std::string(trimmed(line.substr(colon + 1))));
  }
  return headers;
}

// One request as its worker thread and the waiting caller share it. Whoever ends it first
// closes the handle: the caller to abort the transfer, the worker once it has the answer.
struct Exchange {
  std::mutex mutex;
  std::condition_variable changed;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  bool headers_in = false;
  bool woken = false;  // the cancel token fired
  std::optional<HttpResult> result;

  void close() {
    std::lock_guard lock(mutex);
    if (request != nullptr)
      WinHttpCloseHandle(request);
    if (connection != nullptr)
      WinHttpCloseHandle(connection);
    request = connection = nullptr;
  }
  void finish(HttpResult answer) {
    close();
    std::lock_guard lock(mutex);
    result = std::move(answer);
    changed.notify_all();
  }
};

// The blocking part: send, wait for the headers, read the body up to the limit.
void transfer(const std::shared_ptr<Exchange>& exchange, HINTERNET request, const std::string& body,
              std::size_t max_body) {
  if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, const_cast<char*>(body.data()),
                          static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0) ||
      !WinHttpReceiveResponse(request, nullptr))
    return exchange->finish(connection_failure());
  {
    std::lock_guard lock(exchange->mutex);
    exchange->headers_in = true;
    exchange->changed.notify_all();
  }
  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof status;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
  response.status = static_cast<int>(status);
  size = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                      nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  std::wstring raw(size / sizeof(wchar_t), L'\0');
  if (WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                          raw.data(), &size, WINHTTP_NO_HEADER_INDEX))
    response.headers = parse_headers(narrow(raw.substr(0, size / sizeof(wchar_t))));

  char buffer[65536];
  DWORD got = 0;
  while (true) {
    if (!WinHttpReadData(request, buffer, sizeof buffer, &got))
      return exchange->finish(connection_failure());
    if (got == 0)
      break;
    if (response.body.size() + got > max_body) {
      return exchange->finish(
          failure(HttpFailure::Kind::TooLarge,
                  "The answer is larger than " + std::to_string(max_body) + " bytes"));
    }
    response.body.append(buffer, got);
  }
  exchange->finish(std::move(response));
}

// Opens the request (no network yet): connection, verb, path, headers, no redirects.
HttpResult open_request(HINTERNET session, const engine::HttpRequest& request, Exchange& exchange) {
  const std::wstring url = wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = 1;
  if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
    return connection_failure();
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  const std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                            std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  exchange.connection = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  if (exchange.connection == nullptr)
    return connection_failure();
  const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  exchange.request = WinHttpOpenRequest(exchange.connection, wide(request.method).c_str(),
                                        path.empty() ? L"/" : path.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure);
  if (exchange.request == nullptr)
    return connection_failure();
  DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
  WinHttpSetOption(exchange.request, WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                   sizeof no_redirects);
  std::wstring headers;
  for (const auto& [name, value] : request.headers)
    headers += wide(name) + L": " + wide(value) + L"\r\n";
  if (!headers.empty() && !WinHttpAddRequestHeaders(
                              exchange.request, headers.c_str(), static_cast<DWORD>(headers.size()),
                              WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
    return connection_failure();
  return HttpResponse{};
}

}  // namespace

WinHttpClient::WinHttpClient() : WinHttpClient(Options{}) {}

WinHttpClient::WinHttpClient(Options options) : options_(options) {
  session_ = WinHttpOpen(L"Tarnwick/" TARNWICK_VERSION, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                         WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (session_ != nullptr) {
    // The header time-out is the caller's; a body may take as long as the server needs.
    WinHttpSetTimeouts(session_, 0, 60000, 0, 0);
  }
}

WinHttpClient::~WinHttpClient() {
  if (session_ != nullptr)
    WinHttpCloseHandle(session_);
}

HttpResult WinHttpClient::send(const engine::HttpRequest& request, CancelToken* cancel) {
  if (cancel && cancel->cancelled())
    return failure(HttpFailure::Kind::Cancelled, "Request cancelled");
  if (session_ == nullptr)
    return connection_failure(ERROR_WINHTTP_INTERNAL_ERROR);
  auto exchange = std::make_shared<Exchange>();
  if (HttpResult opened = open_request(session_, request, *exchange);
      std::holds_alternative<HttpFailure>(opened)) {
    exchange->close();
    return opened;
  }

  const CancelToken::ListenerId listener = cancel ? cancel->add_listener([exchange] {
    std::lock_guard lock(exchange->mutex);
    exchange->woken = true;
    exchange->changed.notify_all();
  })
                                                  : 0;
  std::thread(transfer, exchange, exchange->request, request.body, options_.max_body_bytes)
      .detach();

  using Steady = std::chrono::steady_clock;
  const auto deadline = request.header_timeout
                            ? std::optional(Steady::now() + *request.header_timeout)
                            : std::nullopt;
  std::optional<HttpResult> outcome;
  {
    std::unique_lock lock(exchange->mutex);
    const auto settled = [&] { return exchange->result.has_value() || exchange->woken; };
    bool in_time = true;
    if (deadline) {
      in_time = exchange->changed.wait_until(lock, *deadline,
                                             [&] { return settled() || exchange->headers_in; });
    }
    if (in_time)
      exchange->changed.wait(lock, settled);
    if (exchange->result)
      outcome = std::move(exchange->result);
    else if (exchange->woken)
      outcome = failure(HttpFailure::Kind::Cancelled, "Request cancelled");
    else
      outcome = failure(HttpFailure::Kind::Timeout, "Request timed out");
  }
  if (cancel)
    cancel->remove_listener(listener);
  // Aborts what the worker still waits for; it ends on its own and drops its share.
  exchange->close();
  return std::move(*outcome);
}

}  // namespace tarnwick::windows
