// The scripted loopback server of loopback_server.hpp.
#include "loopback_server.hpp"

#include <poll.h>
#include <sys/socket.h>

// Asio's scheduler trips GCC's null-dereference analysis when inlined at -O3.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <asio.hpp>
#include <asio/ssl.hpp>
#pragma GCC diagnostic pop

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace tavik::testing {

// One thread accepts, and each connection taken before the stop gets its own thread in serve().
// The socket calls block, so io_ is never run, and stop() has to break the calls from outside.
class LoopbackServer::Server {
 public:
  Server(ReplyScript script, bool tls)
      : script_(std::move(script)), tls_(tls), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    if (tls_) {
      ssl_ = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_server);
      const auto& certs = TestCertificates::get();
      ssl_->use_certificate_chain_file(certs.cert_file.string());
      ssl_->use_private_key_file(certs.key_file.string(), asio::ssl::context::pem);
    }
    // The thread starts in the body rather than the initializer list because accept_loop() uses
    // mutex_ and stopped_, which are declared, and so constructed, after accept_thread_.
    accept_thread_ = std::thread([this] { accept_loop(); });
  }

  ~Server() { stop(); }

  // The first call does the work; the destructor's call after an explicit stop() returns at the
  // flag.
  void stop() {
    {
      std::lock_guard<std::mutex> l(mutex_);
      if (stopped_) return;
      stopped_ = true;
      // Shutting the sockets down makes blocked reads and writes return while the connection
      // threads still own the descriptors. serve() removes its descriptor under the same lock
      // before closing it, so a number that the system has reused is not hit here.
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    cv_.notify_all();
    asio::error_code ignored;
    acceptor_.cancel(ignored);
    // Wake the blocking accept with a connection of our own.
    {
      asio::ip::tcp::socket poke(io_);
      poke.connect(acceptor_.local_endpoint(), ignored);
    }
    if (accept_thread_.joinable()) accept_thread_.join();
    std::vector<std::thread> threads;
    {
      // The threads are taken out under the lock but joined outside it, since each needs mutex_ to
      // finish serve(); joining with the lock held would deadlock. The accept thread has ended by
      // now, so no thread is added after the swap.
      std::lock_guard<std::mutex> l(mutex_);
      threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard<std::mutex> l(mutex_);
    return requests_;
  }
  // Connections accepted so far.
  int connection_count() const { return accepted_.load(); }
  // How many connections the client has closed while the script held them open or wrote to them.
  int closed_by_client() const { return closed_by_client_.load(); }

 private:
  void accept_loop() {
    while (true) {
      auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
      asio::error_code ec;
      acceptor_.accept(*socket, ec);
      // The lock covers the check and the registration together: a connection is either listed
      // before stop() sets the flag, and then shut down and joined, or dropped here, as the poke
      // is.
      std::lock_guard<std::mutex> l(mutex_);
      if (stopped_) return;
      if (ec) continue;
      ++accepted_;
      open_fds_.push_back(socket->native_handle());
      connections_.emplace_back([this, socket] { serve(socket); });
    }
  }

  template <class Stream>
  bool read_request(Stream& stream, ReceivedRequest& request) {
    std::string data;
    asio::error_code ec;
    std::size_t head_end = std::string::npos;
    char buffer[4096];
    // The whole text is searched again after each read, so a blank line split over two reads is
    // still found.
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      const std::size_t n = stream.read_some(asio::buffer(buffer), ec);
      if (ec) return false;
      data.append(buffer, n);
    }
    const std::string head = data.substr(0, head_end);
    request.head = head;
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const std::size_t space1 = first.find(' ');
    const std::size_t space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    // For "POST /v1/x HTTP/1.1" the spaces are at 4 and 10, so the target is the 5 characters from
    // position 5.
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    std::size_t at = line_end + 2;
    while (line_end != std::string::npos && at < head.size()) {
      line_end = head.find("\r\n", at);
      const std::string line = head.substr(at, line_end == std::string::npos ? std::string::npos : line_end - at);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // A header that is repeated keeps its last value.
        request.headers[name] = value;
      }
      // After the last line line_end is npos and this sum wraps to 1; the loop ends because its
      // condition tests line_end first.
      at = line_end + 2;
    }
    std::size_t length = 0;
    if (request.has_header("content-length")) length = std::stoul(request.header("content-length"));
    // Part of the body may have come with the head. With a length of 5 and "he" here, the loop
    // below reads until three more bytes have come.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
      const std::size_t n = stream.read_some(asio::buffer(buffer), ec);
      if (ec) return false;
      request.body.append(buffer, n);
    }
    return true;
  }

  // Waits until the server stops or the client closes the connection.
  template <class Stream>
  void hold(Stream& stream, asio::ip::tcp::socket& socket) {
    (void)stream;
    while (true) {
      {
        // The wait paces the polling at 5 ms and ends early on a stop, which is not counted as a
        // close by the client.
        std::unique_lock<std::mutex> l(mutex_);
        if (cv_.wait_for(l, std::chrono::milliseconds(5), [this] { return stopped_; })) return;
      }
      pollfd p{socket.native_handle(), POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        // What the client still sends (a TLS client's close notice before its end of the stream) is read and
        // dropped; the end of the stream or a reset is the close.
        char drained[512];
        const ssize_t n = ::recv(socket.native_handle(), drained, sizeof drained, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          ++closed_by_client_;
          return;
        }
      }
    }
  }

  template <class Stream>
  void answer(Stream& stream, asio::ip::tcp::socket& socket) {
    ReceivedRequest request;
    if (!read_request(stream, request)) return;
    int index = 0;
    {
      std::lock_guard<std::mutex> l(mutex_);
      // The size before the push is the index. Both happen under one lock, so concurrent
      // connections get distinct indexes that match the positions in requests().
      index = static_cast<int>(requests_.size());
      requests_.push_back(request);
    }
    // The script runs without the lock, so it may call requests(), and several connections may be
    // running it at the same time.
    const ScriptedReply reply = script_(request, index);
    if (reply.hold_before_head) return hold(stream, socket);
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " Scripted\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (reply.content_length) {
      head += "Content-Length: " + std::to_string(*reply.content_length) + "\r\nConnection: close\r\n\r\n";
    } else {
      head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    }
    asio::error_code ec;
    asio::write(stream, asio::buffer(head), ec);
    for (const auto& step : reply.body) {
      if (step.pause_before.count() > 0) {
        std::unique_lock<std::mutex> l(mutex_);
        if (cv_.wait_for(l, step.pause_before, [this] { return stopped_; })) return;
      }
      // An empty step is only a pause; written as a chunk, its size of 0 would end the body.
      if (step.bytes.empty()) continue;
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", step.bytes.size());
      // Chunk sizes are hexadecimal: 26 bytes go out as "1a\r\n", the bytes and "\r\n".
      const std::string chunk = reply.content_length ? step.bytes : size + step.bytes + "\r\n";
      if (reply.on_send) reply.on_send(static_cast<std::size_t>(&step - reply.body.data()));
      asio::write(stream, asio::buffer(chunk), ec);
      if (ec) {
        ++closed_by_client_;
        return;
      }
    }
    if (reply.hold_after_body) return hold(stream, socket);
    // Without the zero-size chunk the client sees a chunked body break off. With a fixed length
    // nothing is added, so an announced length above the bytes sent gives a short body.
    if (reply.cut || reply.content_length) return;
    asio::write(stream, asio::buffer(std::string("0\r\n\r\n")), ec);
  }

  void serve(const std::shared_ptr<asio::ip::tcp::socket>& socket) {
    if (tls_) {
      asio::ssl::stream<asio::ip::tcp::socket&> stream(*socket, *ssl_);
      asio::error_code ec;
      stream.handshake(asio::ssl::stream_base::server, ec);
      if (!ec) answer(stream, *socket);
    } else {
      answer(*socket, *socket);
    }
    asio::error_code ignored;
    socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    std::lock_guard<std::mutex> l(mutex_);
    std::erase(open_fds_, socket->native_handle());
    socket->close(ignored);
  }

  ReplyScript script_;
  bool tls_;
  asio::io_context io_;
  std::unique_ptr<asio::ssl::context> ssl_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread accept_thread_;
  // Guards stopped_, connections_, open_fds_ and requests_; the two counters are atomic and are
  // read without it.
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::thread> connections_;
  std::vector<int> open_fds_;
  std::vector<ReceivedRequest> requests_;
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_by_client_{0};
  bool stopped_ = false;
};

LoopbackServer::LoopbackServer(ReplyScript script, bool tls) : server_(std::make_unique<Server>(std::move(script), tls)) {}
// Defined here because deleting server_ needs the complete Server, which the header only declares.
LoopbackServer::~LoopbackServer() = default;
void LoopbackServer::stop() { server_->stop(); }
std::uint16_t LoopbackServer::port() const { return server_->port(); }
std::vector<ReceivedRequest> LoopbackServer::requests() const { return server_->requests(); }
int LoopbackServer::connection_count() const { return server_->connection_count(); }
int LoopbackServer::closed_by_client() const { return server_->closed_by_client(); }

std::uint16_t closed_port() {
  asio::io_context io;
  // Port 0 lets the system choose a free port; its number is read before the acceptor's destructor
  // closes it.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

}  // namespace tavik::testing
