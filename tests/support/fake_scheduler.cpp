// The misbehaving scheduler: a listener, a thread per connection, whole HTTP requests taken
// (a length or chunks), and each behaviour's answer. IPP messages are read and written with the
// scheduler's own client library, as a real scheduler's are.
#include "support/fake_scheduler.h"
#include "support/private_scheduler.h"

#include <cups/cups.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;
// How long a poll may wait before the stop flag is looked at again. It bounds how far an idle
// connection or the accept loop can hold up the destructor, which joins their threads.
constexpr std::chrono::milliseconds stopCheck{100};

// HTTP header names may come in either case, so they are searched for in a lowered copy. The
// unsigned char parameter matters: std::tolower is undefined for negative values.
std::string lowered(std::string_view text) {
  std::string low(text);
  std::transform(low.begin(), low.end(), low.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return low;
}

// One client's connection: bytes read as they come, whole requests cut from them.
class Peer {
 public:
  // The peer owns fd and closes it when it goes. The flag is only referred to, so it must outlive
  // the peer; the scheduler's destructor joins each serving thread before its members go.
  Peer(int fd, const std::atomic<bool>& stopping) : fd_(fd), stopping_(stopping) {}
  ~Peer() { ::close(fd_); }

  // The next request's head (request line and header lines), or nothing once the client has
  // gone or the scheduler stops.
  std::optional<std::string> head() {
    size_t end;
    while ((end = in_.find("\r\n\r\n")) == std::string::npos) {
      if (!more()) return std::nullopt;
    }
    // The cut is just after the empty line. Whatever was read beyond it stays in in_, as the start
    // of the body or of the next request.
    std::string head = in_.substr(0, end + 4);
    in_.erase(0, end + 4);
    return head;
  }
  // The body the head announces: a length, or chunks up to the last.
  std::optional<std::string> body(const std::string& head) {
    // Lowering keeps the length, so an offset found in the lowered copy fits the head itself.
    const std::string low = lowered(head);
    std::string body;
    if (low.find("transfer-encoding: chunked") != std::string::npos) {
      for (;;) {
        std::optional<std::string> sizeLine = line();
        if (!sizeLine) return std::nullopt;
        // The size is hexadecimal and parsing stops at the first other character: "400" gives
        // 1024, and an extension after a semicolon is ignored.
        const size_t size = std::stoul(*sizeLine, nullptr, 16);
        if (size == 0) {
          // Trailer lines, if any, up to the empty one.
          for (std::optional<std::string> trailer = line(); trailer && !trailer->empty();
               trailer = line()) {
          }
          return body;
        }
        // Each chunk is followed by its own CRLF, which is taken and dropped: for size 5, seven
        // bytes are read and five kept.
        std::optional<std::string> chunk = exactly(size + 2);
        if (!chunk) return std::nullopt;
        body += chunk->substr(0, size);
      }
    }
    const size_t at = low.find("content-length:");
    // With neither header the body is empty, as for a HEAD. That is an empty string and not
    // nullopt, which would make serve() drop the connection.
    if (at == std::string::npos) return body;
    return exactly(std::stoul(head.substr(at + std::strlen("content-length:"))));
  }
  // Writes all of `bytes`; false once the client has gone or the scheduler stops.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      if (stopping_) return false;
      // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
      // the test program. MSG_DONTWAIT keeps a client that has stopped reading from blocking the
      // thread past the stop check.
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent > 0) {
        bytes.remove_prefix(static_cast<size_t>(sent));
        continue;
      }
      if (sent < 0 && errno != EAGAIN && errno != EINTR) return false;
      pollfd room{fd_, POLLOUT, 0};
      ::poll(&room, 1, static_cast<int>(stopCheck.count()));
    }
    return true;
  }

 private:
  bool more() {
    char buffer[65536];
    for (;;) {
      if (stopping_) return false;
      pollfd ready{fd_, POLLIN, 0};
      // A timeout or an interrupted poll leads back to the check of the flag, not to a failure.
      if (::poll(&ready, 1, static_cast<int>(stopCheck.count())) <= 0) continue;
      const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
      if (got <= 0) return false;
      in_.append(buffer, static_cast<size_t>(got));
      return true;
    }
  }
  std::optional<std::string> line() {
    size_t end;
    while ((end = in_.find("\r\n")) == std::string::npos) {
      if (!more()) return std::nullopt;
    }
    std::string text = in_.substr(0, end);
    in_.erase(0, end + 2);
    return text;
  }
  // Bytes past `size` stay in in_ for the next read, so requests sent back to back are kept apart.
  std::optional<std::string> exactly(size_t size) {
    while (in_.size() < size) {
      if (!more()) return std::nullopt;
    }
    std::string text = in_.substr(0, size);
    in_.erase(0, size);
    return text;
  }

  int fd_;
  const std::atomic<bool>& stopping_;
  std::string in_;
};

