// priority_broker.h - the desktop's priority broker as a test machine lacks
// it: a system bus of our own (dbus-daemon with a configuration file of its
// own), polkitd and rtkit-daemon on it, and a polkit rule that grants rtkit's
// actions to one user. A desktop grants them to the active local session,
// which a test machine has none of. The toy reaches the bus through
// DBUS_SYSTEM_BUS_ADDRESS (address()).
//
// NOTE: needs root (the rule goes into /etc/polkit-1/rules.d, and rtkit-daemon
// starts as root) and Debian's dbus, polkitd and rtkit packages.
#pragma once

#include <sys/types.h>  // Required for: pid_t, uid_t

#include <string>

namespace e2e {

class PriorityBroker {
 public:
  PriorityBroker() = default;
  PriorityBroker(const PriorityBroker&) = delete;
  PriorityBroker& operator=(const PriorityBroker&) = delete;
  ~PriorityBroker() { stop(); }

  // False with the reason (and the daemons' last lines) when one of them did
  // not come up on the bus within a few seconds.
  bool start(uid_t allowedUser, std::string& error);
  // Ends the daemons, removes the rule and the bus's folder.
  void stop();
  const std::string& address() const { return address_; }  // for DBUS_SYSTEM_BUS_ADDRESS
  // rtkit's MinNiceLevel property as the bus answers it; false if unreadable.
  bool minNiceLevel(int& out) const;

 private:
  bool startDaemon(const std::string& program, const std::string& busName, pid_t& pid, std::string& error);
  std::string logs() const;

  std::string dir_;       // the bus's socket, configuration and the daemons' stderr
  std::string rule_;      // the rule file, "" when none was written
  std::string address_;
  pid_t bus_ = -1, polkit_ = -1, rtkit_ = -1;
};

}  // namespace e2e
