// The system log view of the configuration window: the log list, Query/Stop,
// Clear and the filter text, and the worker that reads the log page by page
// so that the user-interface thread never waits for the database. Pages are
// handed over through WM_LOG_QUERY_PAGE, posted to the window, which passes
// it to OnLogQueryPage.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "config_ui/nvr_thread.h"
#include "persistence/system_log.h"
#include "platform/win_types.h"

class QLineEdit;
class QTreeWidget;
class QWidget;

namespace config_ui {

constexpr platform::UINT WM_LOG_QUERY_PAGE = 0x511;
constexpr int kLogPageRows = 1024;

class LogView : public NVRThread {
 public:
  // The controls stay the window's; window is the handle the worker posts
  // its pages to. Sets up the list's columns.
  LogView(QTreeWidget* list, QLineEdit* filter, QWidget* queryButton, platform::HWND window);
  // Stops the worker first.
  ~LogView() override;

  // Query, or Stop while a query runs.
  void OnQuery();
  // Empties the list; the stored log and a running query are left alone.
  void OnClear();
  // Stops a running query and shows Query again.
  void EndQuery();
  // WM_LOG_QUERY_PAGE: a page (done 0) or the end of the query (done 1).
  void OnLogQueryPage(platform::WPARAM generation, platform::LPARAM done);

  QTreeWidget* List() const { return list_; }

 protected:
  void Run() override;

 private:
  void SetQueryButtonText(bool running);

  QTreeWidget* list_;
  QLineEdit* filter_;
  QWidget* queryButton_;
  platform::HWND window_;

  // Shared with the worker: queryFilter is written only while no worker
  // runs; pendingRows belongs to the worker while pageRequested is set and
  // to the window otherwise.
  std::string queryFilter_;
  std::atomic<bool> pageRequested_{false};
  std::vector<persistence::LogRow> pendingRows_;
  // Tags the worker's messages so that those of a stopped query never act
  // on a later one.
  std::atomic<platform::WPARAM> queryGeneration_{0};
};

}  // namespace config_ui
