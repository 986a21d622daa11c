// updater_check and updater_install through the dispatcher, against a loopback HTTPS update service.

#include "update_harness.hpp"

namespace tavik::updates::testing {
namespace {

using namespace std::chrono_literals;

// Each pass builds a new harness, so the legacy form also starts from 1.1.1 with nothing pending.
// The archive is signed, announced by the check, and only the install with the check's updateId
// downloads, verifies and unpacks it.
TEST(UpdateCommands, SignedUpdatesOfBothFormsAreFoundDownloadedVerifiedAndInstalled) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    UpdateHarness h;
    h.publish("1.2.0", legacy);
    const Answer checked = h.check();
    ASSERT_TRUE(checked.ok) << checked.json;
    const Json status = checked.value();
    EXPECT_EQ(status["state"], "available");
    EXPECT_EQ(status["currentVersion"], "1.1.1");
    EXPECT_EQ(status["version"], "1.2.0");
    EXPECT_EQ(status["notes"], "Neu");
    EXPECT_EQ(status["date"], "2026-12-01T10:00:00Z");
    const std::string id = status["updateId"];
    // 36 characters is the text form of a UUID: 32 hex digits and four hyphens.
    EXPECT_EQ(id.size(), 36u);
    // The service was asked with the placeholders filled in.
    ASSERT_FALSE(h.server.requests().empty());
    // From kEndpoint, {{target}} becomes linux, {{arch}} x86_64 and {{current_version}} 1.1.1. A
    // request for another path would get the harness's 404.
    EXPECT_EQ(h.server.requests().front().target, kCheckPath);

    const Answer installed = h.install(id);
    ASSERT_TRUE(installed.ok) << installed.json;
    EXPECT_EQ(installed.json, "null");
    // read_symlink gives the link's text as stored, so this also holds that the new link is
    // relative to the root, like the one make_install_root creates.
    EXPECT_EQ(h.current_target(), fs::path("versions/1.2.0"));
    EXPECT_EQ(read_file(h.root / "current" / "tavik"), "#!/bin/sh\necho tavik 1.2.0\n");
    EXPECT_EQ(read_file(h.root / "current" / "share" / "notes.txt"), "Tavik 1.2.0\n");
    EXPECT_EQ(::access((h.root / "current" / "tavik").c_str(), X_OK), 0);
    // The old version stays, and nothing is left of the staging.
    EXPECT_TRUE(fs::exists(h.root / "versions" / "1.1.1" / "tavik"));
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(h.root / "versions")) entries.push_back(entry.path().filename());
    // directory_iterator promises no order, so the names are sorted before they are compared. A
    // staging folder left in versions would show up as an extra name.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"1.1.1", "1.2.0"}));
    ASSERT_EQ(h.restarts.size(), 1u);
    // The restart goes through the current link and not the versions folder, so it starts whatever
    // version the link points at after the install.
    EXPECT_EQ(h.restarts[0], h.root / "current" / "tavik");
    // A finished install uses up the pending update; its id cannot be installed twice.
    EXPECT_FALSE(h.has_pending());
  }
}

