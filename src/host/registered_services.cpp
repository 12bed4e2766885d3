#include "host/registered_services.h"

namespace tarnwick::host {

void RegisteredServices::add(PlatformService service, const ServiceOptions& options) {
  std::lock_guard lock(mutex_);
  services_[service] = options;
}

std::optional<ServiceOptions> RegisteredServices::options(PlatformService service) const {
  std::lock_guard lock(mutex_);
  const auto found = services_.find(service);
  if (found == services_.end())
    return std::nullopt;
  return found->second;
}

}  // namespace tarnwick::host
