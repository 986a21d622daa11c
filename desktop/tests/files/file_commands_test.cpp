/*
 * Runs the pick_files, read_dropped_files and save_export commands by name through a FileFixture,
 * which supplies scripted dialog answers, drop grants and a key store, and compares the JSON reply
 * or the error. An import gives each file an originToken that binds its canonical path, length and
 * SHA-256 under the store key. save_export takes that token back as expectedOrigin and refuses to
 * replace the original once it differs. The order of steps matters: an answer or grant is set
 * before the command that uses it, and files are changed between import and export.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_fixture.hpp"
#include "files/file_origin.hpp"
#include "tavik/base64.hpp"
#include "tavik/language.hpp"

namespace tavik::files {
namespace {

using platform::DialogOutcome;
using testing::FileFixture;
namespace fs = std::filesystem;
using testing::text_of;
using testing::write_text;

// The callers check ok() first, because the value is taken here without looking at the error.
json::Json parsed(const CommandOutcome& outcome) { return json::Json::parse(outcome.value()); }

std::string decoded_bytes(const json::Json& file) {
  const auto bytes = base64_decode(file.at("bytes").get<std::string>());
  // The marker turns undecodable base64 into a readable mismatch in the comparison; it equals none
  // of the expected contents.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<invalid>");
}

// `bytes` may be base64 text or an array of numbers, since the command takes both forms. A null
// origin saves without a token, as for a result that replaces no import.
json::Json export_args(std::string name, json::Json bytes, json::Json origin = nullptr) {
  return {{"name", std::move(name)}, {"bytes", std::move(bytes)}, {"expectedOrigin", std::move(origin)}};
}

// Imports one file through the open dialog and gives its token.
std::string import_token(FileFixture& f, const fs::path& path) {
  f.dialogs.answer_open_paths({path.string()});
  const auto reply = f.run("pick_files");
  // ASSERT_TRUE needs a function returning void, so a failure is only recorded here and the caller
  // goes on with an empty token.
  EXPECT_TRUE(reply.ok()) << (reply.ok() ? "" : reply.error().json);
  return reply.ok() ? parsed(reply).at(0).at("originToken").get<std::string>() : std::string();
}

TEST(PickFiles, ShowsTheImportDialogAndRepliesWithEveryFile) {
  FileFixture f;
  // The dialog texts follow the chosen language, so it is fixed before the command builds them.
  set_language_from_locale("en");
  const auto a = f.file("a.txt", "erste");
  const auto b = f.file("b.pdf", "%PDF-1.4");
  f.dialogs.answer_open_paths({a.string(), b.string()});
  const auto reply = f.run("pick_files");
  // Reset before the first ASSERT: a failed one leaves the test at once and would carry English
  // over into later tests.
  set_language_from_locale("");
  ASSERT_TRUE(reply.ok()) << reply.error().json;

  // An ASSERT, because the next line indexes the list; the filter count below is asserted for the
  // same reason.
  ASSERT_EQ(f.dialogs.opened.size(), 1u);
  const auto& shown = f.dialogs.opened[0];
  EXPECT_EQ(shown.title, "Choose context for Tavik");
  EXPECT_TRUE(shown.multiple);
  ASSERT_EQ(shown.filters.size(), 3u);
  EXPECT_EQ(shown.filters[0].name, "Documents and images");
  EXPECT_EQ(shown.filters[0].extensions,
            (std::vector<std::string>{"pdf", "docx", "xlsx", "csv", "txt", "md", "png", "jpg", "jpeg", "webp"}));
  EXPECT_EQ(shown.filters[1].name, "Documents");
  EXPECT_EQ(shown.filters[2].extensions, (std::vector<std::string>{"png", "jpg", "jpeg", "webp"}));

  const auto files = parsed(reply);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].at("name"), "a.txt");
  EXPECT_EQ(decoded_bytes(files[0]), "erste");
  EXPECT_EQ(files[1].at("name"), "b.pdf");
  EXPECT_EQ(decoded_bytes(files[1]), "%PDF-1.4");
  // Keys in declared order.
  EXPECT_EQ(reply->rfind(R"([{"name":"a.txt","bytes":"ZXJzdGU=","originToken":")", 0), 0u);
  // The import has already made the store key, so it only needs to be fetched: false does not ask
  // for a new one.
  auto key = f.services.store_key(false);
  ASSERT_TRUE(key.ok());
  const auto origin = open_origin_token(files[1].at("originToken").get<std::string>(), *key);
  ASSERT_TRUE(origin.ok());
  // The token holds the canonical path, and the length and hash of the bytes as imported (8 for
  // "%PDF-1.4"). These are what a later export can compare with the file on disk.
  EXPECT_EQ(origin->canonical_path, fs::canonical(b).string());
  EXPECT_EQ(origin->byte_length, 8u);
  EXPECT_EQ(origin->sha256, sha256_of(as_bytes("%PDF-1.4")));
}

TEST(PickFiles, RefusalsAndEmptyAnswers) {
  FileFixture f;
  const auto good = f.file("good.txt", "ok");
  // The extension says PNG but the content is plain text, so the refusal below shows that the
  // bytes are checked as well as the name.
  const auto bad = f.file("bad.png", "not a png");

  // Cancelled or nothing chosen: an empty list, and no key is made.
  f.dialogs.answer_open({DialogOutcome::Cancelled, {}});
  EXPECT_EQ(f.run("pick_files").value(), "[]");
  f.dialogs.answer_open_paths({});
  EXPECT_EQ(f.run("pick_files").value(), "[]");
  EXPECT_EQ(f.keys->writes, 0);

  struct Case {
    std::vector<std::optional<std::string>> chosen;
    const char* code;
  };
  // Thirteen copies of one good file leave the count as the only ground for refusal in the first
  // case.
  const std::vector<Case> cases = {
      {std::vector<std::optional<std::string>>(13, good.string()), "FILE_COUNT"},
      {{good.string(), bad.string()}, "UNSUPPORTED_FILE"},  // one bad file fails the whole call
      {{good.string(), std::nullopt}, "FILE_IO"},           // a choice that is not a local path
      {{(f.folder / "gone.txt").string()}, "FILE_IO"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    f.dialogs.answer_open_paths(c.chosen);
    EXPECT_EQ(FileFixture::code_of(f.run("pick_files")), c.code);
  }
  f.dialogs.answer_open({DialogOutcome::Failed, {}});
  EXPECT_EQ(FileFixture::code_of(f.run("pick_files")), "NATIVE_STATE");

  // Kept last, as the key store stays unavailable from here on. The file itself is good, so the
  // call fails for want of a key to make its token: no file is returned without one.
  f.keys->available = false;
  f.dialogs.answer_open_paths({good.string()});
  EXPECT_EQ(FileFixture::code_of(f.run("pick_files")), "KEYCHAIN_UNAVAILABLE");
}

// The second argument of grant is the age of the grant. 119 seconds passes here and 121 is refused
// further down, so the limit lies between them, with a second of slack for a slow run.
TEST(ReadDroppedFiles, NeedsAFreshGrantForEveryPathAndUsesItUp) {
  FileFixture f;
  const auto a = f.file("a.md", "# A");
  const auto b = f.file("b.csv", "x,y");
  f.grant(a);
  f.grant(b, std::chrono::seconds(119));
  // The first path appears twice but was granted once: one grant covers each mention within a
  // single call.
  const json::Json both = {{"paths", {a.string(), b.string(), a.string()}}};
  const auto reply = f.run("read_dropped_files", both);
  ASSERT_TRUE(reply.ok()) << reply.error().json;
  const auto files = parsed(reply);
  ASSERT_EQ(files.size(), 3u);  // a path given twice is imported twice
  EXPECT_EQ(decoded_bytes(files[1]), "x,y");
  EXPECT_EQ(files[2].at("name"), "a.md");
  // Success consumed both grants, which is why repeating the identical call is refused.
  EXPECT_TRUE(f.state.dropped_paths.lock().value()->empty());
  EXPECT_EQ(FileFixture::code_of(f.run("read_dropped_files", both)), "FILE_GRANT_REQUIRED");

  // A stale grant refuses the call and leaves every grant in place.
  f.grant(a);
  f.grant(b, std::chrono::seconds(121));
  EXPECT_EQ(FileFixture::code_of(f.run("read_dropped_files", {{"paths", {a.string(), b.string()}}})),
            "FILE_GRANT_REQUIRED");
  // The fresh path comes first in the list, so a count of two shows that no grant is taken until
  // the whole list has passed.
  EXPECT_EQ(f.state.dropped_paths.lock().value()->size(), 2u);

  // A grant is used up even when the import then fails.
  const auto exe = f.file("tool.txt", "MZ\x90");
  f.grant(exe);
  EXPECT_EQ(FileFixture::code_of(f.run("read_dropped_files", {{"paths", {exe.string()}}})), "UNSUPPORTED_FILE");
  // Grants are keyed by canonical path. The two from the refused call are still held, so only this
  // file's entry is looked up instead of expecting an empty map.
  EXPECT_EQ(f.state.dropped_paths.lock().value()->count(fs::canonical(exe).string()), 0u);
}

TEST(ReadDroppedFiles, ArgumentAndCountRefusals) {
  FileFixture f;
  const auto a = f.file("a.txt", "a");
  f.grant(a);
  // A link to a granted file reaches it through its canonical path.
  fs::create_symlink(a, f.folder / "link.txt");
  const auto linked = f.run("read_dropped_files", {{"paths", {(f.folder / "link.txt").string()}}});
  ASSERT_TRUE(linked.ok()) << linked.error().json;
  const auto linked_files = parsed(linked);
  ASSERT_EQ(linked_files.size(), 1u);
  // The reply carries the name of the file the link points to, not the name of the link.
  EXPECT_EQ(linked_files[0].at("name"), "a.txt");
  EXPECT_EQ(decoded_bytes(linked_files[0]), "a");

  EXPECT_EQ(FileFixture::code_of(f.run("read_dropped_files", {{"paths", json::Json::array()}})), "DROP_FILE_COUNT");
  // The link import has used up the only grant, yet the error is about the count: the count is
  // checked before the grants.
  EXPECT_EQ(FileFixture::code_of(f.run("read_dropped_files", {{"paths", std::vector<std::string>(13, a.string())}})),
            "DROP_FILE_COUNT");
  // A missing file has no canonical path to look up, so it fails as an I/O error before the
  // question of a grant arises.
  EXPECT_EQ(FileFixture::code_of(f.run("read_dropped_files", {{"paths", {(f.folder / "none.txt").string()}}})),
            "FILE_IO");
  // Arguments of the wrong type give a plain text error, not one with a code.
  EXPECT_EQ(FileFixture::text_error_of(f.run("read_dropped_files", {{"paths", {1}}})),
            "invalid args `paths` for command `read_dropped_files`: invalid type: integer `1`, expected a string");
  EXPECT_NE(FileFixture::text_error_of(f.run("read_dropped_files")), "");

  // A poisoned grant lock.
  try {
    // The exception unwinds the guard while it holds the lock, which poisons it. This comes last
    // because later uses of the grants fail; the path exists, so the error can only come from the
    // lock.
    auto guard = f.state.dropped_paths.lock();
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(FileFixture::code_of(f.run("read_dropped_files", {{"paths", {a.string()}}})), "NATIVE_STATE");
}

TEST(SaveExport, ReplacesTheImportedOriginalOnlyWhileItIsUnchanged) {
  FileFixture f;
  const auto original = f.file("bericht.md", "# Alt");
  const std::string token = import_token(f, original);

  // Unchanged since import: replaced.
  f.dialogs.answer_save_path(original.string());
  // The chosen target is the imported file and its content still matches the token, so it may be
  // overwritten. The reply is the saved path as a JSON string.
  const auto saved = f.run("save_export", export_args("bericht.md", base64_encode(as_bytes("# Neu")), token));
  ASSERT_TRUE(saved.ok()) << saved.error().json;
  EXPECT_EQ(parsed(saved), original.string());
  EXPECT_EQ(text_of(original), "# Neu");

  // The token still describes "# Alt": the file now differs, so it stays as it is.
  f.dialogs.answer_save_path(original.string());
  // 35 is the byte for "#", so this would write "##". A save does not renew the token: the user's
  // own earlier export already counts as a change.
  EXPECT_EQ(FileFixture::code_of(f.run("save_export", export_args("bericht.md", {35, 35}, token))),
            "SOURCE_CONFLICT");
  EXPECT_EQ(text_of(original), "# Neu");

  // One byte appended after a fresh import.
  const std::string fresh = import_token(f, original);
  write_text(original, "# Neu!");
  f.dialogs.answer_save_path(original.string());
  EXPECT_EQ(FileFixture::code_of(f.run("save_export", export_args("bericht.md", {35}, fresh))), "SOURCE_CONFLICT");
  EXPECT_EQ(text_of(original), "# Neu!");

  // Deleted: the target's folder form still matches and the re-check cannot read it.
  fs::remove(original);
  f.dialogs.answer_save_path(original.string());
  EXPECT_EQ(FileFixture::code_of(f.run("save_export", export_args("bericht.md", {35}, fresh))), "SOURCE_CONFLICT");
  // A refused export must not bring the deleted file back.
  EXPECT_FALSE(fs::exists(original));

  // Another target, or the original under another letter case (another file on Linux): no re-check.
  for (const auto& target : {f.folder / "kopie.md", f.folder / "BERICHT.md"}) {
    f.dialogs.answer_save_path(target.string());
    // The token describes a file that is gone, yet the save succeeds: it is compared with the disk
    // only when the target is the original.
    EXPECT_TRUE(f.run("save_export", export_args("bericht.md", {35}, fresh)).ok());
    EXPECT_EQ(text_of(target), "#");
  }
  // Only the target file remains: no temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(f.folder), fs::directory_iterator()), 2);
}

TEST(SaveExport, ShowsTheSaveDialogAndHonoursCancel) {
  FileFixture f;
  set_language_from_locale("de");
  // No answer is set, and the dialog then counts as cancelled: the reply is JSON null, not an
  // error, and nothing is written.
  const auto cancelled = f.run("save_export", export_args("Ergebnis.pdf", "JVBERi0="));
  set_language_from_locale("");
  EXPECT_EQ(cancelled.value(), "null");
  ASSERT_EQ(f.dialogs.saved.size(), 1u);
  EXPECT_EQ(f.dialogs.saved[0].title, "Neue Ergebnisdatei speichern");
  EXPECT_EQ(f.dialogs.saved[0].file_name, "Ergebnis.pdf");
  ASSERT_EQ(f.dialogs.saved[0].filters.size(), 1u);
  EXPECT_EQ(f.dialogs.saved[0].filters[0].name, "PDF");
  EXPECT_EQ(f.dialogs.saved[0].filters[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_TRUE(fs::is_empty(f.folder));

  // Chosen without a path stands for a choice that is not a local path, as with the empty entry in
  // the pick_files cases.
  f.dialogs.answer_save({DialogOutcome::Chosen, std::nullopt});
  EXPECT_EQ(FileFixture::code_of(f.run("save_export", export_args("a.txt", "YQ=="))), "FILE_IO");
  // A target whose folder is a file cannot be written.
  const auto plain = f.file("plain.txt", "x");
  f.dialogs.answer_save_path((plain / "a.txt").string());
  EXPECT_EQ(FileFixture::code_of(f.run("save_export", export_args("a.txt", "YQ=="))), "FILE_IO");
  // A dialog that could not run is an error, unlike a cancel, so the caller can tell the two
  // apart.
  f.dialogs.answer_save({DialogOutcome::Failed, std::nullopt});
  EXPECT_EQ(FileFixture::code_of(f.run("save_export", export_args("a.txt", "YQ=="))), "NATIVE_STATE");
}

TEST(SaveExport, BadArgumentsNeverShowADialog) {
  FileFixture f;
  const std::string ok_bytes = "YQ==";
  struct Case {
    json::Json args;
    const char* code;
  };
  // 176 letters and the 4 bytes of ".pdf" make 180 bytes, the longest name accepted at the end of
  // this test.
  const std::string name180 = std::string(176, 'n') + ".pdf";
  // The limit counts bytes, not characters: 175 letters, a two-byte "ä" and ".pdf" are 180
  // characters but 181 bytes. The overlong token is refused as invalid although no key exists, so
  // its length is checked before the key is fetched.
  const std::vector<Case> refused = {
      {export_args(std::string(177, 'n') + ".pdf", ok_bytes), "EXPORT_NAME"},  // 181 bytes
      {export_args(std::string(175, 'n') + "\xC3\xA4" + ".pdf", ok_bytes), "EXPORT_NAME"},
      {export_args(".hidden.md", ok_bytes), "EXPORT_NAME"},
      {export_args("a.md.", ok_bytes), "EXPORT_NAME"},
      {export_args("a.md ", ok_bytes), "EXPORT_NAME"},
      {export_args("a/b.md", ok_bytes), "EXPORT_NAME"},
      {export_args("a\\b.md", ok_bytes), "EXPORT_NAME"},
      {export_args("c:b.md", ok_bytes), "EXPORT_NAME"},
      {export_args(std::string("a\0b.md", 6), ok_bytes), "EXPORT_NAME"},
      {export_args("", ok_bytes), "EXPORT_NAME"},
      {export_args("a.PDF", ok_bytes), "EXPORT_FORMAT"},
      {export_args("readme", ok_bytes), "EXPORT_FORMAT"},
      {export_args("a.exe", ok_bytes), "EXPORT_FORMAT"},
      {export_args("a.pdf", ""), "EXPORT_SIZE"},
      {export_args("a.pdf", json::Json::array()), "EXPORT_SIZE"},
      {export_args("a.pdf", ok_bytes, ""), "SOURCE_ORIGIN_INVALID"},
      {export_args("a.pdf", ok_bytes, std::string(8193, 'A')), "SOURCE_ORIGIN_INVALID"},
      // No store key exists yet, so no token can be checked.
      {export_args("a.pdf", ok_bytes, "AAAA"), "KEYCHAIN_UNAVAILABLE"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(FileFixture::code_of(f.run("save_export", c.args)), c.code);
  }

  // Malformed `bytes` fail while the arguments are read, with a text message instead of a code.
  const auto text_error = [&](json::Json args) { return FileFixture::text_error_of(f.run("save_export", args)); };
  const std::string prefix = "invalid args `bytes` for command `save_export`: ";
  EXPECT_EQ(text_error(export_args("a.pdf", "YQ=")), prefix + "invalid base64 bytes");
  EXPECT_EQ(text_error(export_args("a.pdf", "YR==")), prefix + "invalid base64 bytes");  // non-zero trailing bits
  // The text is valid base64 apart from its length, so the size limit is what refuses it.
  EXPECT_EQ(text_error(export_args("a.pdf", std::string(kMaxExportBase64Chars + 4, 'A'))),
            prefix + "IPC bytes exceed the export limit");
  EXPECT_EQ(text_error(export_args("a.pdf", 5)), prefix + "invalid type: integer `5`, expected base64 text or an array of bytes");
  // 256 is the first value that does not fit a byte. The message names the offending element, not
  // the array.
  EXPECT_EQ(text_error(export_args("a.pdf", {1, 256})),
            prefix + "invalid type: integer `256`, expected base64 text or an array of bytes");
  EXPECT_EQ(text_error(export_args("a.pdf", {1, "2"})),
            prefix + "invalid type: a string, expected base64 text or an array of bytes");
  EXPECT_NE(text_error({{"name", "a.pdf"}}), "");
  // Covers the refused cases and the malformed arguments above: none of them reached the save
  // dialog.
  EXPECT_TRUE(f.dialogs.saved.empty());

  // A token from another store key (the key was replaced, or the token forged): refused before the dialog.
  const auto original = f.file("a.txt", "a");
  const std::string token = import_token(f, original);
  // Dropping the stored key and asking for a new one leaves a well-formed token that the current
  // key did not make.
  f.keys->entries.clear();
  ASSERT_TRUE(f.services.store_key(true).ok());
  EXPECT_EQ(FileFixture::code_of(f.run("save_export", export_args("a.txt", ok_bytes, token))), "SOURCE_ORIGIN_INVALID");
  EXPECT_TRUE(f.dialogs.saved.empty());

  // The longest name and the array form are accepted.
  f.dialogs.answer_save_path((f.folder / name180).string());
  EXPECT_TRUE(f.run("save_export", export_args(name180, {0, 255})).ok());
  // The length is given because the first byte is zero; without it the expected string would end
  // before it began. 0 and 255 are the two ends of the byte range.
  EXPECT_EQ(text_of(f.folder / name180), std::string("\x00\xFF", 2));
  f.dialogs.answer_save_path((f.folder / "data.json").string());
  const auto saved = f.run("save_export", export_args("data.json", "e30="));
  ASSERT_TRUE(saved.ok()) << saved.error().json;
  EXPECT_EQ(text_of(f.folder / "data.json"), "{}");
}

}  // namespace
}  // namespace tavik::files
