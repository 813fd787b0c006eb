// recolta-ctl offsite: the offsite copy's configuration, queue and bucket.
//
//   offsite set [--on | --off] [--endpoint URL] [--bucket NAME] [--region R]
//               [--access-key ID] [--secret-file FILE | -] [--prefix NAME]
//               [--retention DAYS]
//   offsite status
//   offsite list DAY       this host's pieces of DAY in the bucket
//   offsite verify DAY     each piece of DAY, queued or on a local drive, against
//                          the bucket
//   offsite backfill [--since DAY]   queues the local pieces the queue does not
//                          hold (backed up before the copy was on)
//
// The secret is read from a file or standard input, never from the command
// line, where other users could read it.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace ctl {

// args after "offsite". Exit codes as RunCtl's; usage errors are thrown as
// std::invalid_argument, failures as std::runtime_error.
int RunOffsite(const std::string& databasePath, const std::vector<std::string>& args,
               std::istream& in, std::ostream& out);

// Whether the command writes (the database folder is made for it).
bool OffsiteCommandWrites(const std::vector<std::string>& args);

}  // namespace ctl
