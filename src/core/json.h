#pragma once

#include <nlohmann/json.hpp>

namespace tarnwick {
using Json = nlohmann::json;
// Key order matters wherever a JSON object is shown to a person or written to a file.
using OrderedJson = nlohmann::ordered_json;
}  // namespace tarnwick
