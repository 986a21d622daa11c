#include "store/workspace.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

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

std::string workspace_revision(std::string_view text) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), text.data(), text.size()) != 1) {
    return {};
  }
  return hex_digest(ctx.get());
}

Result<std::optional<std::string>> load_workspace_blocking(NativeState& state, const StoreFiles& files) {
  auto lock = state.store_lock.lock();
  if (!lock) return unexpected(std::move(lock).error());
  return read_store_file(kWorkspaceFile, files);
}

namespace {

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
    auto path = prepare_store_folder(kWorkspaceFile, files_);
    if (!path) return unexpected(std::move(path).error());
    auto writer = AtomicFileWriter::begin(*path, FileMode::Private);
    if (!writer) return unexpected(std::move(writer).error());
    writer_.emplace(std::move(*writer));
    if (auto written = writer_->write(sealer->head()); !written) return written;
    ByteBuffer piece(std::min(kSealPieceBytes, std::max<std::size_t>(data_.size(), 1)));
    for (std::size_t at = 0; at < data_.size(); at += piece.size()) {
      if (dropped()) return fail(errors::FILE_IO);
      const std::size_t length = std::min(piece.size(), data_.size() - at);
      if (auto sealed = sealer->seal(as_bytes(data_.substr(at, length)), piece.data()); !sealed) return sealed;
      if (auto written = writer_->write({piece.data(), length}); !written) return written;
    }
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
// reading and opening meanwhile. Each piece is copied into one of a few slots, which frees the caller's buffer
// at once; the slots hold plaintext and are zeroed when the digest goes.
class PieceDigest {
 public:
  PieceDigest() : thread_([this] { run(); }) {}
  PieceDigest(const PieceDigest&) = delete;
  PieceDigest& operator=(const PieceDigest&) = delete;
  ~PieceDigest() { close(); }

  void add(std::string_view piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    freed_.wait(lock, [this] { return filled_ < slots_.size(); });
    Slot& slot = slots_[(first_ + filled_) % slots_.size()];
    lock.unlock();
    // Only this thread fills a free slot, and the digest's thread reads none that is not filled yet.
    if (slot.bytes.size() < piece.size()) slot.bytes.resize(piece.size());
    std::memcpy(slot.bytes.data(), piece.data(), piece.size());
    slot.size = piece.size();
    lock.lock();
    ++filled_;
    lock.unlock();
    ready_.notify_one();
  }

  // The digest in lower-case hex, once every piece handed over is in it.
  std::string finish() {
    close();
    return ok_ ? hex_digest(ctx_.get()) : std::string();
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
      ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), slot.bytes.data(), slot.size) == 1;
      lock.lock();
      first_ = (first_ + 1) % slots_.size();
      --filled_;
      lock.unlock();
      freed_.notify_one();
    }
  }

  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
  std::array<Slot, 4> slots_;
  std::size_t first_ = 0;   // the next slot to digest
  std::size_t filled_ = 0;  // slots filled and not digested yet, from first_ on
  bool closing_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable freed_;
  std::thread thread_;  // last: it starts once everything it uses is in place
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

Result<std::string> save_workspace_blocking(NativeState& state, EventEmitter& emitter, std::string_view data,
                                            const std::optional<std::string>& expected_hash,
                                            std::string_view window_label, const StoreFiles& files) {
  auto lock = state.store_lock.lock();
  if (!lock) return unexpected(std::move(lock).error());
  // Beside the check of the stored draft run the new text's revision and, when the store key exists already,
  // the sealing and writing of its envelope into a temporary file. The checks below decide whether that file
  // replaces the stored one.
  auto new_revision = std::async(std::launch::async, [data] { return workspace_revision(data); });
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

Result<std::string> load_workspace(NativeState& state, const StoreFiles& files) {
  std::string reply = "\"";
  bool valid = true;
  Result<bool> found = false;
  {
    auto lock = state.store_lock.lock();
    if (!lock) return unexpected(std::move(lock).error());
    // Quoted piece by piece as the file is opened: neither the envelope nor the plaintext is held whole.
    found = stream_store_plaintext(
        kWorkspaceFile,
        [&](std::string_view piece) {
          valid = valid && is_valid_utf8(piece);
          if (valid) json::append_escaped(reply, piece);
        },
        files,
        [&reply](std::uint64_t size) {
          // Room for the text and a few escapes; more grows the reply. Its pages are faulted in as it is
          // written: in 2 MiB steps where the system allows.
          if (size > kEnvelopeOverhead) {
            reply.reserve(static_cast<std::size_t>(size + size / 16 + 2));
            advise_huge_pages(reply.data(), reply.capacity());
          }
        });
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
  if (data.size() > kMaxWorkspaceBytes || !is_well_formed_json(data)) return fail(store_errors::WORKSPACE_INVALID);
  auto revision = save_workspace_blocking(state, emitter, data, expected_hash, calling_label, files);
  if (!revision) return unexpected(std::move(revision).error());
  std::string reply;
  json::append_quoted(reply, *revision);
  return reply;
}

}  // namespace tavik::store
