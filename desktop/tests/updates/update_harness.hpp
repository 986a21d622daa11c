#pragma once
// The update commands behind a real dispatcher and runtime, against a loopback HTTPS update service that
// stands in for updates.tavik.app. Keys and signatures are made by minisign for each harness; the clock can
// be moved forward; installs go into an install root in a temporary folder, and the restart is recorded.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "command_caller.hpp"
#include "lib/dispatcher.hpp"
#include "loopback_server.hpp"
#include "net/http_client.hpp"
#include "tavik/base64.hpp"
#include "tavik/json.hpp"
#include "updates/installer.hpp"
#include "updates/updates_commands.hpp"

namespace tavik::updates::testing {

namespace fs = std::filesystem;
using json::Json;
using tavik::testing::LoopbackServer;
using tavik::testing::ReceivedRequest;
using tavik::testing::reply_with;
using tavik::testing::ScriptedReply;
using tavik::testing::TestCertificates;
using Answer = tavik::testing::CommandAnswer;

inline constexpr std::string_view kUpdateHost = "updates.tavik.app";
inline constexpr std::string_view kEndpoint = "https://updates.tavik.app/update/{{target}}/{{arch}}/{{current_version}}";
inline constexpr std::string_view kCheckPath = "/update/linux/x86_64/1.1.1";

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

inline std::string base64_of(std::string_view text) {
  return base64_encode({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// A folder of its own, removed at the end.
struct TempFolder {
  fs::path path;
  TempFolder() {
    char pattern[] = "/tmp/tavik-update-test-XXXXXX";
    path = ::mkdtemp(pattern);
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

// A minisign key pair without a password, made for the test.
struct SigningKey {
  fs::path public_file;
  fs::path secret_file;

  SigningKey(const fs::path& folder, const std::string& name)
      : public_file(folder / (name + ".pub")), secret_file(folder / (name + ".key")) {
    if (run("minisign -G -W -f -p '" + public_file.string() + "' -s '" + secret_file.string() + "'") != 0) {
      throw std::runtime_error("minisign could not make a key pair");
    }
  }
  std::string public_key_base64() const { return base64_of(read_file(public_file)); }

  // The Base64 of the signature file of `file`, prehashed or in the legacy form, with the trusted comment.
  std::string sign(const fs::path& file, const std::string& trusted_comment, bool legacy = false) const {
    const fs::path signature = file.string() + ".minisig";
    fs::remove(signature);
    const std::string command = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + secret_file.string() +
                                "' -m '" + file.string() + "' -x '" + signature.string() + "' -t '" +
                                trusted_comment + "'";
    if (run(command) != 0) throw std::runtime_error("minisign could not sign");
    return base64_of(read_file(signature));
  }
};

// A release archive: a tar.gz holding the program `tavik` and a data file.
inline std::string make_release_archive(const fs::path& folder, const std::string& version) {
  const fs::path content = folder / ("content-" + version);
  fs::create_directories(content / "share");
  write_file(content / "tavik", "#!/bin/sh\necho tavik " + version + "\n");
  ::chmod((content / "tavik").c_str(), 0755);
  write_file(content / "share" / "notes.txt", "Tavik " + version + "\n");
  const fs::path archive = folder / ("tavik-" + version + ".tar.gz");
  if (run("tar -C '" + content.string() + "' -czf '" + archive.string() + "' .") != 0) {
    throw std::runtime_error("tar could not pack the release");
  }
  return read_file(archive);
}

// An install root as the build's install step lays it out: versions/1.1.1/tavik and current -> versions/1.1.1.
inline fs::path make_install_root(const fs::path& root) {
  fs::create_directories(root / "versions" / "1.1.1");
  write_file(root / "versions" / "1.1.1" / "tavik", "#!/bin/sh\necho tavik 1.1.1\n");
  ::chmod((root / "versions" / "1.1.1" / "tavik").c_str(), 0755);
  fs::create_directory_symlink("versions/1.1.1", root / "current");
  return root / "versions" / "1.1.1" / "tavik";
}

inline std::string updater_section(const std::string& pubkey, std::vector<std::string> endpoints = {std::string(kEndpoint)}) {
  return Json{{"updater", Json{{"endpoints", endpoints}, {"pubkey", pubkey}, {"requireSignedVersion", true}}}}.dump();
}

class UpdateHarness {
 public:
  TempFolder temp;
  SigningKey key{temp.path, "release"};
  UpdateState state;
  std::vector<std::string> panics;
  Runtime runtime{[this](const std::string& what) { panics.push_back(what); }};
  Dispatcher dispatcher{runtime, [this](const std::string& what) { panics.push_back(what); }};
  std::shared_ptr<UpdateServices> services;
  // The update services' clock stands still until a test moves it.
  const SteadyClock::time_point clock_start = SteadyClock::now();
  std::atomic<std::int64_t> clock_offset_ns{0};
  std::string plugins;
  fs::path root = temp.path / "root";
  fs::path running_program = make_install_root(root);
  std::mutex restarts_mutex;
  std::vector<fs::path> restarts;
  // When set, the install starts this program for real after unpacking (a path that cannot start, so that the
  // test process stays), instead of recording the restart.
  std::optional<fs::path> restart_for_real;
  StoreLock store_lock;

  // Served paths; anything else is answered 404.
  std::mutex routes_mutex;
  std::map<std::string, std::function<ScriptedReply(const ReceivedRequest&)>> routes;
  LoopbackServer server{[this](const ReceivedRequest& request, int) {
                          std::function<ScriptedReply(const ReceivedRequest&)> route;
                          {
                            std::lock_guard<std::mutex> l(routes_mutex);
                            const auto it = routes.find(request.target);
                            if (it != routes.end()) route = it->second;
                          }
                          return route ? route(request) : reply_with(404, "{}");
                        },
                        true};

  UpdateHarness() {
    plugins = updater_section(key.public_key_base64());
    services = std::make_shared<UpdateServices>(UpdateServices{
        state, [this] { return plugins; },
        [this] { return clock_start + std::chrono::nanoseconds(clock_offset_ns.load()); },
        [this](const std::vector<std::uint8_t>& file, std::string_view version) -> Status {
          auto found = find_install_root(running_program);
          if (!found) return unexpected(found.error());
          if (auto installed = install_release(*found, version, file); !installed) return installed;
          if (restart_for_real) return restart_program(store_lock, *restart_for_real);
          std::lock_guard<std::mutex> l(restarts_mutex);
          restarts.push_back(*found / "current" / "tavik");
          return {};
        }});
    register_updates_commands(dispatcher, services);
    net::test_hooks::trust_ca_file(TestCertificates::get().ca_file.string());
    net::test_hooks::map_host(std::string(kUpdateHost), 443, server.port());
  }
  ~UpdateHarness() {
    runtime.stop();
    server.stop();
    net::test_hooks::clear();
    EXPECT_TRUE(panics.empty());
  }

  void advance(std::chrono::nanoseconds by) { clock_offset_ns += by.count(); }

  void serve(const std::string& path, std::function<ScriptedReply(const ReceivedRequest&)> route) {
    std::lock_guard<std::mutex> l(routes_mutex);
    routes[path] = std::move(route);
  }
  void serve_reply(const std::string& path, ScriptedReply reply) {
    serve(path, [reply](const ReceivedRequest&) { return reply; });
  }

  // The release description at the check path, and the file at /files/<name>.
  void announce(const Json& description) { serve_reply(std::string(kCheckPath), reply_with(200, description.dump())); }
  std::string serve_file(const std::string& name, std::string bytes) {
    serve_reply("/files/" + name, reply_with(200, std::move(bytes), "application/octet-stream"));
    return "https://updates.tavik.app/files/" + name;
  }

  // Announces `version` with a release archive signed with `trusted_comment` (default "version:<version>").
  std::string publish(const std::string& version, bool legacy = false, std::optional<std::string> trusted_comment = {},
                      const SigningKey* signer = nullptr) {
    const std::string archive = make_release_archive(temp.path, version);
    const fs::path file = temp.path / ("tavik-" + version + ".tar.gz");
    const std::string signature =
        (signer ? *signer : key).sign(file, trusted_comment.value_or("version:" + version), legacy);
    const std::string url = serve_file("tavik-" + version + ".tar.gz", archive);
    announce(Json{{"version", version}, {"url", url}, {"signature", signature}, {"notes", "Neu"},
                  {"date", "2026-12-01T10:00:00Z"}});
    return archive;
  }

  Answer call(std::string name, std::string args = "{}", std::string label = "workspace") {
    auto answer = tavik::testing::call_command(dispatcher, std::move(name), std::move(args), std::move(label),
                                               std::chrono::seconds(120));
    return answer ? *answer : Answer{false, "\"not a command\"", {}};
  }
  Answer check() { return call("updater_check"); }
  Answer install(const std::string& update_id) { return call("updater_install", Json{{"updateId", update_id}}.dump()); }

  bool has_pending() {
    auto pending = state.pending.lock();
    return pending && (*pending)->has_value();
  }
  fs::path current_target() const { return fs::read_symlink(root / "current"); }
};

}  // namespace tavik::updates::testing
