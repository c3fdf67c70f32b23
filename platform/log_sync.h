// Syncs of a file that is being written, on a thread of their own: the program
// that writes the exchange log asks for a sync and goes on at once, so that
// neither its log writes nor its screen ever wait for the disk. The thread syncs
// through the file layer and keeps the result for the program to take. Without
// a thread (the test backend, whose clock is its own) each sync is done at once
// when it is asked for.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/file_layer.h"

namespace platform {

class LogSync {
 public:
  explicit LogSync(bool threaded) : threaded_(threaded) {}
  // Waits for a sync that runs, then ends the thread.
  ~LogSync();
  LogSync(const LogSync&) = delete;
  LogSync& operator=(const LogSync&) = delete;

  // Starts a sync of file that puts what was written up to mark (a count of the
  // caller's) on the disk. False, and nothing done, while a sync still runs. The
  // file stays open and unchanged until the sync has finished (waitIdle).
  bool start(LayerFile* file, std::uint64_t mark);
  bool running();
  // The result of the last sync that finished and was not taken yet: its mark,
  // and whether it worked (err tells why not). False when there is none.
  bool takeFinished(std::uint64_t* mark, bool* ok, std::string* err);
  // Waits until no sync runs.
  void waitIdle();

 private:
  void run();
  void syncNow(LayerFile* file, std::uint64_t mark);

  const bool threaded_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  bool stop_ = false;
  bool requested_ = false;
  bool running_ = false;
  LayerFile* file_ = nullptr;
  std::uint64_t mark_ = 0;
  // The finished sync not yet taken.
  bool finished_ = false;
  bool ok_ = true;
  std::uint64_t finishedMark_ = 0;
  std::string err_;
};

}  // namespace platform
