/*
 * Passes one sync at a time to a worker thread and its result back, through fields guarded by
 * mutex_. start() posts the request, run() picks it up and calls syncNow(), and takeFinished()
 * collects the outcome. Both directions share changed_, hence notify_all.
 */
#include "platform/log_sync.h"

#include <utility>

namespace platform {

LogSync::~LogSync() {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void LogSync::syncNow(LayerFile* file, std::uint64_t mark) {
  std::string err;
  // Runs without the lock, so running() and start() can answer during a slow sync.
  const bool ok = fileLayer().sync(*file, SyncKind::dataOnly, &err);
  std::lock_guard<std::mutex> lock(mutex_);
  running_ = false;
  finished_ = true;
  ok_ = ok;
  finishedMark_ = mark;
  err_ = std::move(err);
}

bool LogSync::start(LayerFile* file, std::uint64_t mark) {
  if (!threaded_) {
    running_ = true;
    syncNow(file, mark);
    return true;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
      return false;
    }
    running_ = true;
    requested_ = true;
    file_ = file;
    mark_ = mark;
  }
  // Created on first use; requested_ is already set, so the new thread's first wait returns at
  // once.
  if (!thread_.joinable()) {
    thread_ = std::thread([this] { run(); });
  }
  changed_.notify_all();
  return true;
}

bool LogSync::running() {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

bool LogSync::takeFinished(std::uint64_t* mark, bool* ok, std::string* err) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!finished_) {
    return false;
  }
  // An untaken result is overwritten by the next sync.
  finished_ = false;
  *mark = finishedMark_;
  *ok = ok_;
  *err = err_;
  return true;
}

void LogSync::waitIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !running_; });
}

void LogSync::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || requested_; });
    // A pending request wins over stop_, so an accepted sync is still carried out before the
    // thread ends.
    if (!requested_) {
      return;
    }
    requested_ = false;
    LayerFile* file = file_;
    const std::uint64_t mark = mark_;
    lock.unlock();
    syncNow(file, mark);
    changed_.notify_all();
    lock.lock();
  }
}

}  // namespace platform
