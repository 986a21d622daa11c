#include "store/workspace.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "store/session.hpp"
#include "store/store_errors.hpp"
#include "store/text_checks.hpp"
#include "tavik/atomic_file.hpp"
#include "tavik/envelope.hpp"
#include "tavik/json.hpp"
#include "tavik/memory_advice.hpp"

namespace tavik::store {
namespace {

std::string hex_digest(EVP_MD_CTX* ctx) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // SHA-256 cannot fail on valid arguments; a failure would leave length at 0 and give an empty revision,
  // which never matches a stored one.
  EVP_DigestFinal_ex(ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(kHex[digest[i] >> 4]);
    out.push_back(kHex[digest[i] & 0x0F]);
  }
  return out;
}

}  // namespace

namespace {

// The revision, hashed a megabyte at a time; empty when `stop` was set on the way.
std::string revision_unless(std::string_view text, const std::atomic<bool>& stop) {
  constexpr std::size_t kStep = std::size_t{1} << 20;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return {};
  for (std::size_t at = 0; at < text.size(); at += kStep) {
    if (stop.load(std::memory_order_relaxed)) return {};
    if (EVP_DigestUpdate(ctx.get(), text.data() + at, std::min(kStep, text.size() - at)) != 1) return {};
  }
  return hex_digest(ctx.get());
}

// The revision of a text worked out on a thread of its own; a caller that turns the text away stops it.
class RevisionAhead {
 public:
  explicit RevisionAhead(std::string_view text)
      : revision_(std::async(std::launch::async, [this, text] { return revision_unless(text, stop_); })) {}
  RevisionAhead(const RevisionAhead&) = delete;
  RevisionAhead& operator=(const RevisionAhead&) = delete;
  ~RevisionAhead() {
    stop_.store(true, std::memory_order_relaxed);
    if (revision_.valid()) revision_.wait();
  }
  std::string get() { return revision_.get(); }

 private:
  std::atomic<bool> stop_{false};
  std::future<std::string> revision_;
};

}  // namespace

std::string workspace_revision(std::string_view text) {
  const std::atomic<bool> never{false};
  return revision_unless(text, never);
}

Result<std::optional<std::string>> load_workspace_blocking(NativeState& state, const StoreFiles& files) {
  auto lock = state.store_lock.lock();
  if (!lock) return unexpected(std::move(lock).error());
  return read_store_file(kWorkspaceFile, files);
}

namespace {

// Pieces handed from one thread to the next stage of their way, which runs on a thread of its own: the
// producer fills one of a few slots (or has a piece copied into one) and goes on while the relay's thread
// passes the filled slots, in order, to the consumer. The slots may hold plaintext and are zeroed when the
// relay goes. What the consumer throws comes out of finish().
class PieceRelay {
 public:
  using Consumer = std::function<void(Bytes piece)>;
  explicit PieceRelay(Consumer consume) : consume_(std::move(consume)), thread_([this] { run(); }) {}
  PieceRelay(const PieceRelay&) = delete;
  PieceRelay& operator=(const PieceRelay&) = delete;
  ~PieceRelay() { close(); }

