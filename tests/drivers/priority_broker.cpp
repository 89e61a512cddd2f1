// priority_broker.cpp - a system bus of our own with polkitd and rtkit-daemon
// on it (priority_broker.h).
#include "drivers/priority_broker.h"

#include <pwd.h>       // Required for: getpwuid
#include <sys/stat.h>  // Required for: mkdir, chmod
#include <unistd.h>    // Required for: getpid, mkdtemp

#include <cstdlib>
#include <filesystem>
#include <string>

#include "drivers/xsession.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Brings up a private system bus with polkitd and rtkit-daemon on it, and a polkit rule that
// grants one user RealtimeKit's actions. start works in order of need: folder, bus configuration,
// rule, bus, polkitd, rtkit-daemon. The folder holds the socket, the configuration and the logs,
// while the rule goes into the machine's own rules folder. A start that fails leaves what it has
// made so far, and stop clears it away.
constexpr const char* polkitd = "/usr/lib/polkit-1/polkitd";
constexpr const char* rtkitDaemon = "/usr/libexec/rtkit-daemon";
constexpr const char* rulesDir = "/etc/polkit-1/rules.d";
constexpr double comeUpSeconds = 10.0;

// A system bus (the daemons' own policies, from the system bus's folders,
// decide who may own their names) on which any user may call and be answered.
std::string busConfiguration(const std::string& socket) {
  // The folders are included after the open policy because in a bus configuration a later matching
  // rule overrides an earlier one, so the daemons' own restrictions still count.
  return R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + socket + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_type="method_call"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow send_type="signal"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
)";
}

// indexOf(...) == 0 tests for a prefix, so org.freedesktop.RealtimeKit1.acquire-high-priority
// matches. For other actions or users the function returns nothing, and polkit goes on to its next
// rule.
std::string ruleFor(const std::string& user) {
  return "// Written by Brisomel's priority test, removed when it ends.\n"
         "polkit.addRule(function(action, subject) {\n"
         "  if (action.id.indexOf(\"org.freedesktop.RealtimeKit1.\") == 0 && subject.user == \"" + user + "\")\n"
         "    return polkit.Result.YES;\n"
         "});\n";
}

}  // namespace

bool PriorityBroker::start(uid_t allowedUser, std::string& error) {
  // Points into getpwuid's static storage: no other passwd lookup may come before pw_name is used
  // below.
  const passwd* user = getpwuid(allowedUser);
  if (!user) {
    error = "no user " + std::to_string(allowedUser);
    return false;
  }
  std::string pattern = (fs::temp_directory_path() / "brisomel-system-bus-XXXXXX").string();
  // mkdtemp writes the final name into pattern and makes the folder with mode 0700; other users
  // must get through it to reach the socket, hence 0755.
  if (!mkdtemp(pattern.data()) || chmod(pattern.c_str(), 0755) != 0) {
    error = "cannot make the bus's folder";
    return false;
  }
  dir_ = pattern;
  const std::string socket = dir_ + "/system_bus_socket";
  address_ = "unix:path=" + socket;
  if (!writeFile(dir_ + "/bus.conf", busConfiguration(socket))) {
    error = "cannot write the bus's configuration";
    return false;
  }
  // The result is not looked at: the folder usually exists, and if it could not be made, writing
  // the rule fails below.
  mkdir(rulesDir, 0755);
  // polkit takes its rule files in order of name, so 49- comes ahead of the usual
  // 50-default.rules. The process id keeps the files of two runs apart.
  rule_ = std::string(rulesDir) + "/49-brisomel-priority-test-" + std::to_string(getpid()) + ".rules";
  if (!writeFile(rule_, ruleFor(user->pw_name))) {
    error = "cannot write " + rule_;
    // Nothing was written under this name, so stop has no rule to remove.
    rule_.clear();
    return false;
  }
  ChildOptions bus;
  bus.stderrPath = dir_ + "/dbus-daemon.txt";
  // With --nofork the child's pid is the bus itself, which stop needs to end it.
  bus_ = startChild({"dbus-daemon", "--nofork", "--nopidfile", "--config-file=" + dir_ + "/bus.conf"}, bus, error);
  const double deadline = nowSeconds() + comeUpSeconds;
  while (bus_ > 0 && !fs::exists(socket) && nowSeconds() < deadline) sleepSeconds(0.01);
  if (bus_ <= 0 || !fs::exists(socket)) {
    error = "the system bus did not start" + logs();
    return false;
  }
  // polkitd goes first, since rtkit-daemon asks it whether a caller is allowed; if it does not
  // come up, rtkit-daemon is not started.
  return startDaemon(polkitd, "org.freedesktop.PolicyKit1", polkit_, error) &&
         startDaemon(rtkitDaemon, "org.freedesktop.RealtimeKit1", rtkit_, error);
}

