// The workspace file: revisions, the conflict rule, unchanged saves, the checks before any file access, and a
// saving process killed at random moments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <new>
#include <random>
#include <thread>

#include "store/store_errors.hpp"
#include "store/text_checks.hpp"
#include "store/workspace.hpp"
#include "tavik/atomic_file.hpp"
#include "tavik/json.hpp"
#include "store_fixture.hpp"

namespace tavik::store {
namespace {

// SHA-256 of the two bytes "{}".
constexpr const char* kEmptyObjectRevision = "44136fa355b3678a1146ad16f7e8649e94fb4fc21fe77e8310c060f61caaff8a";

std::string json_string(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

class WorkspaceTest : public testing::StoreTest {
 protected:
  Result<std::string> save(std::string_view data, std::optional<std::string> expected,
                           std::string_view label = "workspace") {
    return save_workspace(state_, emitter_, label, data, expected, files_);
  }
  Result<std::string> load() { return load_workspace(state_, files_); }
};

TEST_F(WorkspaceTest, FirstSaveLoadAndRevision) {
  EXPECT_EQ(*load(), "null");
  EXPECT_EQ(workspace_revision("{}"), kEmptyObjectRevision);
  // With no file, a save that names a revision conflicts and writes nothing.
  auto conflict = save("{}", std::string(kEmptyObjectRevision));
  ASSERT_FALSE(conflict.ok());
  EXPECT_EQ(conflict.error().code, "WORKSPACE_CONFLICT");
  EXPECT_FALSE(std::filesystem::exists(path("workspace.enc")));

  EXPECT_EQ(*save("{}", std::nullopt, "bar"), json_string(kEmptyObjectRevision));
  EXPECT_EQ(*load(), json_string("{}"));
  const auto sent = emitter_.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "*");
  EXPECT_EQ(sent[0].event, "tavik:workspace-updated");
  EXPECT_EQ(sent[0].payload, R"({"windowLabel":"bar"})");
}

TEST_F(WorkspaceTest, ConflictRuleBetweenTwoWindows) {
  const std::string base = R"({"v":0})";
  const std::string r0 = workspace_revision(base);
  ASSERT_TRUE(save(base, std::nullopt).ok());
  // Both windows loaded r0; the first save wins, the second is refused and changes nothing.
  const std::string from_bar = R"({"v":"bar"})";
  EXPECT_EQ(*save(from_bar, r0, "bar"), json_string(workspace_revision(from_bar)));
  auto late = save(R"({"v":"workspace"})", r0, "workspace");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error().code, "WORKSPACE_CONFLICT");
  EXPECT_EQ(late.error().message,
            "Der Entwurf wurde in einem anderen Tavik-Fenster geändert. Lade den aktuellen Stand, bevor du erneut "
            "speicherst.");
  EXPECT_EQ(*load(), json_string(from_bar));