  // A free slot with room for `bytes`, waiting while every slot is taken; hand it over with pass().
  std::uint8_t* slot(std::size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return filled_ < slots_.size(); });
    Slot& slot = slots_[(first_ + filled_) % slots_.size()];
    lock.unlock();
    // Only this thread fills a free slot, and the relay's thread reads none that is not filled yet.
    if (slot.bytes.size() < bytes) slot.bytes.resize(bytes);
    return slot.bytes.data();
  }
  // Hands over the first `size` bytes of the slot last given by slot().
  void pass(std::size_t size) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slots_[(first_ + filled_) % slots_.size()].size = size;
      ++filled_;
    }
    ready_.notify_one();
  }
  void add(std::string_view piece) {
    // An empty piece copies nothing: a fresh slot has no buffer yet, and memcpy takes no null pointer even for
    // no bytes.
    std::uint8_t* into = slot(piece.size());
    if (!piece.empty()) std::memcpy(into, piece.data(), piece.size());
    pass(piece.size());
  }

  // Returns once every piece handed over went to the consumer.
  void finish() {
    close();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
  }

 private:
  struct Slot {
    SecretBytes bytes;
    std::size_t size = 0;
  };

  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    while (true) {
      std::unique_lock<std::mutex> lock(mutex_);
      ready_.wait(lock, [this] { return filled_ > 0 || closing_; });
      if (filled_ == 0) return;
      const Slot& slot = slots_[first_];
      lock.unlock();
      if (!thrown_) {
        try {
          consume_({slot.bytes.data(), slot.size});
        } catch (...) {
          thrown_ = std::current_exception();
        }
      }
      lock.lock();
      first_ = (first_ + 1) % slots_.size();
      --filled_;
      lock.unlock();
      freed_.notify_one();
    }
  }

  Consumer consume_;
  std::exception_ptr thrown_;  // set by the relay's thread, read once it has ended
  std::array<Slot, 4> slots_;
  std::size_t first_ = 0;   // the next slot to consume
  std::size_t filled_ = 0;  // slots filled and not consumed yet, from first_ on
  bool closing_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable freed_;
  std::thread thread_;  // last: it starts once everything it uses is in place
};

std::string_view as_text(Bytes piece) { return {reinterpret_cast<const char*>(piece.data()), piece.size()}; }

// Pieces of this size are sealed and written at a time.
constexpr std::size_t kSealPieceBytes = std::size_t{256} << 10;

// The new envelope, sealed in pieces straight into a temporary file beside the workspace file on a thread of
// its own, while the stored draft is checked. Nothing replaces the file before commit(); a save the checks
// refuse drops the temporary file. The fsync waits for allow_sync(), so that a save that turns out to change
// nothing never forces its bytes to the disk.
class SealedWrite {
 public:
  SealedWrite(std::string_view data, StoreKey key, const StoreFiles& files)
      : data_(data), key_(std::move(key)), files_(files), thread_([this] {
          try {
            outcome_ = run();
          } catch (...) {
            outcome_ = fail(errors::NATIVE_STATE);
          }
        }) {}
  SealedWrite(const SealedWrite&) = delete;
  SealedWrite& operator=(const SealedWrite&) = delete;
  ~SealedWrite() {
    decide(Verdict::Drop);
    if (thread_.joinable()) thread_.join();
  }

  void allow_sync() { decide(Verdict::Sync); }
  // Waits for the sealing and writing; then the file is replaced.
  Status commit() {
    allow_sync();
    if (thread_.joinable()) thread_.join();
    if (!outcome_) return outcome_;
    return writer_->commit();
  }

 private:
  enum class Verdict { Pending, Sync, Drop };

  void decide(Verdict verdict) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (verdict_ != Verdict::Pending) return;
      verdict_ = verdict;
    }
    decided_.notify_all();
  }

  Status run() {
    // The checks and their order are those of write_store_file: the sealing's, then the file's.
    auto sealer = EnvelopeSealer::start(key_, as_bytes(kWorkspaceFile), data_.size());
    if (!sealer) return unexpected(std::move(sealer).error());
    auto folder = prepare_store_folder(files_);
    if (!folder) return unexpected(std::move(folder).error());
    auto writer = AtomicFileWriter::begin_in(folder->get(), kWorkspaceFile, FileMode::Private);
    if (!writer) return unexpected(std::move(writer).error());
    writer_.emplace(std::move(*writer));
    if (auto written = writer_->write(sealer->head()); !written) return written;
    // Sealing and writing overlap: each sealed piece is written on the relay's thread while the next one is
    // sealed here.
    std::atomic<bool> write_failed{false};
    {
      PieceRelay out([&](Bytes piece) {
        if (!write_failed.load() && !writer_->write(piece)) write_failed.store(true);
      });
      for (std::size_t at = 0; at < data_.size(); at += kSealPieceBytes) {
        if (dropped() || write_failed.load()) break;
        const std::size_t length = std::min(kSealPieceBytes, data_.size() - at);
        std::uint8_t* sealed_piece = out.slot(length);
        if (auto sealed = sealer->seal(as_bytes(data_.substr(at, length)), sealed_piece); !sealed) return sealed;
        out.pass(length);
      }
      out.finish();
    }
    if (dropped() || write_failed.load()) return fail(errors::FILE_IO);
    auto tag = sealer->finish();
    if (!tag) return unexpected(std::move(tag).error());
    if (auto written = writer_->write(*tag); !written) return written;
    std::unique_lock<std::mutex> lock(mutex_);
    decided_.wait(lock, [this] { return verdict_ != Verdict::Pending; });
    if (verdict_ == Verdict::Drop) return fail(errors::FILE_IO);
    lock.unlock();
    return writer_->sync();
  }

  bool dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return verdict_ == Verdict::Drop;
  }

  std::string_view data_;
  StoreKey key_;
  const StoreFiles& files_;
  std::mutex mutex_;
  std::condition_variable decided_;
  Verdict verdict_ = Verdict::Pending;
  std::optional<AtomicFileWriter> writer_;
  Status outcome_;
  std::thread thread_;  // last: it starts once everything it uses is in place
};

