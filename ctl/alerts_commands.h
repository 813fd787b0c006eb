// recolta-ctl alerts: how the engine tells the operator (Alerts.ini).
//
//   alerts show
//   alerts set [--quiet HH:MM-HH:MM|off] [--summary HH:MM|off] [--repeat-minutes N]
//              [--unreachable-minutes N] [--behind-days N] [--offsite-minutes N]
//              [--host-name NAME]
//              [--mail-server HOST[:PORT]] [--mail-security starttls|tls|none]
//              [--mail-user U] [--mail-password-file FILE|-] [--mail-from ADDRESS]
//              [--mail-to ADDRESS[,ADDRESS...]] [--mail-ca FILE] [--mail-off]
//              [--webhook-url URL] [--webhook-secret-file FILE|-] [--webhook-off]
//              [--mqtt-server HOST[:PORT]] [--mqtt-user U] [--mqtt-password-file FILE|-]
//              [--mqtt-prefix P] [--mqtt-tls yes|no] [--mqtt-ca FILE] [--mqtt-off]
//   alerts test            one test alert on every channel; which worked
//
// Secrets come from a file or standard input ("-", one line each, in the
// order given), never from the command line.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace ctl {

// args after "alerts". Exit codes as RunCtl's; usage errors are thrown as
// std::invalid_argument, failures as std::runtime_error.
int RunAlerts(const std::vector<std::string>& args, std::istream& in, std::ostream& out);

}  // namespace ctl