  // Absent and upper-case revisions conflict when the text differs.
  std::string upper = workspace_revision(from_bar);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(save("[1]", std::nullopt).error().code, "WORKSPACE_CONFLICT");
  EXPECT_EQ(save("[1]", upper).error().code, "WORKSPACE_CONFLICT");
  EXPECT_EQ(*save("[1]", workspace_revision(from_bar)), json_string(workspace_revision("[1]")));
  EXPECT_EQ(emitter_.sent().size(), 3u);
}

TEST_F(WorkspaceTest, UnchangedSaveWritesNothingAndSendsNothing) {
  ASSERT_TRUE(save("{}", std::nullopt).ok());
  struct stat before {};
  ASSERT_EQ(::stat(path("workspace.enc").c_str(), &before), 0);
  for (const std::optional<std::string>& expected :
       {std::optional<std::string>(), std::optional<std::string>("stale"), std::optional<std::string>(kEmptyObjectRevision)}) {
    EXPECT_EQ(*save("{}", expected), json_string(kEmptyObjectRevision));
  }
  struct stat after {};
  ASSERT_EQ(::stat(path("workspace.enc").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);  // an atomic replace would have made a new file
  EXPECT_EQ(emitter_.sent().size(), 1u);
}

TEST_F(WorkspaceTest, DataIsCheckedBeforeAnyFileAccess) {
  const std::string at_limit = "\"" + std::string(kMaxWorkspaceBytes - 2, 'a') + "\"";
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const struct {
    const char* what;
    const std::string* data;
    std::string literal;
    bool valid;
  } cases[] = {
      {"unclosed object", nullptr, "{", false},
      {"value then text", nullptr, "{} x", false},
      {"two values", nullptr, "1 2", false},
      {"empty", nullptr, "", false},
      {"bad escape", nullptr, R"(["\x"])", false},
      {"invalid UTF-8 in a string", nullptr, "[\"\xC3\x28\"]", false},
      {"white space around", nullptr, " \n[true, null, -1.5e3]\t", true},
      {"deep nesting", &deep, "", true},
      {"exactly 64 MiB", &at_limit, "", true},
      {"one byte over", nullptr, at_limit + " ", false},
  };
  // A stored draft that cannot be opened would turn every file access into an error.
  plant("workspace.enc", "{}", /*with_store_key=*/false);
  (void)files_.key(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view data = c.data != nullptr ? std::string_view(*c.data) : std::string_view(c.literal);
    auto reply = save(data, std::nullopt);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, c.valid ? "STORE_AUTHENTICATION" : "WORKSPACE_INVALID");
  }
  std::filesystem::remove(path("workspace.enc"));
  EXPECT_EQ(*save(at_limit, std::nullopt), json_string(workspace_revision(at_limit)));
  EXPECT_EQ(*load(), json_string(at_limit));
}

// String contents are skipped in words of eight bytes: whatever its offset in such a word, a byte that needs a
// closer look is still looked at.
TEST(WorkspaceJsonScan, EveryByteOfAStringIsChecked) {
  const struct {
    const char* what;
    std::string piece;
    bool valid;
  } cases[] = {
      {"control byte", "\x01", false},       {"unit separator", "\x1f", false},
      {"unescaped quote", "\"", false},      {"unknown escape", "\\x", false},
      {"broken UTF-8", "\xC3\x28", false},   {"lone continuation byte", "\x80", false},
      {"escaped quote", "\\\"", true},      {"two-byte character", "\xC3\xA9", true},
      {"unicode escape", "\\u00e9", true},   {"space and tilde", " ~", true},
  };
  for (const auto& c : cases) {
    for (std::size_t offset = 0; offset < 17; ++offset) {
      SCOPED_TRACE(::testing::Message() << c.what << " at " << offset);
      const std::string text = "[\"" + std::string(offset, 'a') + c.piece + std::string(19, 'b') + "\"]";
      EXPECT_EQ(is_well_formed_json(text), c.valid);
    }
  }
}

TEST_F(WorkspaceTest, UnopenableDraftBlocksLoadAndSaveAndStays) {
  plant("workspace.enc", "{}", /*with_store_key=*/false);
  (void)files_.key(true);
  const auto bytes_before = std::filesystem::file_size(path("workspace.enc"));
  EXPECT_EQ(load().error().code, "STORE_AUTHENTICATION");
  EXPECT_EQ(save("[]", std::nullopt).error().code, "STORE_AUTHENTICATION");
  EXPECT_EQ(std::filesystem::file_size(path("workspace.enc")), bytes_before);
  EXPECT_TRUE(emitter_.sent().empty());
}

TEST_F(WorkspaceTest, LockAndEventFailures) {
  emitter_.fail = true;
  EXPECT_EQ(save("{}", std::nullopt).error().code, "NATIVE_STATE");
  emitter_.fail = false;
  EXPECT_EQ(*load(), json_string("{}"));  // the new file stays; only the event was missing
  testing::poison(state_.store_lock);
  EXPECT_EQ(load().error().code, "NATIVE_STATE");
  EXPECT_EQ(save("[]", std::string(kEmptyObjectRevision)).error().code, "NATIVE_STATE");
}

// Temporary files of ours in the store folder.
std::vector<std::string> temporary_files(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (is_atomic_temporary_name(entry.path().filename().string())) found.push_back(entry.path().filename());
  }
  return found;
}

