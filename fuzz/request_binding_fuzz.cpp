// Raw bytes on one connection to the settings server: HTTP requests parsed by the server's HTTP
// library and bound into the API entry's request record, the richest one, from the query, a
// URL-encoded or multipart form, or a JSON body. No socket: the library reads from the input.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <httplib.h>

#include "orvane/server/binding.h"
#include "orvane/server/entry_requests.h"

namespace {

using namespace orvane;
using namespace orvane::server;

// The fuzz input as what a client sent; everything the server answers is dropped.
class InputStream : public httplib::Stream {
 public:
  InputStream(const char* data, std::size_t size) : data_(data), size_(size) {}

  bool is_readable() const override { return position_ < size_; }
  bool is_writable() const override { return true; }
  ssize_t read(char* ptr, std::size_t size) override {
    const std::size_t n = std::min(size, size_ - position_);
    std::memcpy(ptr, data_ + position_, n);
    position_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char*, std::size_t size) override { return static_cast<ssize_t>(size); }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 40000;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = "127.0.0.1";
    port = 28100;
  }
  socket_t socket() const override { return 0; }
  bool finished() const { return position_ >= size_; }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The library's request processing is open to subclasses; this one serves a stream.
class StreamServer : public httplib::Server {
 public:
  StreamServer() {
    const auto bind = [](const httplib::Request& req, httplib::Response& res) {
      // Binding answers with a value; an exception out of it is a fault even where the
      // server's exception handler would turn it into a 500.
      try {
        auto in = Bind<AddApiIn>(req);
        if (const auto* upload = FormFile(req, "icon")) res.set_header("X-Upload", upload->content_type);
        res.set_content(in ? ToJson(*in) : in.error(), in ? "application/json" : "text/plain");
      } catch (...) {
        std::abort();
      }
    };
    Get(".*", bind);
    Post(".*", bind);
  }

  // The requests of one kept-alive connection, as the listening loop would take them.
  void Serve(InputStream& stream) {
    bool closed = false;
    while (!closed && !stream.finished()) {
      if (!process_request(stream, false, closed, nullptr)) break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static StreamServer server;
  InputStream stream(reinterpret_cast<const char*>(data), size);
  server.Serve(stream);
  return 0;
}
