// The HTTP library's implementation, compiled once for every program that uses it, with the
// little of ours that needs its internals.

#include "httplib.cc"

#include "http/connection_server.h"

namespace orvane::http {

namespace {

thread_local bool endAfterAnswer = false;

enum class Head { Whole, Gone, TooSlow, RequestLineTooLong, TooLarge };

// One request's stream: its head, which we read first within the limits, and then the rest
// straight from the socket. The library's own reading of a head keeps every byte it is sent.
class RequestStream final : public httplib::Stream {
 public:
  RequestStream(socket_t sock, time_t readSec, time_t readUsec, time_t writeSec, time_t writeUsec)
      : sock_(sock), socket_(sock, readSec, readUsec, writeSec, writeUsec) {}

  Head ReadHead();

  bool is_readable() const override { return at_ < head_.size() || socket_.is_readable(); }
  bool is_writable() const override { return socket_.is_writable(); }
  ssize_t read(char* ptr, size_t size) override {
    if (at_ == head_.size()) return socket_.read(ptr, size);
    size = std::min(size, head_.size() - at_);
    std::memcpy(ptr, head_.data() + at_, size);
    at_ += size;
    return static_cast<ssize_t>(size);
  }
  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override { return socket_.write(ptr, size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override { socket_.get_remote_ip_and_port(ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { socket_.get_local_ip_and_port(ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  const socket_t sock_;
  httplib::detail::SocketStream socket_;
  std::string head_;  // the head, and whatever came after it in the same reads
  std::size_t at_ = 0;
};

Head RequestStream::ReadHead() {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + ConnectionServer::kHeadTimeLimit;
  std::size_t scanned = 0;
  std::size_t lineStart = 0;
  const auto tooLong = [&] { return lineStart == 0 ? Head::RequestLineTooLong : Head::TooLarge; };
  for (;;) {
    for (; scanned < head_.size(); ++scanned) {
      if (head_[scanned] != '\n') continue;
      const std::size_t length = scanned + 1 - lineStart;
      if (length > ConnectionServer::kMaxHeadLine) return tooLong();
      // Only an empty line with CR LF ends a head for the library; it skips a bare LF.
      if (length == 2 && head_[lineStart] == '\r') {
        return scanned + 1 > ConnectionServer::kMaxHead ? Head::TooLarge : Head::Whole;
      }
      lineStart = scanned + 1;
    }
    if (head_.size() - lineStart > ConnectionServer::kMaxHeadLine) return tooLong();
    if (head_.size() > ConnectionServer::kMaxHead) return Head::TooLarge;

    const auto left = duration_cast<microseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return Head::TooSlow;
    const auto ready = httplib::detail::select_read(sock_, left / 1'000'000, left % 1'000'000);
    if (ready == 0) return Head::TooSlow;
    char buf[4096];
    const ssize_t n = ready < 0 ? -1 : httplib::detail::read_socket(sock_, buf, sizeof buf, CPPHTTPLIB_RECV_FLAGS);
    if (n <= 0) return Head::Gone;
    head_.append(buf, static_cast<std::size_t>(n));
  }
}

// An answer of status alone, for a connection that ends with it.
void answerAndEnd(httplib::Stream& stream, int status) {
  stream.write("HTTP/1.1 " + std::to_string(status) + " " + httplib::detail::status_message(status) +
               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace

void ConnectionServer::EndConnectionAfterAnswer() { endAfterAnswer = true; }

// The library's own connection loop, as Server::process_and_close_socket runs it, with the
// caller's check before it and our reading of each head.
bool ConnectionServer::process_and_close_socket(socket_t sock) {
  std::string address;
  int port = 0;
  httplib::detail::get_remote_ip_and_port(sock, address, port);
  bool served = false;
  const auto stream = [&] {
    return RequestStream(sock, read_timeout_sec_, read_timeout_usec_, write_timeout_sec_, write_timeout_usec_);
  };
  if (!ConnectionOpened(sock, address)) {
    RequestStream refused = stream();
    answerAndEnd(refused, 403);
  } else {
    for (std::size_t left = keep_alive_max_count_;
         left > 0 && svr_sock_ != INVALID_SOCKET && httplib::detail::keep_alive(sock, keep_alive_timeout_sec_);
         --left) {
      RequestStream request = stream();
      const Head head = request.ReadHead();
      if (head == Head::Gone) break;
      if (head != Head::Whole) {
        answerAndEnd(request, head == Head::TooSlow ? 408 : head == Head::RequestLineTooLong ? 414 : 431);
        break;
      }
      endAfterAnswer = false;
      bool connectionClosed = false;
      served = process_request(request, left == 1, connectionClosed, nullptr);
      if (!served || connectionClosed || endAfterAnswer) break;
    }
  }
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