// Drafts larger than the pieces the store reads, opens and seals at a time: characters of every length fall
// across the pieces' borders, and a fault far from the start still decides the whole.
TEST_F(WorkspaceTest, LargeDraftsGoThroughWholeAcrossPieces) {
  std::string text = "[\"";
  while (text.size() < 1'200'000) text += "\xF0\x9F\x98\x80\xC3\xA9\xE2\x82\xAC\\\"a\\n";
  text += "\"]";
  ASSERT_TRUE(is_valid_utf8(text));
  ASSERT_TRUE(save(text, std::nullopt).ok());
  EXPECT_EQ(*load(), json_string(text));
  EXPECT_EQ(*read_store_file(kWorkspaceFile, files_), text);
  // The same text again is unchanged; the text less its last 14-byte run is a change.
  EXPECT_EQ(*save(text, std::nullopt), json_string(workspace_revision(text)));
  const std::string shorter = text.substr(0, text.size() - 2 - 14) + "\"]";
  EXPECT_EQ(save(shorter, std::nullopt).error().code, "WORKSPACE_CONFLICT");
  EXPECT_EQ(*save(shorter, workspace_revision(text)), json_string(workspace_revision(shorter)));
  EXPECT_EQ(*load(), json_string(shorter));
  EXPECT_TRUE(temporary_files(folder_).empty());
  EXPECT_EQ(emitter_.sent().size(), 2u);

  // A broken character far into the draft, and a flipped byte far into the file.
  std::string broken = text;
  broken[900'001] = '\xFF';
  plant("workspace.enc", broken);
  EXPECT_EQ(load().error().code, "STORE_DATA_INVALID");
  EXPECT_EQ(save(text, std::nullopt).error().code, "STORE_DATA_INVALID");
  plant("workspace.enc", text);
  {
    std::fstream file(path("workspace.enc"), std::ios::in | std::ios::out | std::ios::binary);
    // Flipped, not overwritten: a byte that already held the new value would change nothing.
    file.seekg(1'000'000);
    const char byte = static_cast<char>(file.get());
    file.seekp(1'000'000);
    file.put(static_cast<char>(byte ^ 0x55));
  }
  const auto size_before = std::filesystem::file_size(path("workspace.enc"));
  for (const auto& reply : {load(), save(text, std::nullopt), save("{}", workspace_revision(text))}) {
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().code, "STORE_AUTHENTICATION");
  }
  EXPECT_EQ(std::filesystem::file_size(path("workspace.enc")), size_before);
  EXPECT_TRUE(temporary_files(folder_).empty());
  EXPECT_EQ(emitter_.sent().size(), 2u);
}

