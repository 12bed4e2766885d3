// Serves the program's stored views over loopback HTTP through the same asset server the web
// view backends use, so a browser can load them exactly as packed, under the same policy. The
// browser tests start it; it prints its address and stops when its standard input closes.
//
//   tarnwick-asset-server [port]   (0 or nothing: any free port)

#include <httplib.h>

#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "host/app_config.h"
#include "host/assets.h"

int main(int argc, char** argv) {
  const int wanted_port = argc > 1 ? std::atoi(argv[1]) : 0;
  httplib::Server server;
  server.Get(".*", [](const httplib::Request& request, httplib::Response& response) {
    const tarnwick::host::AssetResponse answer = tarnwick::host::serve_asset(
        tarnwick::host::stored_assets(), request.path, tarnwick::host::content_security_policy());
    response.status = answer.status;
    for (const tarnwick::host::Header& header : answer.headers) {
      if (header.name != "Content-Type")
        response.set_header(header.name, header.value);
    }
    response.set_content(answer.body, std::string(answer.header("Content-Type")));
  });
  const int port = wanted_port > 0 && server.bind_to_port("127.0.0.1", wanted_port)
                       ? wanted_port
                       : server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "tarnwick-asset-server: cannot listen on 127.0.0.1\n";
    return 1;
  }
  // Whoever started the server holds its input; when that side goes, so does the server, even if
  // it was killed without a word.
  std::thread([] {
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    std::_Exit(0);
  }).detach();
  std::cout << "listening on http://127.0.0.1:" << port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
