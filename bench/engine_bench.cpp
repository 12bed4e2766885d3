// Costs of the engine's per-press work that does not wait on the outside world: judging the
// target window's title, and building and reading one chat-completion exchange at the longest
// text a flow accepts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "engine/chat.h"
#include "engine/replace_target.h"

namespace {

using namespace tarnwick::engine;

const std::vector<std::string> kTitles = {
    "Report.pdf - Adobe Acrobat Reader",
    "Inbox - Gmail - Google Chrome",
    "News article - Google Chrome",
    "WhatsApp",
    "Windows PowerShell",
    "Untitled - Notepad",
    "Quarterly planning spreadsheet final v3 (2) - Microsoft Excel",
    "",
};

void BM_ClassifyTitle(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& title = kTitles[i++ % kTitles.size()];
    benchmark::DoNotOptimize(classify_target(title));
    benchmark::DoNotOptimize(has_browser_flag(title));
    benchmark::DoNotOptimize(is_terminal_title(title));
  }
}
BENCHMARK(BM_ClassifyTitle);

// 5000 characters of prose with quotes, line breaks and non-ASCII letters, as a flow may send.
std::string long_text() {
  const std::string sentence = "Die \"schnelle\" Übersetzung — naïve café prose, line ends\n";
  std::string text;
  while (text.size() < 5000)
    text += sentence;
  text.resize(5000);
  return text;
}

void BM_BuildChatRequest5000(benchmark::State& state) {
  const std::string text = long_text();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        chat::request_body(chat::Operation::Translate, "gpt-4o-mini", text, "auto", "id"));
}
BENCHMARK(BM_BuildChatRequest5000);

void BM_ReadChatAnswer5000(benchmark::State& state) {
  const std::string answer =
      tarnwick::Json{{"id", "chatcmpl-1"},
                     {"object", "chat.completion"},
                     {"choices",
                      {{{"index", 0},
                        {"message", {{"role", "assistant"}, {"content", long_text()}}},
                        {"finish_reason", "stop"}}}},
                     {"usage", {{"prompt_tokens", 1400}, {"completion_tokens", 1300}}}}
          .dump();
  for (auto _ : state)
    benchmark::DoNotOptimize(chat::answer_content(answer));
}
BENCHMARK(BM_ReadChatAnswer5000);

}  // namespace