// Started with the bus's address, then awaited until it owns its name.
bool PriorityBroker::startDaemon(const std::string& program, const std::string& busName, pid_t& pid,
                                 std::string& error) {
  ChildOptions o;
  // Leads the daemon to this bus instead of the machine's own.
  o.setEnv = {{"DBUS_SYSTEM_BUS_ADDRESS", address_}};
  std::vector<std::string> argv = {program};
  if (program == polkitd) {
    argv.push_back("--no-debug");
    o.stderrPath = dir_ + "/polkitd.txt";
  }
  // rtkit-daemon sets its own RLIMIT_FSIZE to 0: a line to a file would kill
  // it (SIGXFSZ), so its stderr stays /dev/null. No canary: on a machine busy
  // with builds it could take the grant back in the middle of a test.
  if (program == rtkitDaemon) argv.push_back("--no-canary");
  pid = startChild(argv, o, error);
  const double deadline = nowSeconds() + comeUpSeconds;
  // pid tells only whether the start worked: a daemon that ends later is noticed when the deadline
  // passes.
  while (pid > 0 && nowSeconds() < deadline) {
    const CommandResult owned = runCommand({"dbus-send", "--bus=" + address_, "--print-reply",
                                            "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus.NameHasOwner", "string:" + busName},
                                           2.0);
    // dbus-send also exits with 0 when the answer is false, so the printed value has to be checked
    // too.
    if (owned.status == 0 && owned.out.find("boolean true") != std::string::npos) return true;
    sleepSeconds(0.05);
  }
  error = program + " did not take " + busName + " on the bus" + logs();
  return false;
}

bool PriorityBroker::minNiceLevel(int& out) const {
  const CommandResult r = runCommand({"dbus-send", "--bus=" + address_, "--print-reply",
                                      "--dest=org.freedesktop.RealtimeKit1", "/org/freedesktop/RealtimeKit1",
                                      "org.freedesktop.DBus.Properties.Get", "string:org.freedesktop.RealtimeKit1",
                                      "string:MinNiceLevel"},
                                     5.0);
  // The reply prints the property as a variant, such as "variant int32 -15"; skipping the 6
  // characters of "int32 " leaves atoi "-15". On failure out keeps its value.
  const size_t at = r.out.find("int32 ");
  if (r.status != 0 || at == std::string::npos) return false;
  out = std::atoi(r.out.c_str() + at + 6);
  return true;
}

// Starts each log on a new line, so the result can be appended to an error as it is, and is empty
// if there is nothing to show. It must run before stop, which removes the files.
std::string PriorityBroker::logs() const {
  std::string text;
  for (const char* name : {"dbus-daemon", "polkitd"}) {
    std::string log;
    if (!readFile(dir_ + "/" + name + ".txt", log) || log.empty()) continue;
    text.append("\n").append(name).append(": ").append(lastLines(log, 5));
  }
  return text;
}

// Ends the processes in the reverse order of their start, and only then removes the folder they
// use. The cleared names let it follow a start that failed early, or another stop.
void PriorityBroker::stop() {
  stopBackground(rtkit_);
  stopBackground(polkit_);
  stopBackground(bus_);
  std::error_code ignored;
  if (!rule_.empty()) fs::remove(rule_, ignored);
  rule_.clear();
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
  dir_.clear();
}

}  // namespace e2e
