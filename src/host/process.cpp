#include "host/process.h"

#include <thread>

namespace tarnwick::host {

void DetachedThreadStarter::start_detached(std::function<void()> work) {
  std::thread(std::move(work)).detach();
}

}  // namespace tarnwick::host
