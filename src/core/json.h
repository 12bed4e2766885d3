#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace tarnwick {
using Json = nlohmann::json;
// Key order matters wherever a JSON object is shown to a person or written to a file.
using OrderedJson = nlohmann::ordered_json;

// How deeply arrays and objects may nest in JSON that comes from outside the program (servers,
// pages, the views' process, files). Copying and writing a value recurse once per level, so an
// answer nested a few hundred thousand levels deep would overflow a thread's stack; nothing the
// program reads legitimately comes close to this.
inline constexpr std::size_t kMaxJsonDepth = 64;

// The deepest nesting of arrays and objects in `text`, counted without parsing it (brackets
// inside strings do not count). Stops counting once `limit` is passed.
std::size_t json_nesting_depth(std::string_view text, std::size_t limit = kMaxJsonDepth);

// Parses JSON from outside the program, refusing input nested deeper than `max_depth` before
// any value is built. The error names what was wrong, never the input itself.
template <typename JsonType = Json>
Result<JsonType> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
  if (json_nesting_depth(text, max_depth) > max_depth)
    return fail("JSON nested deeper than " + std::to_string(max_depth) + " levels");
  JsonType parsed = JsonType::parse(text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded())
    return fail("not valid JSON");
  return parsed;
}

// The same, with nlohmann's own convention for callers that only ask whether it worked: a
// discarded value for input that is not JSON or is nested too deeply.
template <typename JsonType = Json>
JsonType parse_json_or_discarded(std::string_view text, std::size_t max_depth = kMaxJsonDepth) {
  Result<JsonType> parsed = parse_json<JsonType>(text, max_depth);
  return parsed ? std::move(parsed).value() : JsonType(nlohmann::detail::value_t::discarded);
}

// JSON text that may carry text from outside the program: bytes that are not UTF-8 (a lone
// surrogate a page posted, which the web engine hands on as such) are written as U+FFFD instead
// of throwing. `ascii` escapes everything beyond ASCII as well.
template <typename JsonType>
std::string dump_json(const JsonType& value, bool ascii = false) {
  return value.dump(-1, ' ', ascii, JsonType::error_handler_t::replace);
}

// A page's JSON.stringify writes a lone UTF-16 surrogate (a string cut inside a character) as its
// "\uD800"-style escape, which is no character and which the parser refuses: the same text with
// each such escape written as U+FFFD's, or none when it has no such escape.
std::optional<std::string> replace_lone_surrogate_escapes(std::string_view text);

}  // namespace tarnwick
