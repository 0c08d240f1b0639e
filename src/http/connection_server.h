#pragma once
// The HTTP library's server with a say over each connection: a look at the caller before its
// first request, and an end to the connection after an answer.

#include <httplib.h>

#include <string>

namespace orvane::http {

class ConnectionServer : public httplib::Server {
 public:
  // Ends the connection that the calling thread serves once the answer in progress is written;
  // for a handler that refuses a request before reading its body, which would otherwise be read
  // as the next request.
  static void EndConnectionAfterAnswer();

 protected:
  // Called on the thread that serves the connection, before its first request.
  virtual void ConnectionOpened(socket_t sock, const std::string& remoteAddress) = 0;

 private:
  bool process_and_close_socket(socket_t sock) final;
};

// The library's reason phrase for a status ("Not Found").
const char* StatusText(int status);

}  // namespace orvane::http