// SHA-256 of a text handed over piece by piece, computed on a thread of its own so that the caller goes on
// reading and opening meanwhile.
class PieceDigest {
 public:
  void add(std::string_view piece) { relay_.add(piece); }
  // The digest in lower-case hex, once every piece handed over is in it.
  std::string finish() {
    relay_.finish();
    return ok_ ? hex_digest(ctx_.get()) : std::string();
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  PieceRelay relay_{[this](Bytes piece) { ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), piece.data(), piece.size()) == 1; }};
};

// What the stored draft says about a save, found in one pass over it as it is opened.
struct StoredDraft {
  bool found = false;
  bool valid = true;  // UTF-8
  bool same = true;   // byte for byte the new text
  std::string revision;
};

// `differs` is called once, as soon as the stored draft is known to differ from the new text.
Result<StoredDraft> check_stored_draft(std::string_view data, bool with_revision, const StoreFiles& files,
                                       const std::function<void(std::uint64_t)>& size,
                                       const std::function<void()>& differs) {
  StoredDraft draft;
  std::size_t compared = 0;
  // The stored revision is hashed beside the reading, opening and comparing.
  std::optional<PieceDigest> sha;
  if (with_revision) sha.emplace();
  auto found = stream_store_plaintext(
      kWorkspaceFile,
      [&](std::string_view piece) {
        draft.valid = draft.valid && is_valid_utf8(piece);
        if (draft.same) {
          draft.same = piece.size() <= data.size() - compared &&
                       std::memcmp(piece.data(), data.data() + compared, piece.size()) == 0;
          if (!draft.same) differs();
        }
        compared += piece.size();
        if (sha) sha->add(piece);
      },
      files, size);
  if (!found) return unexpected(std::move(found).error());
  draft.found = *found;
  draft.same = draft.same && compared == data.size();
  if (sha && draft.found) draft.revision = sha->finish();
  return draft;
}

}  // namespace

namespace {

Result<std::string> save_with_revision_ahead(NativeState& state, EventEmitter& emitter, std::string_view data,
                                             const std::optional<std::string>& expected_hash,
                                             std::string_view window_label, const StoreFiles& files,
                                             RevisionAhead& new_revision) {
  auto lock = state.store_lock.lock();
  if (!lock) return unexpected(std::move(lock).error());
  // Another program on the same folder is kept out from the check of the stored revision to the rename of the
  // new file: otherwise two saves based on one revision could both pass the check and one be lost.
  auto folder_lock = lock_store_folder(files);
  if (!folder_lock) return unexpected(std::move(folder_lock).error());
  // Beside the check of the stored draft run the new text's revision and, when the store key exists already,
  // the sealing and writing of its envelope into a temporary file. The checks below decide whether that file
  // replaces the stored one.
  std::optional<SealedWrite> write;
  if (auto key = files.key(false)) write.emplace(data, std::move(*key), files);
  // Once the stored draft is known to differ (another length, or a first byte that differs), the new text
  // will be written unless a check refuses it, so its bytes may go to the disk at once; a save of the same
  // text forces nothing to the disk.
  const auto differs = [&] {
    if (write) write->allow_sync();
  };
  const auto size_known = [&](std::uint64_t size) {
    if (size != data.size() + kEnvelopeOverhead) differs();
  };
  // A stored draft that cannot be opened blocks every save.
  auto stored = check_stored_draft(data, expected_hash.has_value(), files, size_known, differs);
  if (!stored) return unexpected(std::move(stored).error());
  if (stored->found) {
    if (!stored->valid) return fail(store_errors::STORE_DATA_INVALID);
    if (stored->same) return new_revision.get();  // the same text has the same revision
    if (!expected_hash || *expected_hash != stored->revision) return fail(store_errors::WORKSPACE_CONFLICT);
  } else if (expected_hash) {
    return fail(store_errors::WORKSPACE_CONFLICT);
  }
  Status written = write ? write->commit() : write_store_file(kWorkspaceFile, data, files);
  if (!written) return unexpected(std::move(written).error());
  if (!emitter.emit_to_all_windows(kWorkspaceUpdatedEvent, window_label_payload(window_label))) {
    return fail(errors::NATIVE_STATE);
  }
  return new_revision.get();
}

}  // namespace

