#pragma once

#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "platform/fake/failures.h"
#include "platform/fake/recorder.h"

namespace tarnwick::fake {

// Records `effect` and answers the failure scripted for `operation` (on `subject`, if given);
// a failed effect carries the text as "error".
inline Result<void> record_operation(Recorder& recorder, const Failures& failures, Json effect,
                                     std::string_view operation, std::string_view subject = {}) {
  const auto failure = failures.find(operation, subject);
  if (failure)
    effect["error"] = *failure;
  recorder.record(std::move(effect));
  if (failure)
    return fail(*failure);
  return {};
}

}  // namespace tarnwick::fake
