/*
 * Drives a notifier against a fake notification service and checks both the calls it makes and the
 * text it sends. A notify call looks up the permission, requests it unless it is already granted,
 * and sends once it has a grant. The notifier remembers a grant or a refusal but not a dismissed
 * request. The fake writes its operations to a recorder, so the tests can check their order, and a
 * log capture shows what a failing service leaves behind.
 */
#include "engine/notifier.h"

#include <gtest/gtest.h>

#include "log_capture.h"
#include "platform/fake/fake_notifications.h"

namespace tarnwick::engine {
namespace {

using host::Notification;
using host::NotificationPermission;

// The service's operations, in the order they were called.
std::vector<std::string> calls(const fake::Recorder& recorder) {
  std::vector<std::string> names;
  for (const Json& effect : recorder.effects())
    names.push_back(effect["notification"]);
  return names;
}

class NotifierTest : public ::testing::Test {
 protected:
  // The service is built on the recorder, and the notifier on the service and the log. Members are
  // initialised from top to bottom, so this order has to stay.
  fake::Recorder recorder;
  fake::FakeNotifications service{recorder};
  testing::LogCapture capture;
  Notifier notifier{service, capture.log};
};

TEST_F(NotifierTest, TheTitleCarriesTheProductName) {
  notifier.notify("No Changes", "Text is already well-written. No enhancement needed.");
  EXPECT_EQ(service.sent(),
            (std::vector<Notification>{
                {"Tarnwick: No Changes", "Text is already well-written. No enhancement needed."}}));
}

TEST_F(NotifierTest, PermissionIsAskedOnceAndOnlyAGrantCounts) {
  struct Case {
    NotificationPermission current;
    NotificationPermission answer;
    std::vector<std::string> first_calls;
    bool shown;
  };
  using P = NotificationPermission;
  // An existing grant skips the request, so the Denied answer in the first row is not consulted. A
  // Denied permission is still requested once, as the last row shows.
  const Case cases[] = {
      {P::Granted, P::Denied, {"permission", "send"}, true},
      {P::Undecided, P::Granted, {"permission", "request_permission", "send"}, true},
      {P::Undecided, P::Denied, {"permission", "request_permission"}, false},
      {P::Denied, P::Denied, {"permission", "request_permission"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fake::permission_name(c.current) + std::string(" answered ") +
                 fake::permission_name(c.answer));
    // Fresh objects hide the fixture's, because a notifier that remembered the answer of one row
    // would skip the permission calls of the next.
    fake::Recorder recorder;
    fake::FakeNotifications service{recorder};
    testing::LogCapture capture;
    Notifier notifier{service, capture.log};
    service.set_permission(c.current);
    service.set_request_answer(c.answer);
    notifier.notify("Title", "Body");
    EXPECT_EQ(calls(recorder), c.first_calls);
    EXPECT_EQ(service.sent().size(), c.shown ? 1u : 0u);

    // Decided once, the permission is used as it is.
    recorder.clear();
    notifier.notify("Title", "Body");
    EXPECT_EQ(calls(recorder),
              c.shown ? std::vector<std::string>{"send"} : std::vector<std::string>{});
    EXPECT_TRUE(capture.lines().empty());
  }
}

TEST_F(NotifierTest, ADismissedRequestIsAskedAgainNextTime) {
  service.set_permission(NotificationPermission::Undecided);
  service.set_request_answer(NotificationPermission::Undecided);
  notifier.notify("Title", "Body");
  service.set_request_answer(NotificationPermission::Granted);
  notifier.notify("Title", "Body");
  EXPECT_EQ(calls(recorder),
            (std::vector<std::string>{"permission", "request_permission", "permission",
                                      "request_permission", "send"}));
}

TEST_F(NotifierTest, FailuresAreLoggedAndNeverReachTheCaller) {
  for (const char* operation : {"permission", "request_permission", "send"}) {
    SCOPED_TRACE(operation);
    fake::Recorder recorder;
    fake::FakeNotifications service{recorder};
    testing::LogCapture capture;
    Notifier notifier{service, capture.log};
    // Undecided makes notify pass through the request as well, so each injected failure is
    // reached. The send round also relies on the fake's default answer being a grant.
    service.set_permission(NotificationPermission::Undecided);
    service.failures().set(operation, "the desktop said no");
    notifier.notify("Title", "Body");
    EXPECT_EQ(capture.lines(),
              (std::vector<LogLine>{
                  {LogLevel::Error, "[Notify] Failed to send notification: the desktop said no"}}));
    EXPECT_TRUE(service.sent().empty());
  }
}

}  // namespace
}  // namespace tarnwick::engine
