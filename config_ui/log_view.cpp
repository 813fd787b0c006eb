/*
 * Fills the log list from a worker thread, one page at a time. OnQuery starts Run, which reads a
 * page into pendingRows_ and posts a message; OnLogQueryPage shows the rows and sets
 * pageRequested_, which lets Run read the next page. That flag passes the rows between the threads
 * without a lock, so its place in each sequence matters.
 */
#include "config_ui/log_view.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTreeWidget>

#include "platform/sync.h"
#include "platform/window_messages.h"
#include "program_folder/ini_resources.h"
#include "program_folder/language_folder.h"
#include "ui_common/window_text.h"

namespace config_ui {

namespace {

QString ButtonText(const char* key, const char* defaultText) {
  return ui_common::ResourceText(program_folder::ReadIniText(
      "DlgConfig", key, program_folder::Resources().textResPath, defaultText));
}

}  // namespace

LogView::LogView(QTreeWidget* list, QLineEdit* filter, QWidget* queryButton, platform::HWND window)
    : list_(list), filter_(filter), queryButton_(queryButton), window_(window) {
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setUniformRowHeights(true);
  list_->setColumnCount(4);
  list_->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Server"),
                          QStringLiteral("Channel"), QStringLiteral("Info")});
  list_->header()->setSectionsClickable(false);
  // Otherwise Qt would stretch the last column and override the width set for it below.
  list_->header()->setStretchLastSection(false);
  list_->setColumnWidth(0, 160);
  list_->setColumnWidth(1, 120);
  list_->setColumnWidth(2, 120);
  list_->setColumnWidth(3, list_->width() - 320);
}

LogView::~LogView() {
  // The worker uses this class's members, so it has to end before they are destroyed; the base
  // destructor would join it too late.
  Stop();
}

void LogView::OnClear() {
  list_->clear();
}

void LogView::SetQueryButtonText(bool running) {
  ui_common::SetWindowText(queryButton_, running ? ButtonText("IDC_SYSTEM_QUERY_STOP", "Stop")
                                                 : ButtonText("IDC_SYSTEM_QUERY", "Query"));
}

void LogView::EndQuery() {
  Stop();
  SetQueryButtonText(false);
}

void LogView::OnQuery() {
  if (IsRunning()) {
    EndQuery();
    return;
  }
  // A worker that has ended while its last messages are still queued is
  // joined here: Start would keep it and run nothing, and those messages
  // belong to the old query.
  Stop();
  list_->clear();
  // Copied before Start, so the worker never touches the widget.
  queryFilter_ = ui_common::ToEngineText(filter_->text());
  // Rows of a stopped query that were never shown.
  pendingRows_.clear();
  ++queryGeneration_;
  // This and the generation must be set before Start: Run reads the generation once, and without a
  // request it would wait for a page nobody asks for.
  pageRequested_ = true;
  const bool started = Start();
  SetQueryButtonText(started);
}

// A page shorter than kLogPageRows is the last: 2500 rows arrive as 1024, 1024 and 452. With
// exactly 1024 rows the first page is full, so a second, empty read ends the loop.
void LogView::Run() {
  const platform::WPARAM generation = queryGeneration_.load();
  const char* server = queryFilter_.empty() ? nullptr : queryFilter_.c_str();
  int offset = 0;
  while (!IsStopRequested()) {
    if (pageRequested_.load()) {
      const int result =
          persistence::TheSystemLog().QueryLogPage(server, offset, kLogPageRows, &pendingRows_);
      if (result < 0) break;
      offset += kLogPageRows;
      // Read before the hand-over: afterwards the rows are the window's.
      const std::size_t rows = pendingRows_.size();
      // Cleared before the post: the window may answer at once by setting it again, and a later
      // clear would erase that request.
      pageRequested_ = false;
      if (rows == 0) break;
      platform::PostMessage(window_, WM_LOG_QUERY_PAGE, generation, 0);
      if (rows < static_cast<std::size_t>(kLogPageRows)) break;
    }
    platform::Sleep(1);
  }
  // Also reached after a stop or a failed read, so the button can return to Query. It is queued
  // behind the last page, which is therefore handled first.
  platform::PostMessage(window_, WM_LOG_QUERY_PAGE, generation, 1);
}

void LogView::OnLogQueryPage(platform::WPARAM generation, platform::LPARAM done) {
  if (generation != queryGeneration_.load()) return;
  if (done == 1) {
    EndQuery();
    return;
  }
  list_->setUpdatesEnabled(false);
  for (const persistence::LogRow& row : pendingRows_) {
    // Stopping does not change the generation, so a page still queued from a stopped query gets
    // this far; its rows are skipped here and cleared below.
    if (IsStopRequested()) continue;
    auto* item = new QTreeWidgetItem(QStringList{
        ui_common::FromEngineText(row.logtime), ui_common::FromEngineText(row.lpszSvr),
        ui_common::FromEngineText(row.szChannel), ui_common::FromEngineText(row.lpszStr)});
    item->setToolTip(3, item->text(3));
    // Inserting at the top reverses the reading order: rows read as 0, 1, 2 stand as 2, 1, 0.
    list_->insertTopLevelItem(0, item);
  }
  pendingRows_.clear();
  list_->setUpdatesEnabled(true);
  // Comes last, because from here on the worker may write to pendingRows_ again.
  pageRequested_ = true;
}

}  // namespace config_ui