// A read position in a message held elsewhere; the string must outlive the reading.
struct Bytes {
  const std::string* text;
  size_t at = 0;
};

// The callback ippReadIO takes its input from. It gives no more than is left, and 0 at the end of
// the message.
ssize_t readBytes(void* context, ipp_uchar_t* buffer, size_t bytes) {
  auto& from = *static_cast<Bytes*>(context);
  const size_t n = std::min(bytes, from.text->size() - from.at);
  std::memcpy(buffer, from.text->data() + from.at, n);
  from.at += n;
  return static_cast<ssize_t>(n);
}

// The callback ippWriteIO sends its output to: it appends to a string and so always takes the
// whole piece.
ssize_t writeBytes(void* context, ipp_uchar_t* buffer, size_t bytes) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(buffer), bytes);
  return static_cast<ssize_t>(bytes);
}

// The operation of an IPP request.
ipp_op_t operationOf(const std::string& body) {
  ipp_t* request = ippNew();
  Bytes from{&body};
  ippReadIO(&from, readBytes, 1, nullptr, request);
  const ipp_op_t operation = ippGetOperation(request);
  ippDelete(request);
  return operation;
}

// A good answer to any request the program sends: the queue desk, which takes plain text and
// accepts jobs, and job 1 on it.
std::string goodAnswer(const std::string& body) {
  ipp_t* request = ippNew();
  Bytes from{&body};
  ippReadIO(&from, readBytes, 1, nullptr, request);
  // The response is made from the parsed request because it must repeat its request id for the
  // client to match the two.
  ipp_t* response = ippNewResponse(request);
  ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
               "ipp://localhost/printers/desk");
  ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, "desk");
  ippAddBoolean(response, IPP_TAG_PRINTER, "printer-is-accepting-jobs", 1);
  ippAddInteger(response, IPP_TAG_PRINTER, IPP_TAG_ENUM, "printer-state", IPP_PSTATE_IDLE);
  ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_MIMETYPE, "document-format-supported", nullptr,
               "text/plain");
  // Printer and job attributes go into the same answer whatever the operation was, so one function
  // serves queue queries and job requests alike.
  ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", 1);
  ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", IPP_JSTATE_PENDING);
  std::string message;
  // The message is written out first, since its size goes into the Content-Length header.
  ippWriteIO(&message, writeBytes, 1, nullptr, response);
  ippDelete(response);
  ippDelete(request);
  return "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: " +
         std::to_string(message.size()) + "\r\n\r\n" + message;
}

// The zero length tells the client that the answer is over, so the connection can carry its next
// request.
constexpr std::string_view headAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
constexpr std::string_view redirect =
    "HTTP/1.1 301 Moved Permanently\r\nLocation: http://localhost/printers/desk\r\nContent-Length: 0\r\n\r\n";
// The length is exact, 15 characters of markup and the CRLF: the HTTP is sound, and only the
// content is not IPP.
constexpr std::string_view noIpp =
    "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nContent-Length: 17\r\n\r\n<html>no</html>\r\n";

}  // namespace

