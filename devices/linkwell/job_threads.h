// Where a connection's threads come from: by default each job gets a
// thread started for it. A run of many short connections (a fuzzer) may
// lend threads that it keeps from one connection to the next instead;
// either way every job runs on a thread of its own, alongside the others.
#pragma once

#include <functional>
#include <memory>

namespace linkwell {

class JobThreads {
 public:
  // A job running on another thread.
  class Job {
   public:
    // Without Join the job runs on, waited for by nobody.
    virtual ~Job() = default;
    // Waits for the job's end (its body destroyed too); once is enough.
    virtual void Join() = 0;
    // Called by the job itself (its body, or what that destroys).
    virtual bool RunsHere() const = 0;
  };

  virtual ~JobThreads() = default;
  virtual std::unique_ptr<Job> Start(std::function<void()> body) = 0;

  // A thread started for each job.
  static JobThreads& Own();
};

}  // namespace linkwell