// In these cases the check itself succeeds, because the signature's content is judged only at the
// install. The refusal must then leave the link, the versions folder and the pending update as
// they were.
TEST(UpdateCommands, BadSignaturesAreRefusedAndTheCheckedUpdateStaysForARetry) {
  struct Case {
    const char* name;
    std::function<void(UpdateHarness&)> publish;
  };
  // The "version:1.0.0" cases carry a genuine signature by the configured key. They fail because
  // the signed version differs from the announced 1.2.0. The timestamp case fails since the
  // configuration has requireSignedVersion set and the trusted comment names no version.
  const Case cases[] = {
      {"a tampered byte",
       [](UpdateHarness& h) {
         // publish signs and serves the intact archive and returns its bytes. Flipping the lowest
         // bit of the middle byte is sure to change it, while the announced signature still
         // belongs to the intact bytes.
         std::string archive = h.publish("1.2.0");
         archive[archive.size() / 2] ^= 0x01;
         // Serving under the same name replaces the route, so the announced URL now delivers the
         // changed archive.
         h.serve_file("tavik-1.2.0.tar.gz", archive);
       }},
      {"another key",
       [](UpdateHarness& h) {
         // The second key pair gets its own file names in the same folder, so the harness's
         // "release" key, whose public half is in the configuration, stays untouched.
         const SigningKey other(h.temp.path, "other");
         h.publish("1.2.0", false, std::nullopt, &other);
       }},
      {"an old release announced as new", [](UpdateHarness& h) { h.publish("1.2.0", false, "version:1.0.0"); }},
      {"an old legacy release announced as new", [](UpdateHarness& h) { h.publish("1.2.0", true, "version:1.0.0"); }},
      {"no signed version", [](UpdateHarness& h) { h.publish("1.2.0", false, "timestamp:1765670000"); }},
      {"signature not Base64",
       [](UpdateHarness& h) {
         // publish puts a good file in place first; the announce after it replaces only the
         // description. The signature text is then the only thing wrong.
         h.publish("1.2.0");
         h.announce(Json{{"version", "1.2.0"}, {"url", "https://updates.tavik.app/files/tavik-1.2.0.tar.gz"},
                         {"signature", "not base64!"}});
       }},
      {"signature not UTF-8",
       [](UpdateHarness& h) {
         h.publish("1.2.0");
         // The text is proper Base64, but the bytes 0xff and 0xfe it decodes to never occur in
         // UTF-8, so this fails one step later than the case before.
         h.announce(Json{{"version", "1.2.0"}, {"url", "https://updates.tavik.app/files/tavik-1.2.0.tar.gz"},
                         {"signature", base64_of("untrusted comment: \xff\xfe\n")}});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateHarness h;
    c.publish(h);
    const Answer checked = h.check();
    ASSERT_TRUE(checked.ok) << checked.json;
    const std::string id = checked.value()["updateId"];
    const Answer refused = h.install(id);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.code(), "UPDATE_SIGNATURE_INVALID") << refused.json;
    EXPECT_TRUE(h.has_pending());
    EXPECT_EQ(h.current_target(), fs::path("versions/1.1.1"));
    EXPECT_TRUE(h.restarts.empty());
    EXPECT_FALSE(fs::exists(h.root / "versions" / "1.2.0"));
  }
}

// No case here leaves an update behind: the check either answers up-to-date or refuses with a
// code, and has_pending must be false both ways.
TEST(UpdateCommands, ChecksAnswerUpToDateOrRefuseWithTheirCodes) {
  struct Case {
    const char* name;
    std::function<void(UpdateHarness&)> serve;
    const char* state;  // the reply's state, or nothing for a refusal
    // Compared only when state is null; the up-to-date cases leave it empty.
    const char* code;
  };
  // Builds a description with a fixed version 1.2.0, newer than the running 1.1.1, so that the
  // refusal comes from the URL or signature the case passes in.
  const auto announce_url = [](const std::string& url, const std::string& signature = "c2ln") {
    return [url, signature](UpdateHarness& h) {
      h.announce(Json{{"version", "1.2.0"}, {"url", url}, {"signature", signature}});
    };
  };
  // The running version is 1.1.1. By semantic version order 1.0.0 is lower, 1.1.1 is equal and
  // 1.1.1-rc.1 comes before its own release, so none of the three is an update.
  const Case cases[] = {
      {"a downgrade", [](UpdateHarness& h) { h.publish("1.0.0"); }, "up-to-date", ""},
      {"the running version", [](UpdateHarness& h) { h.publish("1.1.1"); }, "up-to-date", ""},
      {"a pre-release of the running version", [](UpdateHarness& h) { h.publish("1.1.1-rc.1"); }, "up-to-date", ""},
      {"no update (204)", [](UpdateHarness& h) { h.serve_reply(std::string(kCheckPath), reply_with(204, "")); },
       "up-to-date", ""},
      {"a 2 MiB description",
       [](UpdateHarness& h) {
         // The fields are well formed and the notes alone take 2,097,152 bytes, so only the size
         // of the description can cause the refusal.
         h.announce(Json{{"version", "1.2.0"}, {"url", "https://updates.tavik.app/f"}, {"signature", "c2ln"},
                         {"notes", std::string(2 * 1024 * 1024, 'n')}});
       },
       nullptr, "UPDATE_CHECK_FAILED"},
      {"a redirect",
       [](UpdateHarness& h) {
         // The description sits where the redirect leads: following it would find the update.
         h.publish("1.2.0");
         // Copies the route that publish has just set, before the check path is overwritten with
         // the redirect.
         h.routes["/elsewhere"] = h.routes[std::string(kCheckPath)];
         ScriptedReply moved = reply_with(302, "");
         moved.headers.emplace_back("Location", "https://updates.tavik.app/elsewhere");
         h.serve_reply(std::string(kCheckPath), moved);
       },
       nullptr, "UPDATE_CHECK_FAILED"},
      {"a server error", [](UpdateHarness& h) { h.serve_reply(std::string(kCheckPath), reply_with(500, "{}")); },
       nullptr, "UPDATE_CHECK_FAILED"},
      {"a description that is not JSON",
       [](UpdateHarness& h) { h.serve_reply(std::string(kCheckPath), reply_with(200, "<html>")); }, nullptr,
       "UPDATE_CHECK_FAILED"},
      {"a description nested too deep",
       [](UpdateHarness& h) {
         // This is complete JSON with the required fields. The unknown field x holds 100 nested
         // arrays, 101 levels with the outer object, so depth is the only thing to object to.
         h.serve_reply(std::string(kCheckPath),
                       reply_with(200, R"({"version":"1.2.0","url":"https://updates.tavik.app/f","signature":"c2ln","x":)" +
                                           std::string(100, '[') + std::string(100, ']') + "}"));
       },
       nullptr, "UPDATE_CHECK_FAILED"},
      {"a version that is not semantic",
       [](UpdateHarness& h) {
         // A semantic version has three numbers and no leading v; "v1.2" breaks both rules.
         h.announce(Json{{"version", "v1.2"}, {"url", "https://updates.tavik.app/f"}, {"signature", "c2ln"}});
       },
       nullptr, "UPDATE_CHECK_FAILED"},
      {"an empty signature", announce_url("https://updates.tavik.app/f", ""), nullptr, "UPDATE_SIGNATURE_MISSING"},
      {"a signature of 8193 bytes", announce_url("https://updates.tavik.app/f", std::string(8193, 'A')), nullptr,
       "UPDATE_SIGNATURE_MISSING"},
      {"a file on another host", announce_url("https://downloads.example.org/f"), nullptr, "UPDATE_SOURCE_DENIED"},
      {"a file over http", announce_url("http://updates.tavik.app/f"), nullptr, "UPDATE_CONFIG_INVALID"},
      {"a file with a user name", announce_url("https://me@updates.tavik.app/f"), nullptr, "UPDATE_CONFIG_INVALID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateHarness h;
    c.serve(h);
    const Answer answer = h.check();
    if (c.state != nullptr) {
      ASSERT_TRUE(answer.ok) << answer.json;
      // Compares the whole object, so an up-to-date reply must not carry a version, notes or
      // updateId either.
      EXPECT_EQ(answer.value(), (Json{{"state", c.state}, {"currentVersion", "1.1.1"}}));
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.code(), c.code) << answer.json;
    }
    EXPECT_FALSE(h.has_pending());
  }
}

TEST(UpdateCommands, ACheckTheServiceAnswersTooLateTimesOutAndForgetsTheEarlierUpdate) {
  UpdateHarness h;
  h.publish("1.2.0");
  ASSERT_TRUE(h.check().ok);
  // Makes sure there is an update to forget; without it the last expectation would hold trivially.
  ASSERT_TRUE(h.has_pending());
  // The service takes 25 s (on the harness's clock) and never answers.
  h.serve(std::string(kCheckPath), [&h](const ReceivedRequest&) {
    // The clock moves inside the route, while the check's request is under way, so the time counts
    // against that request and the test need not wait 25 real seconds.
    h.advance(25s);
    ScriptedReply held;
    // Nothing is sent, not even a status line, so the check can end only by its own time limit.
    held.hold_before_head = true;
    return held;
  });
  const Answer answer = h.check();
  EXPECT_EQ(answer.code(), "UPDATE_CHECK_TIMEOUT") << answer.json;
  EXPECT_FALSE(h.has_pending());
}

TEST(UpdateCommands, InstallTakesOnlyTheLatestCheckWithinFifteenMinutes) {
  struct Case {
    const char* name;
    // Held in nanoseconds so that 900s and 900s + 1ns stay distinct; whole seconds convert without
    // loss.
    std::chrono::nanoseconds after;
    std::function<std::string(const std::string&)> id;
    const char* code;  // nothing: installed
  };
  const auto same = [](const std::string& id) { return id; };
  // The limit is inclusive: an age of exactly 900 s still installs and one nanosecond more is
  // stale. The id is compared as exact text, so upper case or braces around the same UUID do not
  // match.
  const Case cases[] = {
      {"899 s after the check", 899s, same, nullptr},
      {"900 s after the check", 900s, same, nullptr},
      {"901 s after the check", 901s, same, "UPDATE_STALE"},
      {"900 s and a nanosecond", 900s + 1ns, same, "UPDATE_STALE"},
      {"another updateId", 0s, [](const std::string&) { return std::string("6f1c2a8e-0b7d-4c1e-9a3f-2d5e8b7c4a10"); },
       "UPDATE_STALE"},
      {"the updateId in upper case", 0s,
       [](const std::string& id) {
         std::string upper = id;
         // toupper takes an int that must be in the range of unsigned char, hence the inner cast.
         for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return upper;
       },
       "UPDATE_STALE"},
      {"the updateId braced", 0s, [](const std::string& id) { return "{" + id + "}"; }, "UPDATE_STALE"},
      {"an updateId that is no UUID", 0s, [](const std::string&) { return std::string("latest"); }, "UPDATE_STALE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateHarness h;
    h.publish("1.2.0");
    const Answer checked = h.check();
    ASSERT_TRUE(checked.ok) << checked.json;
    // The harness's clock stands still otherwise, so the age at the install is exactly c.after,
    // however long the test really takes.
    h.advance(c.after);
    const Answer answer = h.install(c.id(checked.value()["updateId"]));
    if (c.code == nullptr) {
      EXPECT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(h.current_target(), fs::path("versions/1.2.0"));
    } else {
      EXPECT_EQ(answer.code(), c.code) << answer.json;
      EXPECT_EQ(h.current_target(), fs::path("versions/1.1.1"));
      // A stale answer does not clear the pending update, whether the age or the id was at fault.
      EXPECT_TRUE(h.has_pending());
    }
  }
}

TEST(UpdateCommands, DownloadsPastTheSizeBoundOrTheDeadlineStop) {
  // The announced length is one byte over 256 MiB: the first piece stops the download.
  {
    UpdateHarness h;
    h.publish("1.2.0");
    ScriptedReply big = reply_with(200, std::string(4096, 'x'), "application/octet-stream");
    // 256 * 1024 * 1024 is 268,435,456, and this is one more. Only 4096 bytes are really sent.
    big.headers.emplace_back("Content-Length", "268435457");
    // The connection stays open after those bytes, so the download cannot end as a short transfer
    // instead of by its size.
    big.hold_after_body = true;
    h.serve_reply("/files/tavik-1.2.0.tar.gz", big);
    const std::string id = h.check().value()["updateId"];
    const Answer answer = h.install(id);
    EXPECT_EQ(answer.code(), "UPDATE_SIZE") << answer.json;
    EXPECT_TRUE(h.has_pending());
    EXPECT_EQ(h.current_target(), fs::path("versions/1.1.1"));
  }
  // A download that takes more than 300 s on the harness's clock.
  {
    UpdateHarness h;
    h.publish("1.2.0");
    h.serve("/files/tavik-1.2.0.tar.gz", [&h](const ReceivedRequest&) {
      ScriptedReply slow = reply_with(200, "partial", "application/octet-stream");
      // Runs when the file is requested, so the 301 s fall within the download and not between
      // check and install, where they would only age the update.
      h.advance(301s);
      slow.hold_after_body = true;
      return slow;
    });
    const std::string id = h.check().value()["updateId"];
    const Answer answer = h.install(id);
    EXPECT_EQ(answer.code(), "UPDATE_DOWNLOAD_TIMEOUT") << answer.json;
  }
  // An empty file.
  {
    UpdateHarness h;
    h.publish("1.2.0");
    const std::string id = h.check().value()["updateId"];
    h.serve_reply("/files/tavik-1.2.0.tar.gz", reply_with(200, "", "application/octet-stream"));
    const Answer answer = h.install(id);
    // Which code an empty file gets is left open here; it must be refused and the link must not
    // move.
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(h.current_target(), fs::path("versions/1.1.1"));
  }
}

TEST(UpdateCommands, TheDownloaderStopsAFileOnceItPassesItsBoundBeforeTheSignatureCheck) {
  // The downloader on its own, without the commands' chunk guard, with a bound small enough to send past.
  constexpr std::uint64_t kBound = 64 * 1024;
  // Makes a body of `count` separately sent steps of `size` bytes each.
  const auto pieces = [](std::size_t count, std::size_t size) {
    std::vector<tavik::testing::BodyStep> steps;
    for (std::size_t i = 0; i < count; ++i) steps.push_back({std::string(size, 'x')});
    return steps;
  };
  struct Case {
    const char* name;
    ScriptedReply reply;
    UpdaterFailure failure;
  };
  // Past the bound, the server keeps the connection open: only the bound ends those downloads.
  ScriptedReply unannounced = reply_with(200, "", "application/octet-stream");
  // 32 pieces of 8 KiB make 256 KiB, four times the bound. With no length announced, the
  // downloader has to count what arrives; the ninth piece brings it to 72 KiB, past 64 KiB.
  unannounced.body = pieces(32, 8 * 1024);
  unannounced.hold_after_body = true;
  ScriptedReply announced = reply_with(200, std::string(4096, 'x'), "application/octet-stream");
  // Announces 65,537 bytes but sends 4096, so TooLarge can come only from the announced length.
  announced.content_length = kBound + 1;
  announced.hold_after_body = true;
  ScriptedReply at_bound = reply_with(200, "", "application/octet-stream");
  // 8 pieces of 8 KiB are 65,536 bytes, exactly the bound. No hold is set, so the body comes to
  // its end.
  at_bound.body = pieces(8, 8 * 1024);
  const Case cases[] = {
      {"no length announced and more sent", unannounced, UpdaterFailure::TooLarge},
      {"a length one byte past the bound announced", announced, UpdaterFailure::TooLarge},
      // Exactly the bound is downloaded and goes on to the signature check (which this signature fails).
      {"exactly the bound", at_bound, UpdaterFailure::Signature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateHarness h;
    h.serve_reply("/files/big.tar.gz", c.reply);
    // The key is parsed from the public key file's own text; the configuration section carries the
    // same text in Base64.
    auto key = parse_update_key(read_file(h.key.public_file));
    ASSERT_TRUE(key);
    // The harness supplies only the server, its certificate and the host mapping here; the
    // download bypasses the dispatcher and the pending update.
    auto updater = Updater::build(UpdaterSettings{.endpoints = {std::string(kEndpoint)},
                                                  .key = *key,
                                                  .current_version = "1.1.1",
                                                  .request_timeout = std::chrono::seconds(30),
                                                  .max_file_bytes = kBound});
    ASSERT_TRUE(updater);
    const Release release{.version = "1.2.0",
                          .url = "https://updates.tavik.app/files/big.tar.gz",
                          .signature = "c2ln",
                          .notes = {},
                          .date = {}};
    const auto file = updater->download(release, {}, {});
    // error() may be read only when there is no value, so an unexpected success has to end the
    // test here.
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, c.failure) << file.error().detail;
  }
}

// The downloader's own bound, written out: a file announced at 256 MiB is read (here it ends early, a failed
// transfer), one announced a byte longer is refused before its body is read.
TEST(UpdateCommands, TheDownloadersDefaultBoundIs256MiB) {
  // Written out as a number, so a changed default in the updater fails this test instead of moving
  // along with it.
  constexpr std::uint64_t kBound = 268'435'456;
  struct Case {
    const char* name;
    std::uint64_t announced;
    UpdaterFailure failure;
  };
  const Case cases[] = {
      {"announced at the bound", kBound, UpdaterFailure::Transport},
      {"announced one byte past the bound", kBound + 1, UpdaterFailure::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateHarness h;
    ScriptedReply short_file = reply_with(200, std::string(4096, 'x'), "application/octet-stream");
    // Replaces the true length: 4096 bytes follow and the body ends. At the bound that is a broken
    // transfer; one byte higher, the length alone decides.
    short_file.content_length = c.announced;
    h.serve_reply("/files/big.tar.gz", short_file);
    auto key = parse_update_key(read_file(h.key.public_file));
    ASSERT_TRUE(key);
    // max_file_bytes is left out, which makes the default apply.
    auto updater = Updater::build(UpdaterSettings{.endpoints = {std::string(kEndpoint)},
                                                  .key = *key,
                                                  .current_version = "1.1.1",
                                                  .request_timeout = std::chrono::seconds(30)});
    ASSERT_TRUE(updater);
    const Release release{.version = "1.2.0",
                          .url = "https://updates.tavik.app/files/big.tar.gz",
                          .signature = "c2ln",
                          .notes = {},
                          .date = {}};
    const auto file = updater->download(release, {}, {});
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().kind, c.failure) << file.error().detail;
  }
}

TEST(UpdateCommands, ARestartThatFailsAfterAGoodInstallReportsTheInstalledUpdate) {
  UpdateHarness h;
  // A program that cannot start: the real restart returns instead of replacing the test process.
  h.restart_for_real = h.root / "current" / "tavik-missing";
  h.publish("1.2.0");
  const std::string id = h.check().value()["updateId"];
  const Answer answer = h.install(id);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.code(), "UPDATE_RESTART_FAILED") << answer.json;
  // The link was switched before the restart was tried, and a failed restart does not switch it
  // back.
  EXPECT_EQ(h.current_target(), fs::path("versions/1.2.0"));
  EXPECT_EQ(read_file(h.root / "current" / "tavik"), "#!/bin/sh\necho tavik 1.2.0\n");
  // The update counts as used although the answer is an error, since it is already installed.
  EXPECT_FALSE(h.has_pending());
}

TEST(UpdateCommands, OnlyTheWorkspaceOneActionAtATimeAndOnlyWhenConfigured) {
  UpdateHarness h;
  // The label "bar" is refused before the arguments matter: all three commands get the same ones,
  // and "x" is not even a UUID.
  for (const char* command : {"updater_status", "updater_check", "updater_install"}) {
    const Answer denied = h.call(command, R"({"updateId":"x"})", "bar");
    EXPECT_EQ(denied.code(), "UPDATE_DENIED") << command;
  }
  // A well-formed id with no check before it gets its own code, not UPDATE_STALE.
  EXPECT_EQ(h.install("6f1c2a8e-0b7d-4c1e-9a3f-2d5e8b7c4a10").code(), "UPDATE_NOT_CHECKED");

  // A check holds busy while the service is silent; a second action is refused at once.
  std::atomic<bool> release{false};
  h.serve(std::string(kCheckPath), [&](const ReceivedRequest&) {
    while (!release.load()) std::this_thread::sleep_for(5ms);
    return reply_with(204, "");
  });
  // check() blocks until its answer, so it needs a thread of its own. Without launch::async it
  // could be deferred until get(), and the loop below would wait forever for a request.
  auto first = std::async(std::launch::async, [&h] { return h.check(); });
  while (h.server.requests().empty()) std::this_thread::sleep_for(5ms);
  // The first request has reached the server by now, so the first check is surely the one that
  // holds busy.
  EXPECT_EQ(h.check().code(), "UPDATE_BUSY");
  EXPECT_EQ(h.install("6f1c2a8e-0b7d-4c1e-9a3f-2d5e8b7c4a10").code(), "UPDATE_BUSY");
  // Reading the status is not an action and is answered while the check runs.
  EXPECT_EQ(h.call("updater_status").value()["state"], "ready");
  // Has to come before first.get(), which waits for an answer that the route holds back until
  // then.
  release = true;
  EXPECT_EQ(first.get().value()["state"], "up-to-date");
  EXPECT_EQ(h.check().value()["state"], "up-to-date");  // busy was cleared

  // Without an updater section: not configured.
  h.plugins = "{}";
  // The services read h.plugins through a callback, so the new text counts from the next command
  // on. A missing section is an ordinary state for the check but a refusal for the install.
  EXPECT_EQ(h.check().value(), (Json{{"state", "not-configured"}, {"currentVersion", "1.1.1"}}));
  EXPECT_EQ(h.install("6f1c2a8e-0b7d-4c1e-9a3f-2d5e8b7c4a10").code(), "UPDATE_NOT_CONFIGURED");
  // A section that is present but has a plain http endpoint and an unusable key is a configuration
  // error, not "not configured".
  h.plugins = R"({"updater":{"endpoints":["http://updates.tavik.app/u"],"pubkey":"x","requireSignedVersion":true}})";
  EXPECT_EQ(h.check().code(), "UPDATE_CONFIG_INVALID");
}

// Both cases share one harness: a refused install changes nothing in the root, and each check
// brings a new updateId.
TEST(UpdateCommands, AProgramOutsideAnInstallRootIsNotReplaced) {
  UpdateHarness h;
  h.publish("1.2.0");
  struct Case {
    const char* name;
    std::function<fs::path(UpdateHarness&)> program;
  };
  const Case cases[] = {
      {"a program in a build folder",
       [](UpdateHarness& u) {
         fs::create_directories(u.temp.path / "build");
         write_file(u.temp.path / "build" / "tavik", "x");
         return u.temp.path / "build" / "tavik";
       }},
      {"a version folder that current does not point at",
       [](UpdateHarness& u) {
         // Laid out like an installed version, but current points at versions/1.1.1, so this
         // program is not the one the root runs.
         fs::create_directories(u.root / "versions" / "1.0.0");
         write_file(u.root / "versions" / "1.0.0" / "tavik", "x");
         return u.root / "versions" / "1.0.0" / "tavik";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The install step looks up the root from this path when it runs, so it has to be set before
    // h.install.
    h.running_program = c.program(h);
    const std::string id = h.check().value()["updateId"];
    const Answer answer = h.install(id);
    // The published release is properly signed, so the refusal comes from where the program lies.
    EXPECT_EQ(answer.code(), "UPDATE_INSTALL_FAILED") << answer.json;
    EXPECT_EQ(h.current_target(), fs::path("versions/1.1.1"));
    EXPECT_FALSE(fs::exists(h.root / "versions" / "1.2.0"));
    EXPECT_TRUE(h.restarts.empty());
  }
}

}  // namespace
}  // namespace tavik::updates::testing
