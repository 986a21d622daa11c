/*
 * Carries out the commands for picking, dropping and exporting files. Picked and dropped paths
 * meet in one import routine that writes a single JSON array; dropped paths must first match a
 * recent grant in the shared state. An export checks its name, size and optional origin token,
 * then asks for a target, and replaces the imported original only if that file is still unchanged.
 * Failures leave as rejections, while a cancelled dialog is an ordinary reply.
 */
#include "files/files_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "files/file_errors.hpp"
#include "files/file_origin.hpp"
#include "files/import_file.hpp"
#include "tavik/atomic_file.hpp"
#include "tavik/base64.hpp"
#include "tavik/file_system.hpp"
#include "tavik/language.hpp"
#include "tavik/memory_advice.hpp"

namespace tavik::files {
namespace {

Rejection reject(const ErrorKind& kind) { return reject_native(make_error(kind)); }
Rejection reject(const NativeError& error) { return reject_native(error); }

std::vector<std::string> to_strings(std::initializer_list<std::string_view> items) {
  return {items.begin(), items.end()};
}

// The combined filter comes first and the narrower ones follow. Its list is put together from the
// other two, so an extension added to either appears there too.
platform::OpenDialogOptions import_dialog_options() {
  const auto documents = to_strings({"pdf", "docx", "xlsx", "csv", "txt", "md"});
  const auto pictures = to_strings({"png", "jpg", "jpeg", "webp"});
  auto all = documents;
  all.insert(all.end(), pictures.begin(), pictures.end());
  platform::OpenDialogOptions options;
  options.title = pick_text("Kontext für Tavik auswählen", "Choose context for Tavik");
  options.multiple = true;
  options.filters = {
      {std::string(pick_text("Dokumente und Bilder", "Documents and images")), all},
      {std::string(pick_text("Dokumente", "Documents")), documents},
      {std::string(pick_text("Bilder", "Images")), pictures},
  };
  return options;
}

// Imports the files in order into one reply; the first failure ends it and nothing of it is kept.
// An entry without a path (a dialog choice that is no local file) fails with FILE_IO at its place.
CommandOutcome import_files(const std::vector<std::optional<std::string>>& paths, FileServices& services) {
  // Importing may create the store key; save_export asks without creating one, because a new key
  // could not open an existing token.
  auto key = services.store_key(true);
  if (!key) return unexpected(reject(key.error()));

  // The reply is written in place: sized once from the files' current sizes, so it never moves while it grows.
  // Its pages are asked for as huge pages and faulted in on a thread of their own while the files are read and
  // hashed, so the encoder writes into present memory instead of stopping at each fresh page.
  std::vector<std::uint64_t> sizes;
  for (const auto& path : paths) {
    // A missing or empty file counts as 0 here and is not refused yet: the sizes serve only the
    // estimate, and import_file reports the failure in its turn.
    struct stat info {};
    const bool known = path && ::stat(path->c_str(), &info) == 0 && info.st_size > 0;
    sizes.push_back(known ? static_cast<std::uint64_t>(info.st_size) : 0);
  }
  json::Writer writer;
  std::string& reply = writer.buffer();
  reply.reserve(imported_reply_capacity(sizes));
  advise_huge_pages(reply.data(), reply.capacity());
  // Declared after the writer, so on an early return it is destroyed before the buffer whose pages
  // it touches.
  const PrefaultPages prefault(reply.data(), reply.capacity());
  writer.begin_array();
  for (const auto& path : paths) {
    if (!path) return unexpected(reject(errors::FILE_IO));
    // The file lives for one round of the loop, so the contents of two imports are not held at
    // once.
    auto file = import_file(*path, *key);
    if (!file) return unexpected(reject(file.error()));
    write_imported_file(*file, writer);
  }
  writer.end_array();
  return writer.take();
}

// The `bytes` argument of an export: padded standard Base64 text or an array of numbers 0..255. The value is
// released as soon as it is read.
Expected<std::vector<std::uint8_t>, std::string> read_export_bytes(json::Json& bytes) {
  constexpr std::string_view kTooLarge = "IPC bytes exceed the export limit";
  const auto type_error = [](const json::Json& found) {
    return fmt::format("invalid type: {}, expected base64 text or an array of bytes", json::describe(found));
  };
  if (bytes.is_string()) {
    // The text is moved out and the argument set to null, so the large string is not held twice
    // and is freed when this block ends.
    std::string text = std::move(bytes.get_ref<std::string&>());
    bytes = nullptr;
    // The encoded length is tested first to bound the decoding; the decoded size is then held to
    // the exact limit.
    if (text.size() > kMaxExportBase64Chars) return unexpected(std::string(kTooLarge));
    auto decoded = base64_decode(text);
    if (!decoded) return unexpected(std::string("invalid base64 bytes"));
    if (decoded->size() > MAX_EXPORT_BYTES) return unexpected(std::string(kTooLarge));
    return std::move(*decoded);
  }
  if (bytes.is_array()) {
    if (bytes.size() > MAX_EXPORT_BYTES) return unexpected(std::string(kTooLarge));
    std::vector<std::uint8_t> out;
    // Reserves at most 1048576 bytes up front; a longer array lets the vector grow while it is
    // read.
    out.reserve(std::min<std::size_t>(bytes.size(), 1048576));
    for (const auto& element : bytes) {
      // An unsigned number above the signed range turns negative in this conversion and is refused
      // by the test against 0.
      if (!element.is_number_integer() || element.get<std::int64_t>() < 0 || element.get<std::int64_t>() > 255) {
        return unexpected(type_error(element));
      }
      out.push_back(static_cast<std::uint8_t>(element.get<std::int64_t>()));
    }
    bytes = nullptr;
    return out;
  }
  return unexpected(type_error(bytes));
}

struct ReadDroppedFilesArgs {
  std::vector<std::string> paths;
  static constexpr auto fields() { return std::tuple{Arg{"paths", &ReadDroppedFilesArgs::paths}}; }
};

// Ties the JSON names to the members. bytes goes through read_export_bytes while the arguments are
// decoded, so a malformed value fails before save_export checks anything else.
struct SaveExportArgs {
  std::string name;
  ReadArg<std::vector<std::uint8_t>, &read_export_bytes> bytes;
  std::optional<std::string> expected_origin;
  static constexpr auto fields() {
    return std::tuple{Arg{"name", &SaveExportArgs::name}, Arg{"bytes", &SaveExportArgs::bytes},
                      Arg{"expectedOrigin", &SaveExportArgs::expected_origin}};
  }
};

// Whether the file at `path` is still exactly the imported original: a regular file of the recorded length
// and digest, streamed through one buffer.
bool original_unchanged(const std::string& path, const FileOrigin& origin) {
  const UniqueFd file = open_for_reading_no_follow(path);
  if (!file.ok()) return false;
  const int fd = file.get();
  const auto info = open_file_info(fd);
  // The recorded length is compared first, so a file of another size is refused without being
  // hashed.
  bool ok = info && info->regular && info->size <= MAX_IMPORT_BYTES && info->size == origin.byte_length;
  Sha256 digest{};
  if (ok) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ok = ctx != nullptr && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    std::vector<std::uint8_t> chunk(65536);
    std::uint64_t count = 0;
    while (ok) {
      const ssize_t n = ::read(fd, chunk.data(), chunk.size());
      // A read interrupted by a signal is repeated; any other error makes the result false, and 0
      // marks the end of the file.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      count += static_cast<std::uint64_t>(n);
      // The count is limited again while reading, since the file may grow after its size was
      // taken.
      ok = count <= MAX_IMPORT_BYTES && EVP_DigestUpdate(ctx, chunk.data(), static_cast<std::size_t>(n)) == 1;
    }
    unsigned int size = 0;
    // The number of bytes actually read must match as well, which catches a file that changed
    // length during the read.
    ok = ok && count == origin.byte_length && EVP_DigestFinal_ex(ctx, digest.data(), &size) == 1;
    EVP_MD_CTX_free(ctx);
  }
  return ok && digest == origin.sha256;
}

// Changes ASCII letters alone, independent of the locale; save_export uses it for the filter
// label, "pdf" becoming "PDF".
std::string upper_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

// The key function holds a reference to state, so state must outlive the returned services.
FileServices system_file_services(NativeState& state, platform::FileDialogs& dialogs) {
  return FileServices{state, dialogs, [&state](bool create) { return locked_store_key(state.store_lock, create); }};
}

CommandOutcome pick_files(CommandContext&, FileServices& services) {
  const auto chosen = services.dialogs.open_files(import_dialog_options());
  if (chosen.outcome == platform::DialogOutcome::Failed) return unexpected(reject(errors::NATIVE_STATE));
  // A cancelled dialog is no error: the page receives an empty array.
  if (chosen.outcome == platform::DialogOutcome::Cancelled || chosen.paths.empty()) return std::string("[]");
  if (chosen.paths.size() > MAX_IMPORT_FILES) return unexpected(reject(FILE_COUNT));
  return import_files(chosen.paths, services);
}

// The paths are made canonical first because the grants are looked up in that form. The same
// canonical paths are then imported, so what was checked is what is read.
CommandOutcome read_dropped_files(CommandContext& context, FileServices& services) {
  auto args = decode_args<ReadDroppedFilesArgs>(context.args);
  if (!args) return unexpected(std::move(args).error());
  const std::vector<std::string>& given = args->paths;
  if (given.empty() || given.size() > MAX_IMPORT_FILES) return unexpected(reject(DROP_FILE_COUNT));

  std::vector<std::optional<std::string>> canonical;
  for (const auto& path : given) {
    auto c = canonical_path(path);
    if (!c) return unexpected(reject(errors::FILE_IO));
    canonical.push_back(std::move(*c));
  }

  {
    // One lock covers both loops. Grants are erased after every path has passed, so one missing or
    // expired grant leaves the others usable. A path given twice passes twice, and its second
    // erase does nothing. The lock ends with this block, before the slow import.
    auto grants = services.state.dropped_paths.lock();
    if (!grants) return unexpected(reject(grants.error()));
    const auto now = std::chrono::steady_clock::now();
    for (const auto& path : canonical) {
      const auto it = (*grants)->find(*path);
      if (it == (*grants)->end() || now - it->second > DROP_GRANT_SECONDS) {
        return unexpected(reject(FILE_GRANT_REQUIRED));
      }
    }
    // A grant is used up by this call, whatever happens later.
    for (const auto& path : canonical) (*grants)->erase(*path);
  }
  return import_files(canonical, services);
}

// Gives the extension after the last dot: "report.final.pdf" gives "pdf". The comparison is byte
// for byte, so upper and lower case differ.
Result<std::string> check_export_name(std::string_view name) {
  // Emptiness is tested first because front() and back() need a character. The explicit length 4
  // keeps the NUL in the forbidden set; without it the view would end before the NUL.
  if (name.empty() || name.size() > kMaxExportNameBytes || name.find_first_of(std::string_view("/\\:\0", 4)) != std::string_view::npos ||
      name.front() == '.' || name.back() == '.' || name.back() == ' ') {
    return fail(EXPORT_NAME);
  }
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return fail(EXPORT_FORMAT);
  const std::string_view extension = name.substr(dot + 1);
  if (std::find(EXPORT_EXTENSIONS.begin(), EXPORT_EXTENSIONS.end(), extension) == EXPORT_EXTENSIONS.end()) {
    return fail(EXPORT_FORMAT);
  }
  return std::string(extension);
}

CommandOutcome save_export(CommandContext& context, FileServices& services) {
  auto args = decode_args<SaveExportArgs>(context.args);
  if (!args) return unexpected(std::move(args).error());
  const std::string& name = args->name;
  const std::vector<std::uint8_t>& bytes = args->bytes.value;
  const std::optional<std::string>& token = args->expected_origin;

  auto extension = check_export_name(name);
  if (!extension) return unexpected(reject(extension.error()));
  if (bytes.empty() || bytes.size() > MAX_EXPORT_BYTES) return unexpected(reject(EXPORT_SIZE));
  // An empty token is refused rather than taken as absent, because absence means saving without
  // the check of the original.
  if (token && (token->empty() || token->size() > kMaxOriginTokenChars)) {
    return unexpected(reject(SOURCE_ORIGIN_INVALID));
  }

  // Every token check comes before the dialog: a bad token never shows one.
  std::optional<FileOrigin> origin;
  if (token) {
    auto key = services.store_key(false);
    if (!key) return unexpected(reject(key.error()));
    auto opened = open_origin_token(*token, *key);
    if (!opened) return unexpected(reject(opened.error()));
    origin = std::move(*opened);
  }

  platform::SaveDialogOptions options;
  options.title = pick_text("Neue Ergebnisdatei speichern", "Save new result file");
  options.file_name = name;
  options.filters = {{upper_ascii(*extension), {*extension}}};
  const auto chosen = services.dialogs.save_file(options);
  if (chosen.outcome == platform::DialogOutcome::Failed) return unexpected(reject(errors::NATIVE_STATE));
  // The JSON value null tells the page that nothing was saved; a successful export replies with
  // the path as a string.
  if (chosen.outcome == platform::DialogOutcome::Cancelled) return std::string("null");
  if (!chosen.path || chosen.path->empty() || chosen.path->find('\0') != std::string::npos) {
    return unexpected(reject(errors::FILE_IO));
  }
  const std::string& target = *chosen.path;

  if (origin) {
    // Both sides must be canonical, or a target reached through a link would not be recognised as
    // the original. Any other target is written without comparing contents.
    auto canonical = canonical_target_path(target);
    if (!canonical) return unexpected(reject(canonical.error()));
    // Paths on Linux are case-sensitive: only the very same bytes name the imported original.
    if (*canonical == origin->canonical_path && !original_unchanged(target, *origin)) {
      return unexpected(reject(SOURCE_CONFLICT));
    }
  }

  // Reached once all checks have passed, so a refusal above leaves the target as it was.
  auto written = write_file_atomically(target, bytes, FileMode::User);
  if (!written) return unexpected(reject(written.error()));
  json::Writer reply;
  reply.string(target);
  return reply.take();
}

// Each handler holds its own shared_ptr copy, which keeps the services alive as long as the
// handler is registered.
void register_file_commands(Dispatcher& dispatcher, std::shared_ptr<FileServices> services) {
  dispatcher.register_body("pick_files", [services](CommandContext& c) { return pick_files(c, *services); });
  dispatcher.register_body("read_dropped_files",
                           [services](CommandContext& c) { return read_dropped_files(c, *services); });
  dispatcher.register_body("save_export", [services](CommandContext& c) { return save_export(c, *services); });
}

}  // namespace tavik::files
