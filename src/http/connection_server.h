#pragma once
// The HTTP library's server with a say over each connection: a look at the caller before
// anything is read from it, limits on each request's head, and an end to the connection after
// an answer.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::http {

class ConnectionServer : public httplib::Server {
 public:
  // Ends the connection that the calling thread serves once the answer in progress is written;
  // for a handler that refuses a request before reading its body, which would otherwise be read
  // as the next request.
  static void EndConnectionAfterAnswer();

  // A head must arrive whole within this time of its first byte; a longer line, or a longer
  // head, is answered 431 (a request line, 414) and the connection ends. Lines count with
  // their line end, as the library's own checks count them.
  static constexpr std::chrono::seconds kHeadTimeLimit{3};
  static constexpr std::size_t kMaxHeadLine = 8 * 1024;
  static constexpr std::size_t kMaxHead = 64 * 1024;

 protected:
  // Called on the thread that serves the connection before anything is read from it; a caller
  // it does not admit is answered 403 at once and the connection ends.
  virtual bool ConnectionOpened(socket_t sock, const std::string& remoteAddress) = 0;

 private:
  bool process_and_close_socket(socket_t sock) final;
};

// A task queue that starts a worker only when a connection finds none idle, up to `max`, and
// keeps it. The library's own pool starts all of its workers before the first accept, which put
// 32 thread starts between a server's start and its first answer.
class GrowingPool final : public httplib::TaskQueue {
 public:
  explicit GrowingPool(std::size_t max) : max_(max) {}
  void enqueue(std::function<void()> fn) override;
  // Runs the tasks still queued, then ends every worker.
  void shutdown() override;

 private:
  void work();

  const std::size_t max_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::list<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool ending_ = false;
};

// The library's reason phrase for a status ("Not Found").
const char* StatusText(int status);

}  // namespace orvane::http