Result<std::string> save_workspace_blocking(NativeState& state, EventEmitter& emitter, std::string_view data,
                                            const std::optional<std::string>& expected_hash,
                                            std::string_view window_label, const StoreFiles& files) {
  RevisionAhead new_revision(data);
  return save_with_revision_ahead(state, emitter, data, expected_hash, window_label, files, new_revision);
}

Result<std::string> load_workspace(NativeState& state, const StoreFiles& files) {
  std::string reply = "\"";
  bool valid = true;
  Result<bool> found = false;
  {
    auto lock = state.store_lock.lock();
    if (!lock) return unexpected(std::move(lock).error());
    // The reply's pages are faulted in ahead of the quoting, on a thread of their own.
    std::optional<PrefaultPages> prefault;
    {
      // Quoted piece by piece as the file is opened, on a thread of its own beside the reading and opening:
      // neither the envelope nor the plaintext is held whole.
      PieceRelay quote([&](Bytes piece) {
        // Quoting checks the UTF-8 on the way.
        valid = valid && json::append_escaped_utf8(reply, as_text(piece));
      });
      found = stream_store_plaintext(
          kWorkspaceFile, [&quote](std::string_view piece) { quote.add(piece); }, files,
          [&reply, &prefault](std::uint64_t size) {
            // Room for the text and a few escapes; more grows the reply. Its pages are faulted in 2 MiB steps
            // where the system allows.
            if (size > kEnvelopeOverhead) {
              reply.reserve(static_cast<std::size_t>(size + size / 16 + 2));
              advise_huge_pages(reply.data(), reply.capacity());
              prefault.emplace(reply.data(), reply.capacity());
            }
          });
      quote.finish();
    }
  }
  // What was quoted before a failure was never authenticated.
  if (!found || !valid) secure_zero(reply.data(), reply.size());
  if (!found) return unexpected(std::move(found).error());
  if (!*found) return std::string("null");
  if (!valid) return fail(store_errors::STORE_DATA_INVALID);
  reply.push_back('"');
  return reply;
}

Result<std::string> save_workspace(NativeState& state, EventEmitter& emitter, std::string_view calling_label,
                                   std::string_view data, const std::optional<std::string>& expected_hash,
                                   const StoreFiles& files) {
  // Counted from here to its end, for quitting; a save that the held lock of another program turned away
  // keeps its window on the watch until one of its saves ends otherwise.
  SaveWatch::Running running(state.saves, calling_label);
  if (data.size() > kMaxWorkspaceBytes) return fail(store_errors::WORKSPACE_INVALID);
  // The new text's revision touches no file: it is worked out beside the JSON check, which still comes
  // before any file access.
  RevisionAhead new_revision(data);
  if (!is_well_formed_json(data)) return fail(store_errors::WORKSPACE_INVALID);
  auto revision = save_with_revision_ahead(state, emitter, data, expected_hash, calling_label, files, new_revision);
  if (!revision) {
    running.turned_away(revision.error().code == store_errors::STORE_BUSY.code);
    return unexpected(std::move(revision).error());
  }
  std::string reply;
  json::append_quoted(reply, *revision);
  return reply;
}

}  // namespace tavik::store
