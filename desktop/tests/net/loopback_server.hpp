#pragma once
// A scripted HTTP/1.1 server on 127.0.0.1 for tests, plain or TLS (with a test CA made by openssl).
// Each connection reads one request and answers from the script: a status and headers, then the body as
// chunks with pauses, ended, cut off, or held open until the server stops. The server itself is compiled once
// (loopback_server.cpp), so that the tests and benchmarks that use it do not each compile Asio with TLS.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavik::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string head;                            // the request head as received, names as written
  std::string body;
  bool has_header(const std::string& name) const { return headers.contains(name); }
  std::string header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct BodyStep {
  std::string bytes;
  std::chrono::milliseconds pause_before{0};
};

struct ScriptedReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<BodyStep> body;
  bool hold_before_head = false;  // accept and read, then answer nothing until the server stops
  bool hold_after_body = false;   // send the steps, then keep the connection open until the server stops
  bool cut = false;               // close the connection without ending the chunked body
  std::optional<std::size_t> content_length;  // announce this length and send the body unchunked
  std::function<void(std::size_t step)> on_send;  // told right before each body step is written (benchmarks)
};

inline ScriptedReply reply_with(int status, std::string body, std::string content_type = "application/json") {
  ScriptedReply reply;
  reply.status = status;
  reply.headers.emplace_back("Content-Type", std::move(content_type));
  reply.body.push_back({std::move(body)});
  return reply;
}

using ReplyScript = std::function<ScriptedReply(const ReceivedRequest& request, int index)>;

// Test CA and a server certificate for the given names, made once per process in a temporary folder.
struct TestCertificates {
  std::filesystem::path folder;
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;

  static const TestCertificates& get() {
    static const TestCertificates made = make();
    return made;
  }

 private:
  static TestCertificates make() {
    TestCertificates c;
    char pattern[] = "/tmp/tavik-test-ca-XXXXXX";
    c.folder = ::mkdtemp(pattern);
    c.ca_file = c.folder / "ca.pem";
    c.cert_file = c.folder / "server.pem";
    c.key_file = c.folder / "server.key";
    const std::string dir = c.folder.string();
    std::ofstream(c.folder / "ext.cnf")
        << "subjectAltName=DNS:generativelanguage.googleapis.com,DNS:api.openai.com,DNS:api.anthropic.com,"
           "DNS:openrouter.ai,DNS:api.mistral.ai,DNS:api.groq.com,DNS:api.z.ai,DNS:ai.tavik.app,DNS:updates.tavik.app,"
           "DNS:cloud.example.com,DNS:project.supabase.co\n";
    const std::string script =
        "cd '" + dir + "' && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout ca.key -out ca.pem "
        "-days 2 -subj '/CN=Tavik Test CA' -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout server.key -out server.csr "
        "-subj '/CN=api.openai.com' 2>/dev/null && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 "
        "-extfile ext.cnf 2>/dev/null";
    if (std::system(script.c_str()) != 0) throw std::runtime_error("openssl could not make the test certificates");
    return c;
  }
};

class LoopbackServer {
 public:
  explicit LoopbackServer(ReplyScript script, bool tls = false);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void stop();
  std::uint16_t port() const;
  std::vector<ReceivedRequest> requests() const;
  // Connections accepted so far.
  int connection_count() const;
  // True once a connection that the script holds open has been closed by the client.
  bool client_closed() const { return closed_by_client() > 0; }
  // How many connections the client has closed while the script held them open or wrote to them.
  int closed_by_client() const;

 private:
  class Server;
  std::unique_ptr<Server> server_;
};

// A port on 127.0.0.1 on which nothing listens (it was bound and given back).
std::uint16_t closed_port();

}  // namespace tavik::testing
