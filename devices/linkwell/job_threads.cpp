/*
 * Runs each job on a std::thread started for it, which the returned job object owns.
 */
#include "devices/linkwell/job_threads.h"

#include <thread>
#include <utility>

namespace linkwell {
namespace {

class OwnThread : public JobThreads::Job {
 public:
  explicit OwnThread(std::function<void()> body) : thread_(std::move(body)) {}
  ~OwnThread() override {
    // Destroying a joinable std::thread would terminate the program, so an unjoined job is let go
    // to finish alone.
    if (thread_.joinable()) thread_.detach();
  }
  void Join() override {
    if (thread_.joinable()) thread_.join();
  }
  bool RunsHere() const override { return thread_.get_id() == std::this_thread::get_id(); }

 private:
  std::thread thread_;
};

class OwnThreads : public JobThreads {
 public:
  std::unique_ptr<Job> Start(std::function<void()> body) override {
    return std::make_unique<OwnThread>(std::move(body));
  }
};

}  // namespace

JobThreads& JobThreads::Own() {
  static OwnThreads threads;
  return threads;
}

}  // namespace linkwell
