#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// Runs slow work on a thread of its own, one job at a time and nicer than the thread that made
// it, so that the UI thread goes on answering. Each job started supersedes the one before it:
// that one is asked to stop, and what it hands back is dropped. What a job hands back runs on
// the thread that owns the worker.
class TWorker : public QObject {
  Q_OBJECT
 public:
  // What a finished job hands back, run on the owner's thread; empty for nothing to run.
  using Delivery = std::function<void()>;
  // The work, run on the worker thread; it returns soon after stop is requested, and reports
  // its own errors through what it hands back (anything it throws is dropped with it).
  using Job = std::function<Delivery(std::stop_token stop)>;

  explicit TWorker(QObject* parent = nullptr);
  // Stops the job in hand and waits for the thread to end; nothing more is delivered.
  ~TWorker() override;
  TWorker(const TWorker&) = delete;
  TWorker& operator=(const TWorker&) = delete;

  // Queues job after stopping the one before it, whose delivery is then dropped.
  void Start(Job job);
  // Stops the job in hand; its delivery is dropped.
  void Cancel();
  // Whether a job was started whose delivery has neither run nor been dropped.
  bool Busy() const { return busy_; }

 private:
  void Run(std::stop_token quit);
  // Runs delivery if it belongs to the latest job still wanted. Owner's thread.
  void Deliver(std::uint64_t ticket, const Delivery& delivery);

  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::function<void()> next_;  // the job waiting for the thread; guarded by mutex_
  std::stop_source current_;    // stops the latest job; guarded by mutex_
  std::uint64_t ticket_ = 0;    // the latest job's number; owner's thread only
  bool busy_ = false;           // owner's thread only
  std::jthread thread_;         // last: it starts after, and ends before, what it uses
};
