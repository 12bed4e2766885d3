#include "host/assets.h"

namespace tarnwick::host {

Result<std::string> unpack(const PackedAsset& asset) {
  if (asset.size != asset.original_size)
    return fail("stored asset " + std::string(asset.path) + " cannot be unpacked");
  return std::string(reinterpret_cast<const char*>(asset.data), asset.size);
}

}  // namespace tarnwick::host
