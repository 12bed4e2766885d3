#include <brotli/decode.h>

#include <cstdint>

#include "host/assets.h"

namespace tarnwick::host {

Result<std::string> unpack(const PackedAsset& asset) {
  std::string output(asset.original_size, '\0');
  std::size_t decoded = output.size();
  const BrotliDecoderResult result = BrotliDecoderDecompress(
      asset.size, asset.data, &decoded, reinterpret_cast<std::uint8_t*>(output.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size)
    return fail("stored asset " + std::string(asset.path) + " cannot be unpacked");
  return output;
}

}  // namespace tarnwick::host
