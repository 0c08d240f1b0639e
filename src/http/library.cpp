// The HTTP library's implementation, compiled once for every program that uses it, with the
// little of ours that needs its internals.

#include "httplib.cc"

#include "http/connection_server.h"

namespace orvane::http {

namespace {
thread_local bool endAfterAnswer = false;
}

void ConnectionServer::EndConnectionAfterAnswer() { endAfterAnswer = true; }

// The library's own connection loop, as Server::process_and_close_socket runs it.
bool ConnectionServer::process_and_close_socket(socket_t sock) {
  std::string address;
  int port = 0;
  httplib::detail::get_remote_ip_and_port(sock, address, port);
  ConnectionOpened(sock, address);
  const bool served = httplib::detail::process_server_socket(
      svr_sock_, sock, keep_alive_max_count_, keep_alive_timeout_sec_, read_timeout_sec_, read_timeout_usec_,
      write_timeout_sec_, write_timeout_usec_,
      [this](httplib::Stream& stream, bool closeConnection, bool& connectionClosed) {
        endAfterAnswer = false;
        const bool answered = process_request(stream, closeConnection, connectionClosed, nullptr);
        if (endAfterAnswer) connectionClosed = true;
        return answered;
      });
  httplib::detail::shutdown_socket(sock);
  httplib::detail::close_socket(sock);
  return served;
}

const char* StatusText(int status) { return httplib::detail::status_message(status); }

void GrowingPool::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(fn));
    if (jobs_.size() > idle_ && threads_.size() < max_) {
      try {
        threads_.emplace_back([this] { work(); });
        return;
      } catch (const std::system_error&) {
        // No thread to be had now: the task waits for a worker that is there.
      }
    }
  }
  ready_.notify_one();
}

void GrowingPool::shutdown() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void GrowingPool::work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      ready_.wait(lock, [this] { return !jobs_.empty() || ending_; });
      --idle_;
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

}  // namespace orvane::http