TEST(StorePieces, TextIsCutOnlyBetweenCharacters) {
  const struct {
    std::string text;
    std::size_t whole;
  } cases[] = {
      {"", 0},
      {"ab", 2},
      {"a\xC3\xA9", 3},
      {"a\xC3", 1},
      {"a\xE2\x82", 1},
      {"a\xE2\x82\xAC", 4},
      {"\xF0\x9F\x98", 0},
      {"\xF0\x9F\x98\x80", 4},
      // No start of a sequence among the last three bytes: nothing to wait for, the check decides.
      {"a\x80\x80\x80", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(complete_utf8_prefix(c.text), c.whole);
  }
}

// Two programs on the same data folder, each with its own store lock, save at the same moment from the same
// revision, round after round: exactly one save is accepted each round and the other conflicts, and the file
// holds the accepted text. Without a lock across processes both pass the revision check and one is lost.
TEST_F(WorkspaceTest, TwoProcessesSavingFromOneRevisionAcceptExactlyOne) {
  constexpr int kRounds = 200;
  const auto base_of = [](int round) { return "{\"round\":" + std::to_string(round) + ",\"by\":\"base\"}"; };
  const auto text_of = [](int round, char who) {
    return "{\"round\":" + std::to_string(round) + ",\"by\":\"" + std::string(1, who) + "\"}";
  };
  ASSERT_TRUE(save(base_of(-1), std::nullopt).ok());  // makes the key and the folder before the children

  // Each child waits for a go byte, saves its text based on the round's base revision and answers with one
  // byte: 'A' accepted, 'C' conflict, 'E' anything else.
  struct Child {
    pid_t pid = -1;
    int go = -1;
    int answer = -1;
  };
  const auto start_child = [&](char who) {
    int go[2], answer[2];
    EXPECT_EQ(::pipe2(go, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(answer, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(go[1]);
      ::close(answer[0]);
      NativeState own_state;  // a program of its own: its own store lock
      for (int round = 0;; ++round) {
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) ::_exit(0);
        auto saved = save_workspace_blocking(own_state, emitter_, text_of(round, who), workspace_revision(base_of(round)),
                                             "workspace", files_);
        const char result = saved ? 'A' : saved.error().code == "WORKSPACE_CONFLICT" ? 'C' : 'E';
        if (::write(answer[1], &result, 1) != 1) ::_exit(2);
      }
    }
    ::close(go[0]);
    ::close(answer[1]);
    return Child{pid, go[1], answer[0]};
  };
  Child children[] = {start_child('a'), start_child('b')};
  for (const Child& child : children) ASSERT_GT(child.pid, 0);

  int both_accepted = 0, none_accepted = 0, other_errors = 0;
  for (int round = 0; round < kRounds; ++round) {
    ASSERT_TRUE(write_store_file(kWorkspaceFile, base_of(round), files_).ok());
    for (const Child& child : children) ASSERT_EQ(::write(child.go, "g", 1), 1);
    char results[2] = {};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(::read(children[i].answer, &results[i], 1), 1) << "round " << round;
    if (results[0] == 'E' || results[1] == 'E') {
      ++other_errors;
      continue;
    }
    const int accepted = (results[0] == 'A') + (results[1] == 'A');
    if (accepted == 2) ++both_accepted;
    if (accepted == 0) ++none_accepted;
    if (accepted == 1) {
      const auto stored = read_store_file(kWorkspaceFile, files_);
      ASSERT_TRUE(stored.ok() && stored->has_value());
      EXPECT_EQ(**stored, text_of(round, results[0] == 'A' ? 'a' : 'b')) << "round " << round;
    }
  }
  // The second child holds the first one's pipe ends too: every go pipe is closed before either is awaited.
  for (const Child& child : children) ::close(child.go);
  for (const Child& child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(child.answer);
  }
  EXPECT_EQ(both_accepted, 0) << "rounds in which both saves were accepted (one of them lost), of " << kRounds;
  EXPECT_EQ(none_accepted, 0);
  EXPECT_EQ(other_errors, 0);
}

// A lock on the store's lock file that another holds and does not let go (a sync or backup tool of the user's,
// or a stuck program) turns a save away as STORE_BUSY after a while instead of waiting for ever; a load behind
// it is not held up for ever either, and once the lock is free the same save goes through.
TEST_F(WorkspaceTest, AStoreLockHeldForEverFailsTheSaveInsteadOfStallingIt) {
  ASSERT_TRUE(save("{}", std::nullopt).ok());
  const int held = ::open(path(kStoreLockFile).c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  files_.lock_patience = std::chrono::milliseconds(100);
  auto stalled = std::async(std::launch::async, [this] { return save("[1]", std::string(kEmptyObjectRevision)); });
  // Only against a hang: before the bounded wait the save waited as long as the lock was held.
  const bool ended = stalled.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  ::close(held);
  ASSERT_TRUE(ended) << "the save still waits for the lock";
  auto refused = stalled.get();
  ASSERT_FALSE(refused.ok());
  // Turned away as busy, not as a fault of the files or their rights: the page saves it again later.
  EXPECT_EQ(refused.error().code, "STORE_BUSY");
  EXPECT_EQ(refused.error().message,
            "Ein anderes Programm verwendet gerade die Dateien von Tavik. Die Änderung ist noch nicht gespeichert.");
  EXPECT_EQ(*load(), json_string("{}"));
  // The window stays on the watch that quitting looks at until one of its saves ends otherwise; another
  // window's save ending does not take it off.
  auto backlog = state_.saves.backlog();
  EXPECT_EQ(backlog.running, 0);
  ASSERT_EQ(backlog.waiting.size(), 1u);
  EXPECT_EQ(backlog.waiting[0].window, "workspace");
  EXPECT_EQ(save("[2]", std::nullopt, "bar").error().code, "WORKSPACE_CONFLICT");
  EXPECT_EQ(state_.saves.backlog().waiting.size(), 1u);
  EXPECT_EQ(*save("[1]", std::string(kEmptyObjectRevision)), json_string(workspace_revision("[1]")));
  EXPECT_TRUE(state_.saves.backlog().empty());
}

// A process saving revision after revision is killed while one of its saves is writing. Each time the file
// must open to one whole revision (the last one saved or the one being saved), never to a mix or to nothing,
// and the killed save's temporary file must not outlive the next successful save.
TEST_F(WorkspaceTest, KilledSaveLeavesAWholeRevisionAndNoTemporaryFile) {
  const auto text_of = [](std::uint64_t n) {
    return "{\"rev\":" + std::to_string(n) + ",\"pad\":\"" + std::string(256 * 1024 + (n % 7) * 4096, 'a' + n % 26) +
           "\"}";
  };
  const auto stored_number = [&]() -> std::uint64_t {
    auto stored = load_workspace_blocking(state_, files_);
    if (!stored.ok() || !stored->has_value()) {
      ADD_FAILURE() << "no workspace after the kill";
      return 0;
    }
    const std::string& text = **stored;
    const auto rev_end = text.find(',');
    const std::uint64_t n = rev_end == std::string::npos ? 0 : std::stoull(text.substr(7, rev_end - 7));
    EXPECT_EQ(text, text_of(n)) << "the stored workspace is no whole revision";
    return n;
  };
  std::uint64_t last = 0;
  ASSERT_TRUE(save(text_of(last), std::nullopt).ok());  // makes the key and the folder before the children

  // The child tells which revision it is saving and which it saved last; a shared page survives its kill.
  struct Phase {
    std::atomic<std::uint64_t> saving;
    std::atomic<std::uint64_t> saved;
  };
  void* page = ::mmap(nullptr, sizeof(Phase), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(page, MAP_FAILED);
  auto* phase = new (page) Phase{};
  // The kill is aimed at the moment a save has created its temporary file.
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, folder_.c_str(), IN_CREATE), 0);
  const auto wait_for_temporary_file = [&] {
    alignas(inotify_event) char buffer[4096];
    for (int waited_ms = 0; waited_ms < 20000;) {
      pollfd p{watch, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) {
        waited_ms += 10;
        continue;
      }
      const ssize_t n = ::read(watch, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && is_atomic_temporary_name(event->name)) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  };

  std::mt19937 random(20240611);
  constexpr int kKills = 50;
  int mid_write_kills = 0;
  for (int round = 0; round < kKills; ++round) {
    const std::uint64_t first = last + 1000;  // each child starts on fresh numbers
    const std::string first_expected = workspace_revision(text_of(last));
    phase->saving = phase->saved = last;
    for (char drain[4096]; ::read(watch, drain, sizeof drain) > 0;) {
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      std::string expected = first_expected;
      for (std::uint64_t n = first;; ++n) {
        phase->saving = n;
        auto revision = save_workspace_blocking(state_, emitter_, text_of(n), expected, "workspace", files_);
        if (!revision) ::_exit(3);
        phase->saved = n;
        expected = *revision;
      }
    }
    const bool created = wait_for_temporary_file();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(created) << "the saving child never created a temporary file";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving child stopped on its own";
    // The kill landed while a save was writing when its temporary file is still there.
    if (!temporary_files(folder_).empty()) ++mid_write_kills;

    const std::uint64_t n = stored_number();
    ASSERT_TRUE(n == phase->saved || n == phase->saving)
        << "round " << round << ": revision " << n << ", saved " << phase->saved << ", saving " << phase->saving;
    // The next successful save leaves no temporary file behind, the killed one's included.
    last = n + 1;
    ASSERT_TRUE(save(text_of(last), workspace_revision(text_of(n))).ok()) << "round " << round;
    EXPECT_EQ(temporary_files(folder_), std::vector<std::string>{}) << "round " << round;
    EXPECT_EQ(stored_number(), last);
  }
  ::close(watch);
  ::munmap(page, sizeof(Phase));
  // Most kills must land inside a write, or the test would say little about one.
  std::fprintf(stderr, "%d of %d kills landed while a save was writing\n", mid_write_kills, kKills);
  EXPECT_GT(mid_write_kills, kKills / 2) << mid_write_kills << " of " << kKills << " kills landed in a write";
}

}  // namespace
}  // namespace tavik::store