FakeScheduler::FakeScheduler(Misbehaviour how, std::chrono::milliseconds delay)
    : how_(how), delay_(delay) {
  root_ = (fs::temp_directory_path() / "dravseek-fake-XXXXXX").string();
  // mkdtemp writes the real name over the X characters in place, so root_ names the new folder
  // from here on.
  if (::mkdtemp(root_.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  socket_ = root_ + "/cups.sock";
  listener_ = listenAt(socket_);
  // Started last, because the thread uses the listener at once.
  acceptor_ = std::thread([this] { acceptConnections(); });
}

// The order matters. The flag and the notification release the waiting threads; the acceptor is
// joined first because it adds to threads_, which may be walked only once nothing more can be
// added. The listener is closed after its last user has gone.
FakeScheduler::~FakeScheduler() {
  stopping_ = true;
  stopped_.notify_all();
  acceptor_.join();
  for (std::thread& t : threads_) t.join();
  ::close(listener_);
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

std::chrono::steady_clock::time_point FakeScheduler::firstConnection() const {
  std::lock_guard lock(mutex_);
  return firstConnection_;
}

// wait_for returns the value of the predicate, hence the negation: true means that the whole wait
// passed without a stop.
bool FakeScheduler::pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  return !stopped_.wait_for(lock, wait, [this] { return stopping_.load(); });
}

void FakeScheduler::acceptConnections() {
  while (!stopping_) {
    pollfd ready{listener_, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(stopCheck.count())) <= 0) continue;
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    {
      std::lock_guard lock(mutex_);
      // The clock's epoch stands for "none yet", so only the first connection sets the time. The
      // lock pairs with the one in firstConnection().
      if (firstConnection_ == Clock::time_point{}) firstConnection_ = Clock::now();
    }
    ++connections_;
    // Only the acceptor touches threads_ while it runs, so the vector needs no lock.
    threads_.emplace_back([this, connection] { serve(connection); });
  }
}

void FakeScheduler::serve(int connection) {
  Peer peer(connection, stopping_);
  for (;;) {
    const std::optional<std::string> head = peer.head();
    if (!head) return;
    const bool look = head->rfind("HEAD ", 0) == 0;
    // A client that sends this header may hold its body back until it is told to go on, so the
    // interim answer has to go out before the body is read.
    if (!look && lowered(*head).find("expect: 100-continue") != std::string::npos &&
        !peer.send("HTTP/1.1 100 Continue\r\n\r\n")) {
      return;
    }
    const std::optional<std::string> body = peer.body(*head);
    if (!body) return;
    if (!look) ++ippRequests_;

    // Within the cases, `break` leads to the plain answer below the switch, `continue` to the next
    // request on this connection, and `return` closes it through the peer's destructor.
    switch (how_) {
      case Misbehaviour::EndlessChunks:
        if (look) break;
        if (!peer.send(
                "HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\nTransfer-Encoding: chunked\r\n\r\n")) {
          return;
        }
        // The chunk size is hexadecimal: 400 announces the 0x400, or 1024, bytes that follow. The
        // closing chunk of size 0 is never sent, so the loop ends only when send() fails.
        while (peer.send("400\r\n" + std::string(0x400, 'x') + "\r\n")) {
        }
        return;
      case Misbehaviour::EndlessHeaders:
        if (look) break;
        if (!peer.send("HTTP/1.1 200 OK\r\nContent-Type: application/ipp\r\n")) return;
        for (long n = 0;
             peer.send("X-Filler-" + std::to_string(n) + ": " + std::string(64, 'y') + "\r\n");
             ++n) {
        }
        return;
      case Misbehaviour::RedirectToItself:
        if (!peer.send(redirect)) return;
        continue;
      case Misbehaviour::RedirectIppToItself:
        if (look) break;
        if (!peer.send(redirect)) return;
        continue;
      case Misbehaviour::NoIppAnswer:
        if (look) break;
        if (!peer.send(noIpp)) return;
        continue;
      case Misbehaviour::SlowAnswers:
        if (!pause(delay_)) return;
        if (!peer.send(look ? std::string(headAnswer) : goodAnswer(*body))) return;
        continue;
      case Misbehaviour::SilentAfterJob:
        // The flag belongs to the scheduler and not to the connection, so a client that connects
        // anew after the job meets the same silence, for a HEAD too.
        if (jobCreated_) {
          ++requestsAfterJob_;
          // Taken, and never answered, until the scheduler stops.
          while (pause(stopCheck)) {
          }
          return;
        }
        if (look) break;
        // Set before the answer goes out: by the time the client learns of its job, jobCreated()
        // is already true.
        if (operationOf(*body) == IPP_OP_CREATE_JOB) jobCreated_ = true;
        if (!peer.send(goodAnswer(*body))) return;
        continue;
    }
    // The plain look at the scheduler, answered at once.
    if (!peer.send(headAnswer)) return;
  }
}

}  // namespace e2e
