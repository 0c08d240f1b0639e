// Starting, stopping and restarting tray hosts through the server, with a stand-in tray program.
#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include "api/support.h"

namespace orvane::testing {
namespace {

constexpr int kPort = 28100;

// The tests wait for 0 as stopped and 2 as running. An answer other than 200 becomes -1, which
// matches neither, so a poll simply goes on.
std::int64_t stateOf(int host) {
  const Answer a = get(kPort, "/tray/status/" + std::to_string(host));
  return a.status == 200 ? nlohmann::json::parse(a.body)["state"].get<std::int64_t>() : -1;
}

// The host must exist and carry a text member hid: a missing one would parse to null, and turning
// null into a string throws. Comparing the result with "" therefore also shows that the member is
// there.
std::string hidOf(int host) { return nlohmann::json::parse(get(kPort, "/tray/" + std::to_string(host)).body)["hid"]; }

// Signal 0 delivers nothing and only asks whether the pid exists. An ended child that its parent
// has not collected still counts as alive.
bool alive(int pid) { return ::kill(pid, 0) == 0; }

// The pid of the newest tray start, from the stand-in's log.
int lastTrayPid(const Orvane& orvane) {
  // std::stoi stops at the first tab, so a line beginning "4711" and a tab gives 4711. Callers
  // wait for a value above 0 before they use it, because kill with -1 addresses every process it
  // may signal.
  const auto starts = orvane.trayStarts();
  return starts.empty() ? -1 : std::stoi(starts.back());
}

// A configuration whose one host does not start by itself.
constexpr std::string_view kManualHost =
    R"({"local_port":28100,"tray_hosts":{"5":{"id":5,"name":"Manual","auto_start":false}}})";

TEST(TrayActions, StartGivesARunningProcessWithItsOwnKey) {
  Orvane orvane;
  orvane.writeSettings(kManualHost);
  auto server = orvane.startServing();
  EXPECT_EQ(stateOf(5), 0);
  EXPECT_EQ(get(kPort, "/tray/action/start/5").body, "\"\"\n");
  ASSERT_TRUE(eventually([] { return stateOf(5) == 2; }));
  const std::string hid = hidOf(5);
  EXPECT_EQ(hid.size(), 4u);
  const Answer alive = get(kPort, "/tray/key/" + hid);
  EXPECT_EQ(alive.body, "true\n");
  EXPECT_EQ(alive.contentType, "application/json; charset=UTF-8");
  // The state and the log are separate sources, so reaching state 2 does not promise that the log
  // line is written yet.
  ASSERT_TRUE(eventually([&] { return !orvane.trayStarts().empty(); }));
  const std::string line = orvane.trayStarts().back();  // pid, program, arguments; tab-separated
  // Cutting after the first tab drops the pid, which differs from run to run.
  EXPECT_EQ(line.substr(line.find('\t') + 1), (orvane.programDir() / "menulet").string() + "\t:28100\t5");
}

TEST(TrayActions, StopEndsTheProcessAndForgetsItsKey) {
  Orvane orvane;
  orvane.writeSettings(kManualHost);
  auto server = orvane.startServing();
  get(kPort, "/tray/action/start/5");
  ASSERT_TRUE(eventually([&] { return stateOf(5) == 2 && lastTrayPid(orvane) > 0; }));
  const std::string hid = hidOf(5);
  const int pid = lastTrayPid(orvane);
  EXPECT_EQ(get(kPort, "/tray/action/stop/5").body, "\"\"\n");
  EXPECT_TRUE(eventually([&] { return !alive(pid); }));
  EXPECT_TRUE(eventually([] { return stateOf(5) == 0; }));
  // A known key answers true with a newline, an unknown one false without.
  EXPECT_EQ(get(kPort, "/tray/key/" + hid).body, "false");
  EXPECT_EQ(hidOf(5), "");
}

TEST(TrayActions, RestartAnswersAfterTheOldProcessEndedAndGivesANewKey) {
  Orvane orvane;
  orvane.writeSettings(kManualHost);
  auto server = orvane.startServing();
  get(kPort, "/tray/action/start/5");
  ASSERT_TRUE(eventually([&] { return stateOf(5) == 2 && lastTrayPid(orvane) > 0; }));
  const std::string oldHid = hidOf(5);
  const int oldPid = lastTrayPid(orvane);

  EXPECT_EQ(get(kPort, "/tray/action/start/5").body, "\"\"\n");
  // Checked without polling: the old process must be gone by the time the second start is
  // answered.
  EXPECT_FALSE(alive(oldPid));
  ASSERT_TRUE(eventually([&] { return stateOf(5) == 2 && lastTrayPid(orvane) != oldPid; }));
  const std::string newHid = hidOf(5);
  EXPECT_EQ(newHid.size(), 4u);
  EXPECT_EQ(get(kPort, "/tray/key/" + newHid).body, "true\n");
  // Keys have four characters, so the new one may happen to equal the old, which is then rightly
  // known.
  if (newHid != oldHid) {
    EXPECT_EQ(get(kPort, "/tray/key/" + oldHid).body, "false");
  }
  EXPECT_TRUE(alive(lastTrayPid(orvane)));
}

TEST(TrayActions, AMissingTrayProgramLeavesTheHostStopped) {
  Orvane orvane(Orvane::TrayProgram::None);
  orvane.writeSettings(kManualHost);
  auto server = orvane.startServing();
  get(kPort, "/tray/action/start/5");
  EXPECT_TRUE(eventually([] { return stateOf(5) == 0; }));
  EXPECT_EQ(hidOf(5), "");
}

TEST(TrayActions, ATrayProcessKilledFromOutsideComesBackWithANewKey) {
  Orvane orvane;
  orvane.writeSettings(R"({"local_port":28100,"auto_restart":true,"tray_hosts":{"5":{"id":5,"auto_start":false}}})");
  auto server = orvane.startServing();
  get(kPort, "/tray/action/start/5");
  ASSERT_TRUE(eventually([&] { return stateOf(5) == 2 && lastTrayPid(orvane) > 0; }));
  const int killed = lastTrayPid(orvane);
  const std::string oldHid = hidOf(5);
  ::kill(killed, SIGKILL);
  // The poll has to catch the pause between the kill and the automatic restart.
  EXPECT_TRUE(eventually([] { return stateOf(5) == 0; }));
  EXPECT_EQ(get(kPort, "/tray/key/" + oldHid).body, "false");
  ASSERT_TRUE(eventually([&] { return stateOf(5) == 2 && lastTrayPid(orvane) != killed; }));
  // One start was requested and one followed the kill; more would mean the restart repeated
  // itself.
  EXPECT_EQ(orvane.trayStarts().size(), 2u);
  EXPECT_EQ(get(kPort, "/tray/key/" + hidOf(5)).body, "true\n");
  EXPECT_TRUE(alive(lastTrayPid(orvane)));
}

TEST(TrayActions, HostsMarkedForAutomaticStartStartWithTheServer) {
  Orvane orvane;
  auto server = orvane.startServing();
  EXPECT_TRUE(eventually([] { return stateOf(5) == 2; }));
  EXPECT_EQ(get(kPort, "/trays/stop").body, "\"\"\n");
  EXPECT_TRUE(eventually([] { return stateOf(5) == 0; }));
  EXPECT_EQ(get(kPort, "/trays/start").body, "\"\"\n");
  EXPECT_TRUE(eventually([] { return stateOf(5) == 2; }));
}

// Asked to end, the server ends every tray process it started before it goes: the stand-ins
// would otherwise stay five seconds, like real ones until their next liveness check.
TEST(TrayActions, AnEndRequestEndsEveryTrayProcessWithinASecond) {
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    Orvane orvane;
    orvane.writeSettings(R"({"local_port":28100,"tray_hosts":{"5":{"id":5,"name":"One","auto_start":true},
                                                              "6":{"id":6,"name":"Two","auto_start":true}}})");
    auto server = orvane.startServing(kPort, {{"FAKE_MENULET_LINGER", "5000"}});
    // Waiting for both log lines makes the pid list complete before the signal goes out.
    ASSERT_TRUE(eventually([&] { return stateOf(5) == 2 && stateOf(6) == 2 && orvane.trayStarts().size() == 2; }));
    ASSERT_EQ(::kill(server->pid(), sig), 0);
    const auto status = server->WaitExit(1s);
    ASSERT_TRUE(status) << "still running a second after the signal";
    // A process ended by the signal itself would not report a normal exit with status 0.
    EXPECT_EQ(*status, 0);
    for (const auto& start : orvane.trayStarts()) EXPECT_FALSE(alive(std::stoi(start))) << start;
  }
}

}  // namespace
}  // namespace orvane::testing
