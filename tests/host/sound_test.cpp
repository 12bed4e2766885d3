#include <gtest/gtest.h>

#include "host/host_fixture.h"
#include "host/sound.h"
#include "platform/windows/windows_sound.h"

namespace tarnwick::host {
namespace {

using windows::sound_process;

class PlaySoundTest : public HostFixture {};

TEST_F(PlaySoundTest, StartsTheSoundThreadThenLogsAndAnswersWithoutWaiting) {
  const Result<Json> answer = call("play_sound", {{"soundType", "start"}});
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().is_null());
  // Answered while the sound has not even begun: the thread is only started.
  EXPECT_EQ(recorder.effects(),
            (std::vector<Json>{{{"thread", "start_detached"}},
                               {{"log", "[play_sound] Windows: Playing sound type: start"}}}));
  EXPECT_TRUE(processes.runs().empty());

  threads.run_pending();
  ASSERT_EQ(processes.runs().size(), 1u);
  EXPECT_EQ(processes.runs()[0], sound_process("start"));
}

TEST_F(PlaySoundTest, EmptyTypePlaysTheDefaultSound) {
  ASSERT_TRUE(call("play_sound", {{"soundType", ""}}).ok());
  threads.run_pending();
  ASSERT_EQ(processes.runs().size(), 1u);
  EXPECT_EQ(processes.runs()[0], sound_process("ding"));
  EXPECT_EQ(recorder.of("log", "[play_sound] Windows: Playing sound type: ").size(), 1u);
}

TEST_F(PlaySoundTest, BadSoundTypeFailsBeforeAnyThreadStarts) {
  struct Case {
    Json args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {Json::object(),
       "invalid argument \"soundType\" for command play_sound: missing required key"},
      {{{"soundType", 3}},
       "invalid argument \"soundType\" for command play_sound: expected a string"},
      {{{"soundType", nullptr}},
       "invalid argument \"soundType\" for command play_sound: expected a string"},
      {{{"soundType", Json::array({"start"})}},
       "invalid argument \"soundType\" for command play_sound: expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const Result<Json> answer = call("play_sound", c.args);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
  }
  EXPECT_EQ(threads.pending(), 0u);
  EXPECT_TRUE(recorder.effects().empty());
}

TEST_F(PlaySoundTest, OverlappingCallsEachGetTheirOwnThreadAndProcess) {
  ASSERT_TRUE(call("play_sound", {{"soundType", "start"}}).ok());
  ASSERT_TRUE(call("play_sound", {{"soundType", "success"}}).ok());
  EXPECT_EQ(threads.pending(), 2u);
  threads.run_pending();
  ASSERT_EQ(processes.runs().size(), 2u);
  EXPECT_EQ(processes.runs()[0], sound_process("start"));
  EXPECT_EQ(processes.runs()[1], sound_process("success"));
}

TEST_F(PlaySoundTest, WhateverGoesWrongWhilePlayingStaysSilent) {
  const std::vector<Result<ProcessOutput>> outcomes = {
      fail("program not found"),
      ProcessOutput{.exit_code = 1, .out = "", .err = "no audio device"},
  };
  for (const Result<ProcessOutput>& outcome : outcomes) {
    recorder.clear();
    processes.set_result("powershell", outcome);
    ASSERT_TRUE(call("play_sound", {{"soundType", "error"}}).ok());
    threads.run_pending();
    // The attempt itself and the request's log line; nothing about how it went.
    std::vector<std::string> kinds;
    for (const Json& effect : recorder.effects()) {
      for (const char* kind : {"thread", "log", "process", "shell"}) {
        if (effect.contains(kind))
          kinds.push_back(kind);
      }
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"thread", "log", "process"}));
  }
}

TEST_F(PlaySoundTest, AnotherPlatformBringsItsOwnPlayer) {
  std::vector<std::string> asked;
  context.sound_player = [&](const std::string& type) {
    asked.push_back(type);
    return ProcessSpec{.program = "paplay", .args = {"/usr/share/sounds/x.oga"}, .hidden = true};
  };
  ASSERT_TRUE(call("play_sound", {{"soundType", "success"}}).ok());
  threads.run_pending();
  EXPECT_EQ(asked, std::vector<std::string>{"success"});
  ASSERT_EQ(processes.runs().size(), 1u);
  EXPECT_EQ(processes.runs()[0].program, "paplay");
}

}  // namespace
}  // namespace tarnwick::host
