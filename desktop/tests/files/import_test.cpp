/*
 * Follows an import from a path on disk to the reply: import_file checks the kind of file, its
 * size, its extension and its first bytes, then returns the name, the bytes and a sealed origin
 * token. The token is tested on its own as well, both sealed with a key and as the JSON text
 * inside it. The last test covers the writer that puts file contents into a JSON reply as base64.
 * Tests that need real files take a folder from FileFixture, and kKey is the key for sealing and
 * opening unless a test tries another one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "file_fixture.hpp"
#include "files/file_errors.hpp"
#include "files/file_origin.hpp"
#include "files/import_file.hpp"
#include "tavik/base64.hpp"
#include "tavik/language.hpp"

namespace tavik::files {
namespace {

using testing::FileFixture;
namespace fs = std::filesystem;

const std::vector<std::uint8_t> kKey(32, 7);

// Success becomes an empty string, so one column of a table can hold both the expected codes and
// the accepted cases.
std::string code_of(const Result<ImportedFile>& r) { return r.ok() ? std::string() : std::string(r.error().code); }

TEST(ImportFile, TypeMustMatchExtensionAndFirstBytes) {
  struct Case {
    const char* name;
    std::string content;
    const char* code;  // empty: accepted
  };
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  // Contents with zero bytes carry an explicit length, because a plain literal would end at the
  // first zero. A WebP file is known by two marks: RIFF at offset 0 and WEBP at offset 8, after
  // four size bytes, so the row with WAVE at offset 8 is refused. The PDF mark includes the
  // hyphen: "%PDF" alone fails. Program marks are refused even under a text extension, which is
  // why "MZ header" in a .txt file fails although it is plain ASCII.
  const std::vector<Case> cases = {
      {"a.pdf", "%PDF-1.7 body", ""},
      {"a.pdf", "%PDF", "UNSUPPORTED_FILE"},
      {"a.docx", std::string("PK\x03\x04", 4) + "zip", ""},
      {"a.xlsx", "PK\x05\x06", "UNSUPPORTED_FILE"},
      {"a.png", png, ""},
      {"a.jpg", png, "UNSUPPORTED_FILE"},  // a picture under the wrong extension
      {"a.JPEG", "\xFF\xD8\xFF\xE0", ""},
      {"a.webp", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), ""},
      {"a.webp", std::string("RIFF\x10\x00\x00\x00WAVE", 12), "UNSUPPORTED_FILE"},
      {"notes.TXT", "Hallo", ""},                    // extension in capitals
      {"bom.md", "\xEF\xBB\xBF# Titel", ""},         // UTF-8 with a byte-order mark
      {"utf16.txt", std::string("\xFF\xFEH\0i\0", 6), "UNSUPPORTED_FILE"},
      {"latin1.csv", "a;b\n\xE4;\xF6\n", "UNSUPPORTED_FILE"},
      {"m.txt", "M", ""},                            // one byte cannot start like a program
      {"mz.txt", "MZ header", "UNSUPPORTED_FILE"},
      {"mz.pdf", "MZ%PDF-", "UNSUPPORTED_FILE"},
      {"elf.csv", "\x7F" "ELF rest", "UNSUPPORTED_FILE"},
      {"tool.exe", "MZ", "UNSUPPORTED_FILE"},
      {"README", "text", "UNSUPPORTED_FILE"},       // no extension
      {".md", "text", "UNSUPPORTED_FILE"},          // a dot file has no extension
      {"empty.txt", "", "FILE_SIZE"},
  };
  FileFixture f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" / ") + c.content);
    // Several rows share a file name. The fixture truncates the file on writing, so no bytes of an
    // earlier row remain.
    const auto path = f.file(c.name, c.content);
    const auto imported = import_file(path.string(), kKey);
    EXPECT_EQ(code_of(imported), c.code);
    if (imported.ok()) {
      EXPECT_EQ(imported->name, c.name);
      // The bytes come back unchanged: the row with a byte-order mark keeps its first three bytes.
      EXPECT_EQ(std::string(imported->bytes.begin(), imported->bytes.end()), c.content);
    }
  }
}

TEST(ImportFile, SizeIsCheckedAtTheLimits) {
  FileFixture f;
  // The limit itself is still accepted, and one byte more gives FILE_SIZE. The filler is plain
  // text, so the type check cannot be what refuses the larger file.
  const std::string at_limit(MAX_IMPORT_BYTES, 'a');
  EXPECT_EQ(code_of(import_file(f.file("full.txt", at_limit).string(), kKey)), "");
  EXPECT_EQ(code_of(import_file(f.file("over.txt", at_limit + "a").string(), kKey)), "FILE_SIZE");
}

TEST(ImportFile, OnlyRegularFilesAreOpenedAndNothingBlocks) {
  FileFixture f;
  const auto fifo = f.folder / "pipe.txt";
  // Opening a pipe for reading normally waits until a writer appears. If import_file did that,
  // this test would hang instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(f.folder / "folder.txt");
  EXPECT_EQ(code_of(import_file(fifo.string(), kKey)), "FILE_SIZE");  // returns at once: no writer needed
  EXPECT_EQ(code_of(import_file((f.folder / "folder.txt").string(), kKey)), "FILE_SIZE");
  // This path has no extension, yet the answer is FILE_SIZE and not UNSUPPORTED_FILE: the kind of
  // file is looked at before the name.
  EXPECT_EQ(code_of(import_file("/dev/null", kKey)), "FILE_SIZE");
  EXPECT_EQ(code_of(import_file((f.folder / "missing.txt").string(), kKey)), "FILE_IO");
  // The explicit length keeps the zero byte inside the path. Handed on as a C string, the path
  // would end there and name /tmp.
  EXPECT_EQ(code_of(import_file(std::string("/tmp\0/x.txt", 10), kKey)), "FILE_IO");
}

TEST(ImportFile, ALinkImportsItsTargetUnderTheTargetsCanonicalPath) {
  FileFixture f;
  const auto target = f.file("real.txt", "inhalt");
  fs::create_symlink(target, f.folder / "link.txt");
  const auto imported = import_file((f.folder / "link.txt").string(), kKey);
  ASSERT_TRUE(imported.ok());
  // The name is that of the link, while the token below carries the path of the target, so the two
  // need not end alike.
  EXPECT_EQ(imported->name, "link.txt");
  const auto origin = open_origin_token(imported->origin_token, kKey);
  ASSERT_TRUE(origin.ok());
  // The expected path goes through canonical() too, since the path of the temporary folder may
  // itself contain links.
  EXPECT_EQ(origin->canonical_path, fs::canonical(target).string());
}

TEST(ImportFile, NamesAreCutAndFallBack) {
  // The input name has 304 characters. The cut keeps the first 240, so the extension is lost with
  // the rest.
  EXPECT_EQ(import_name("/a/" + std::string(300, 'x') + ".txt"), std::string(240, 'x'));
  std::string umlauts;
  for (int i = 0; i < 250; ++i) umlauts += "ä";
  EXPECT_EQ(import_name("/a/" + umlauts), umlauts.substr(0, 480));  // 240 characters of two bytes
  // import_name takes no language and uses the one set here, so the language is set before each
  // fallback check. The byte 0xFF cannot occur in UTF-8, which is what triggers the fallback word.
  set_language_from_locale("de");
  EXPECT_EQ(import_name("/a/\xFF.txt"), "Dokument");
  set_language_from_locale("en");
  EXPECT_EQ(import_name("/a/\xFF.txt"), "Document");
  set_language_from_locale("");
}

TEST(ImportFile, APathThatCannotBeATokenIsRefused) {
  FileFixture f;
  // A Linux file name need not be UTF-8; the token's path must be.
  const auto path = f.file("bad\xFF.txt", "text");
  // The file exists and both its extension and its content are acceptable, so the refusal comes
  // from making the token.
  EXPECT_EQ(code_of(import_file(path.string(), kKey)), "SOURCE_ORIGIN_INVALID");
  // A key of the wrong length is the sealing's own error: the key is unusable, the path is fine.
  const auto ok_path = f.file("ok.txt", "text");
  const auto short_key = std::vector<std::uint8_t>(16, 1);
  EXPECT_EQ(code_of(import_file(ok_path.string(), short_key)), "KEYCHAIN_UNAVAILABLE");
}

TEST(OriginToken, RoundTripsAndRefusesForeignOrAlteredTokens) {
  FileOrigin origin;
  // The quotes and the backslash have to be escaped in the token's JSON and must come back as they
  // were.
  origin.canonical_path = "/home/anna/Bericht \"final\"\\.pdf";
  // A digest byte above 127 would come back wrong if it were treated as signed on the way.
  origin.sha256.fill(200);
  origin.byte_length = 1234;
  const auto token = make_origin_token(origin, kKey);
  ASSERT_TRUE(token.ok());
  const auto opened = open_origin_token(*token, kKey);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->canonical_path, origin.canonical_path);
  EXPECT_EQ(opened->sha256, origin.sha256);
  EXPECT_EQ(opened->byte_length, 1234u);

  std::string altered = *token;
  // Choosing between two letters makes sure the character really changes, whatever the token holds
  // at this place.
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  const std::vector<std::uint8_t> other_key(32, 8);
  // An altered token, an empty one, one of 8193 characters and one that is not base64 give the
  // same code, as does the wrong key below, so a caller cannot tell these cases apart.
  for (const std::string& bad : {altered, std::string(), std::string(8193, 'A'), std::string("not base64")}) {
    EXPECT_EQ(open_origin_token(bad, kKey).error().code, "SOURCE_ORIGIN_INVALID");
  }
  EXPECT_EQ(open_origin_token(*token, other_key).error().code, "SOURCE_ORIGIN_INVALID");

  FileOrigin relative = origin;
  relative.canonical_path = "relative/a.pdf";
  EXPECT_EQ(make_origin_token(relative, kKey).error().code, "SOURCE_ORIGIN_INVALID");
  FileOrigin too_long = origin;
  // The slash brings this path to 4097 bytes.
  too_long.canonical_path = "/" + std::string(4096, 'a');
  EXPECT_EQ(make_origin_token(too_long, kKey).error().code, "SOURCE_ORIGIN_INVALID");
  // 1,500 quotes escape to 3,000 bytes of JSON: the token passes 8192 characters.
  FileOrigin quoted = origin;
  // Escaped, 3,000 quotes take 6,000 bytes. With the slash, a digest of 32 times 200 and the other
  // fields, the JSON has 6,190 bytes, and base64 alone turns these into 8,256 characters.
  quoted.canonical_path = "/" + std::string(3000, '"');
  EXPECT_EQ(make_origin_token(quoted, kKey).error().code, "SOURCE_ORIGIN_INVALID");
}

TEST(OriginToken, PlaintextIsCompactAndTheReaderIsStrict) {
  FileOrigin origin;
  origin.canonical_path = "/a/b.txt";
  origin.sha256.fill(1);
  origin.byte_length = 5;
  std::string text;
  write_file_origin_json(origin, text);
  const std::string ones = "1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1";
  // The text is compared exactly, so the order of the fields and the absence of blanks are part of
  // what is fixed here.
  EXPECT_EQ(text, R"({"version":1,"canonicalPath":"/a/b.txt","sha256":[)" + ones + R"(],"byteLength":5})");
  EXPECT_TRUE(read_file_origin_json(text).has_value());

  const std::string digest = "[" + ones + "]";
  // The reader takes an object with its fields in any order, or an array in declared order, with
  // blanks around either. Trailing text and repeated, unknown or missing fields are refused, and
  // so is 1.0 as the version. The row with 256 drops the digest's closing bracket and adds a 33rd
  // value that also exceeds a byte. The byte length must lie between 1 and 26,214,400 (25 MiB): 0
  // and 26,214,401 fail.
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"( {"byteLength":5,"sha256":)" + digest + R"(,"canonicalPath":"/a","version":1}
)", true},
      {R"([1,"/a",)" + digest + ",5]", true},
      {R"([1,"/a",)" + digest + ",5] x", false},
      {R"({"version":1,"version":1,"canonicalPath":"/a","sha256":)" + digest + R"(,"byteLength":5})", false},
      {R"({"version":1,"canonicalPath":"/a","sha256":)" + digest + R"(,"byteLength":5,"x":0})", false},
      {R"({"version":1,"canonicalPath":"/a","sha256":)" + digest + "}", false},
      {R"([2,"/a",)" + digest + ",5]", false},
      {R"([1.0,"/a",)" + digest + ",5]", false},
      {R"([1,"a",)" + digest + ",5]", false},
      {R"([1,"",)" + digest + ",5]", false},
      {R"([1,"/a\u0000",)" + digest + ",5]", false},
      {R"([1,"/a",[1,2],5])", false},
      {R"([1,"/a",)" + digest.substr(0, digest.size() - 1) + ",256],5]", false},
      {R"([1,"/a",)" + digest + ",0]", false},
      {R"([1,"/a",)" + digest + ",26214401]", false},
      {R"([1,"/a",)" + digest + ",26214400]", true},
  };
  for (const auto& [json_text, accepted] : cases) {
    SCOPED_TRACE(json_text);
    EXPECT_EQ(read_file_origin_json(json_text).has_value(), accepted);
  }
}

TEST(ImportedReply, Base64GoesIntoTheWriterAsOneString) {
  json::Writer writer;
  writer.begin_array();
  // One, two and three bytes cover the possible endings: "a" needs two padding signs, "ab" one and
  // "abc" none. The byte 0xFF gives "/w==", which shows the standard alphabet and a slash left
  // unescaped.
  for (const std::string sample : {"", "a", "ab", "abc", "\xFF"}) {
    write_base64_json_string(std::vector<std::uint8_t>(sample.begin(), sample.end()), writer);
  }
  ImportedFile file{"n\"ame", ByteBuffer{1, 2, 3}, ""};
  write_imported_file(file, writer);
  writer.end_array();
  EXPECT_EQ(writer.take(), R"(["","YQ==","YWI=","YWJj","/w==",{"name":"n\"ame","bytes":"AQID","originToken":null}])");

  // Longer contents are encoded piecewise: the pieces must join into the one canonical text.
  std::vector<std::uint8_t> large(3 * 16384 * 2 + 2);
  // The product is formed before the shift and the cast keeps the low byte: i = 8 gives 7919,
  // stored as 239.
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
  json::Writer big;
  write_base64_json_string(large, big);
  EXPECT_EQ(big.take(), "\"" + base64_encode(large) + "\"");
}

}  // namespace
}  // namespace tavik::files
