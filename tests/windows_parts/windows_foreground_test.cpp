#include "platform/windows/windows_foreground.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fake/fake_process.h"
#include "platform/fake/recorder.h"

namespace tarnwick::windows {
namespace {

struct OutputCase {
  std::string out;
  std::string name;
};

TEST(DetectForegroundProcessTest, AnswersTheLastNonBlankLineTrimmed) {
  const OutputCase cases[] = {
      {"tarnwick\nnotepad\n", "notepad"},
      {"tarnwick\r\n  Code  \r\n\r\n   \r\n", "Code"},
      {"\nexplorer", "explorer"},
      {"tarnwick\n\xE2\x80\x83WINWORD\xE2\x80\x83\n", "WINWORD"},
      {"tarnwick\nnote\xFFpad\n", "note\uFFFDpad"},
  };
  fake::Recorder recorder;
  fake::FakeProcessRunner processes(recorder);
  for (const OutputCase& c : cases) {
    SCOPED_TRACE(c.out);
    processes.set_result("powershell", host::ProcessOutput{0, c.out, "warning"});
    const Result<std::string> name = detect_foreground_process(processes);
    ASSERT_TRUE(name.ok()) << name.error();
    EXPECT_EQ(name.value(), c.name);
  }
}

}  // namespace
}  // namespace tarnwick::windows
