// The rules under the update commands: versions, signatures, the size guard, the status texts and the
// unpacking of a release into an install root.

#include "update_harness.hpp"

#include <sys/inotify.h>

#include <algorithm>

#include "updates/archive_scan.hpp"
#include "updates/semver.hpp"
#include "updates/signature.hpp"
#include "updates/update_actions.hpp"

namespace tavik::updates::testing {
namespace {

// Views the string's bytes without copying them, so the archive must stay alive until the call
// returns. The version is fixed at 1.2.0, which differs from the 1.1.1 that a fresh install root
// runs, so a refusal cannot come from installing over the running version.
Status install_archive(const fs::path& root, const std::string& archive) {
  return install_release(root, "1.2.0", {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
}

// A tar archive written byte by byte in Python, so that its headers can declare what the test wants:
// add(name, data) writes a regular file, zeros(name, size) a file of zeros, sparse(name, size, blocks) an old
// GNU sparse file whose map (with extension blocks past four entries) holds the (offset, data) blocks and whose
// header declares `size`, and pax_sparse(name, size, blocks, version) the same in GNU's pax form '0.1' (the map
// in the pax header) or '1.0' (the map at the start of the data). Compressed with gzip when `gzip` is set.
std::string tar_of(const fs::path& folder, const std::string& name, const std::string& entries, bool gzip = false) {
  // The name ends in .tar even for gzip output. Callers get the bytes alone, so the unpacker has
  // to recognise the compression from the content.
  const fs::path out = folder / (name + ".tar");
  // `entries` is pasted in as Python statements, so each must end with a newline or it runs into
  // the trailer. Data is padded to 512 bytes: 10 bytes get 502 zeros. The old GNU header is summed
  // while its checksum field holds spaces, so that field is filled last. A pax record's length
  // counts its own digits: " GNU.sparse.major=1\n" has 20 bytes, n starts at 21, and 2 digits + 20
  // give 22. The closing 1024 zeros are tar's two end blocks.
  const std::string script =
      "import sys, tarfile, zlib\n"
      "out = open(sys.argv[1], 'wb')\n"
      "z = zlib.compressobj(1, zlib.DEFLATED, 31) if sys.argv[2] == 'gz' else None\n"
      "def put(b): out.write(z.compress(b) if z else b)\n"
      "def octal(n, width): return b'%0*o' % (width - 1, n) + b'\\0'\n"
      "def header(name, size):\n"
      "    i = tarfile.TarInfo(name); i.size = size; i.mode = 0o755\n"
      "    put(i.tobuf(tarfile.GNU_FORMAT))\n"
      "def add(name, data=b'#!/bin/sh\\n'):\n"
      "    header(name, len(data)); put(data + bytes(-len(data) % 512))\n"
      "def zeros(name, size):\n"
      "    header(name, size)\n"
      "    for _ in range(size >> 20): put(bytes(1 << 20))\n"
      "    put(bytes((size & 0xfffff) + (-size % 512)))\n"
      "def pairs(block, at, blocks):\n"
      "    for n, (offset, d) in enumerate(blocks):\n"
      "        block[at + 24 * n:at + 24 * n + 12] = octal(offset, 12)\n"
      "        block[at + 24 * n + 12:at + 24 * n + 24] = octal(len(d), 12)\n"
      "def sparse(name, size, blocks):\n"
      "    h = bytearray(512)\n"
      "    def field(at, value): h[at:at + len(value)] = value\n"
      "    data = b''.join(d for _, d in blocks)\n"
      "    field(0, name.encode()); field(100, octal(0o755, 8)); field(108, octal(0, 8)); field(116, octal(0, 8))\n"
      "    field(124, octal(len(data), 12)); field(136, octal(0, 12)); field(156, b'S'); field(257, b'ustar  \\0')\n"
      "    pairs(h, 386, blocks[:4]); h[482] = 1 if len(blocks) > 4 else 0\n"
      "    field(483, octal(size, 12)); field(148, b' ' * 8); field(148, octal(sum(h), 7) + b' ')\n"
      "    put(bytes(h))\n"
      "    rest = blocks[4:]\n"
      "    while rest:\n"
      "        e = bytearray(512); pairs(e, 0, rest[:21]); rest = rest[21:]; e[504] = 1 if rest else 0\n"
      "        put(bytes(e))\n"
      "    put(data + bytes(-len(data) % 512))\n"
      "def pax(records):\n"
      "    body = b''\n"
      "    for key, value in records:\n"
      "        record = (' %s=%s\\n' % (key, value)).encode()\n"
      "        n = len(record) + 1\n"
      "        while len(str(n)) + len(record) != n: n += 1\n"
      "        body += str(n).encode() + record\n"
      "    i = tarfile.TarInfo('././@PaxHeader'); i.type = tarfile.XHDTYPE; i.size = len(body)\n"
      "    put(i.tobuf(tarfile.USTAR_FORMAT)); put(body + bytes(-len(body) % 512))\n"
      "def pax_sparse(name, size, blocks, version):\n"
      "    data = b''.join(d for _, d in blocks)\n"
      "    if version == '1.0':\n"
      "        pax([('GNU.sparse.major', 1), ('GNU.sparse.minor', 0), ('GNU.sparse.name', name),\n"
      "             ('GNU.sparse.realsize', size)])\n"
      "        m = ('%d\\n' % len(blocks) + ''.join('%d\\n%d\\n' % (o, len(d)) for o, d in blocks)).encode()\n"
      "        data = m + bytes(-len(m) % 512) + data\n"
      "        name = 'GNUSparseFile.0/' + name\n"
      "    else:\n"
      "        pax([('GNU.sparse.size', size), ('GNU.sparse.numblocks', len(blocks)),\n"
      "             ('GNU.sparse.map', ','.join('%d,%d' % (o, len(d)) for o, d in blocks))])\n"
      "    i = tarfile.TarInfo(name); i.size = len(data); i.mode = 0o755\n"
      "    put(i.tobuf(tarfile.USTAR_FORMAT)); put(data + bytes(-len(data) % 512))\n" +
      entries +
      "put(bytes(1024))\n"
      "if z: out.write(z.flush())\n";
  // Each call overwrites the same script, so calls that share a folder must follow one another.
  write_file(folder / "make_tar.py", script);
  if (run("/usr/bin/python3 '" + (folder / "make_tar.py").string() + "' '" + out.string() + "' " +
          (gzip ? "gz" : "plain")) != 0) {
    // Thrown instead of asserted, because GoogleTest's fatal assertions need a function returning
    // void and this one returns the archive.
    throw std::runtime_error("python could not write the archive");
  }
  return read_file(out);
}

// The names made in a folder (not below it) since the watch began.
class CreationWatch {
 public:
  // Non-blocking, so that the read loop in created() ends when the queue is empty instead of
  // waiting for the next event.
  explicit CreationWatch(const fs::path& folder) : fd_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
    // IN_MOVED_TO is needed beside IN_CREATE: a folder prepared elsewhere and renamed into this
    // one raises no create event.
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
      throw std::runtime_error("inotify could not watch the folder");
    }
  }
  ~CreationWatch() { ::close(fd_); }
  // A copy would hold the same descriptor, and the second destructor would close it again, perhaps
  // after the number had gone to another file.
  CreationWatch(const CreationWatch&) = delete;
  CreationWatch& operator=(const CreationWatch&) = delete;

  // Empties the kernel's queue, so a second call returns just what came after the first. Names
  // stay in the result even when the entry has been removed since, which a listing of the folder
  // could not show.
  std::vector<std::string> created() const {
    std::vector<std::string> names;
    // The events are read in place through a cast pointer, so the buffer needs their alignment.
    // The kernel hands out whole events, and one with the longest file name (16 bytes and 256 for
    // the name) fits many times over.
    alignas(inotify_event) char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        // Events without a name, such as the one for an overflowed queue, are kept as an empty
        // string. A test that expects no creation then fails instead of passing on lost events.
        names.emplace_back(event->len > 0 ? event->name : "");
        // `len` includes the NUL padding after the name, so the step must use it and not the
        // length of the string.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

// The iterator's order is unspecified and nothing is sorted here. That is enough for comparing
// with a single expected name; a longer list would need sorting first.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(UpdateRules, VersionsCompareBySemanticVersionPrecedence) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Each pair catches a simpler comparison: 1.9.0 before 1.10.0 and beta.2 before beta.11 fail
  // when compared as text, a pre-release comes before its release, a longer pre-release follows
  // its own prefix, and a numeric identifier (1) ranks below a word (beta).
  const Case ordered[] = {
      {"1.1.1", "1.2.0"},          {"1.9.0", "1.10.0"},        {"1.1.1-rc.1", "1.1.1"},
      {"1.0.0-alpha", "1.0.0-alpha.1"}, {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},     {"0.9.9", "1.0.0"},
  };
  for (const auto& c : ordered) {
    const auto a = parse_version(c.lower);
    const auto b = parse_version(c.higher);
    // Fatal, because the next lines dereference both results.
    ASSERT_TRUE(a && b) << c.lower << " " << c.higher;
    EXPECT_LT(compare_versions(*a, *b), 0) << c.lower << " < " << c.higher;
    // The reverse order is checked too, so a comparison that answers "less" for any unequal pair
    // does not pass.
    EXPECT_GT(compare_versions(*b, *a), 0) << c.higher << " > " << c.lower;
  }
  // Build metadata has no part in precedence: the two texts differ and still compare as equal.
  EXPECT_EQ(compare_versions(*parse_version("1.2.0+build.5"), *parse_version("1.2.0")), 0);
  // The refusals cover missing parts, a prefix, leading zeros in the core (02) and in a numeric
  // pre-release identifier (01), empty identifiers, trailing space and non-ASCII letters. The last
  // one matters because the version also names a folder in the install root.
  for (const char* refused : {"", "1.2", "v1.2.0", "1.02.0", "1.2.0-", "1.2.0-01", "1.2.0+", "1.2.0-a..b", "1.2.0 ",
                              "1.2.0-ä", "1.2.0/../x"}) {
    EXPECT_FALSE(parse_version(refused)) << refused;
  }
}

TEST(UpdateRules, SignatureFilesAreCheckedPartByPart) {
  TempFolder temp;
  const SigningKey key(temp.path, "k");
  const fs::path file = temp.path / "release.bin";
  write_file(file, "the release file");
  const std::string bytes = read_file(file);
  // A view into `bytes`, which therefore has to outlive every verification below.
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const auto update_key = parse_update_key(read_file(key.public_file));
  ASSERT_TRUE(update_key);

  // The decoded signature file's four lines, changed and encoded again.
  const auto edited = [&](bool legacy, const std::function<void(std::vector<std::string>&)>& change) {
    // Signs afresh on each call, so one case's change never reaches the next. The trusted comment
    // carries tab-separated fields, and the version is one of them.
    const auto decoded = base64_decode(key.sign(file, "timestamp:1\tversion:1.2.0", legacy));
    std::string text(decoded->begin(), decoded->end());
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    change(lines);
    std::string out;
    // getline took the newlines off, so each line gets its own back; without them the lines would
    // run together.
    for (const auto& line : lines) out += line + "\n";
    return base64_of(out);
  };
  // The control: decoded, split, joined and encoded with no change, the signature must still
  // verify. Otherwise the refusals below could come from this round trip and not from the edit.
  const auto keep = [](std::vector<std::string>&) {};
  for (const bool legacy : {false, true}) {
    EXPECT_TRUE(verify_update_signature(*update_key, edited(legacy, keep), data, "1.2.0")) << legacy;
  }

  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> change;
    std::string_view version;
    SignatureFailure failure;
  };
  // The first row leaves the signature intact, so just the version differs. In the second, comment
  // and announced version agree on 1.3.0, so it can be refused only because the comment is signed
  // as well. Cutting four base64 characters removes three bytes and leaves decodable text, so the
  // length of the signature is what fails.
  const Case cases[] = {
      {"another announced version", keep, "1.2.1", SignatureFailure::VersionMismatch},
      {"the trusted comment changed to the announced version",
       [](std::vector<std::string>& l) { l[2] = "trusted comment: timestamp:1\tversion:1.3.0"; }, "1.3.0",
       SignatureFailure::Invalid},
      {"the global signature cut", [](std::vector<std::string>& l) { l[3] = l[3].substr(4); }, "1.2.0",
       SignatureFailure::Invalid},
      {"the key id changed",
       [](std::vector<std::string>& l) {
         auto raw = *base64_decode(l[1]);
         // The two algorithm bytes come first and the key id starts at index 2; flipping one bit
         // there names another key while the signature bytes stay as they were.
         raw[2] ^= 1;
         l[1] = base64_encode(raw);
       },
       "1.2.0", SignatureFailure::Invalid},
      {"an unknown algorithm",
       [](std::vector<std::string>& l) {
         auto raw = *base64_decode(l[1]);
         raw[1] = 'X';
         l[1] = base64_encode(raw);
       },
       "1.2.0", SignatureFailure::Invalid},
      {"no trusted comment line", [](std::vector<std::string>& l) { l.erase(l.begin() + 2); }, "1.2.0",
       SignatureFailure::Invalid},
  };
  for (const auto& c : cases) {
    const auto result = verify_update_signature(*update_key, edited(false, c.change), data, c.version);
    // Fatal, because error() may be read only from a result that failed.
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.failure) << c.name;
  }
  // Properly signed, but the trusted comment has a file field and no version. This is reported
  // apart from a version that is present and different.
  const auto unsigned_version = verify_update_signature(
      *update_key, key.sign(file, "timestamp:1\tfile:release.bin"), data, "1.2.0");
  ASSERT_FALSE(unsigned_version);
  EXPECT_EQ(unsigned_version.error(), SignatureFailure::VersionMissing);
  EXPECT_EQ(verify_update_signature(*update_key, "@@@", data, "1.2.0").error(), SignatureFailure::NotBase64);
  // The byte c3 opens a two-byte UTF-8 sequence and 28 cannot continue it, so this text passes the
  // base64 step and fails at the next one.
  EXPECT_EQ(verify_update_signature(*update_key, base64_of("\xc3\x28"), data, "1.2.0").error(),
            SignatureFailure::NotUtf8);
  // An empty text, a key line that is missing, and key lines of four base64 characters, which hold
  // two bytes and so are too short for a key.
  for (const char* refused : {"", "untrusted comment: k\n", "comment\nRWQ=\n", "untrusted comment: k\nRWQ=\n"}) {
    EXPECT_FALSE(parse_update_key(refused)) << refused;
  }
}

TEST(UpdateRules, TheChunkGuardFiresWhenTheTotalOrTheAnnouncedLengthPassesTheBound) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> chunks;
    std::optional<std::uint64_t> announced;
    bool fires;
  };
  // The bound written out, not read from the guard: rows at it and one past it pin it.
  constexpr std::uint64_t kBound = 268'435'456;
  // The total is kept across calls: kBound - 10 and then 10 reach the bound without firing, while
  // 11 passes it by one. An announced length counts even when a single byte has arrived. In the
  // last row 2^64 - 1 plus 5 would wrap to 4, far below the bound, and the flag must still be set
  // at the end.
  const Case cases[] = {
      {"exactly 256 MiB in pieces", {kBound - 10, 10}, std::nullopt, false},
      {"one byte more", {kBound - 10, 11}, std::nullopt, true},
      {"announced 256 MiB", {1}, kBound, false},
      {"announced one byte more", {1}, kBound + 1, true},
      {"a total that would overflow", {~std::uint64_t{0}, 5}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // A new flag and guard for each row, since the guard adds up the chunks it has seen.
    std::atomic<bool> fired{false};
    ChunkGuard guard(fired);
    for (const auto chunk : c.chunks) guard(chunk, c.announced);
    EXPECT_EQ(fired.load(), c.fires) << c.name;
  }
}

TEST(UpdateRules, ReleaseNotesAndDatesAreShownInTheirBounds) {
  std::string notes;
  // 5000 characters in 7500 bytes. With one-byte and two-byte letters alternating, a limit counted
  // in bytes would give a different size from one counted in characters.
  for (int i = 0; i < 5000; ++i) notes += (i % 2 == 0) ? "ä" : "a";
  const auto cut = truncate_release_notes(notes);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->size(), 2000u * 2 + 2000u);  // 4000 scalar values, half of them two bytes long
  EXPECT_FALSE(truncate_release_notes(std::nullopt));
  EXPECT_EQ(truncate_release_notes(std::string("kurz")), "kurz");

  // The output is normalised: lower-case t and z become capitals, trailing zeros of the fraction
  // go (.500 to .5, .000 to nothing), and a zero offset becomes Z. Any other offset is kept and
  // the time is not converted. An impossible month or plain text gives no date.
  const std::pair<const char*, std::optional<std::string>> dates[] = {
      {"2026-12-01T10:00:00Z", "2026-12-01T10:00:00Z"},
      {"2026-12-01t10:00:00z", "2026-12-01T10:00:00Z"},
      {"2026-12-01T10:00:00.500Z", "2026-12-01T10:00:00.5Z"},
      {"2026-12-01T10:00:00.000Z", "2026-12-01T10:00:00Z"},
      {"2026-12-01T10:00:00+00:00", "2026-12-01T10:00:00Z"},
      {"2026-12-01T10:00:00.25+02:00", "2026-12-01T10:00:00.25+02:00"},
      {"2026-13-01T10:00:00Z", std::nullopt},
      {"gestern", std::nullopt},
  };
  for (const auto& [text, formatted] : dates) EXPECT_EQ(format_release_date(std::string(text)), formatted) << text;
  EXPECT_FALSE(format_release_date(std::nullopt));
}

TEST(UpdateRules, ArchivesWithAnythingButPlainFilesAreRefusedAndCurrentStays) {
  TempFolder temp;
  // Archives made with Python's tarfile, which writes any entry it is told to.
  const auto archive_of = [&](const std::string& name, const std::string& entries) {
    const fs::path out = temp.path / (name + ".tar");
    // Links, devices and FIFOs get size 0 and no data, as their entries consist of the header
    // alone. As in tar_of, each pasted statement must end with a newline, because t.close()
    // follows directly.
    const std::string script =
        "import io, sys, tarfile\n"
        "t = tarfile.open(sys.argv[1], 'w')\n"
        "def add(name, kind=tarfile.REGTYPE, data=b'#!/bin/sh\\n', link=''):\n"
        "    i = tarfile.TarInfo(name); i.type = kind; i.linkname = link; i.mode = 0o755\n"
        "    i.size = len(data) if kind == tarfile.REGTYPE else 0\n"
        "    t.addfile(i, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n" +
        entries + "t.close()\n";
    write_file(temp.path / "make.py", script);
    // The case names become file names and contain spaces, so the paths are quoted; an apostrophe
    // in a name would end the quoting early.
    if (run("/usr/bin/python3 '" + (temp.path / "make.py").string() + "' '" + out.string() + "'") != 0) {
      throw std::runtime_error("python could not write the archive");
    }
    return read_file(out);
  };
  struct Case {
    const char* name;
    std::string entries;
  };
  // The rows with a forbidden entry also hold a valid `tavik`, so they cannot be refused for
  // lacking the program. In the last row `tavik` and `./tavik` are different texts for the same
  // path, so duplicates have to be found after the path is normalised.
  const Case cases[] = {
      {"a link", "add('tavik')\nadd('lib', tarfile.SYMTYPE, link='/etc')\n"},
      {"a hard link", "add('tavik')\nadd('copy', tarfile.LNKTYPE, link='tavik')\n"},
      {"a path out of the folder", "add('tavik')\nadd('../escaped')\n"},
      {"an absolute path", "add('tavik')\nadd('/tmp/absolute')\n"},
      {"a device", "add('tavik')\nadd('null', tarfile.CHRTYPE)\n"},
      {"a FIFO", "add('tavik')\nadd('pipe', tarfile.FIFOTYPE)\n"},
      {"no program", "add('tavik-other')\n"},
      {"the program twice", "add('tavik')\nadd('./tavik')\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = temp.path / c.name;
    make_install_root(root);
    const std::string archive = archive_of(c.name, c.entries);
    const auto result = install_release(
        root, "1.2.0", {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()});
    EXPECT_FALSE(result);
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/1.1.1"));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root / "versions")) left.push_back(entry.path().filename());
    // With 1.1.1 alone in the list, neither a half-unpacked 1.2.0 nor a temporary folder was left
    // behind.
    EXPECT_EQ(left, std::vector<std::string>{"1.1.1"});
    // From a folder inside versions, `../escaped` would land among the versions, which the list
    // above catches; this line catches an unpacking relative to the root itself.
    EXPECT_FALSE(fs::exists(temp.path / "escaped"));
  }
  // Not an archive at all, and a version that is no folder name.
  const fs::path root = temp.path / "plain";
  make_install_root(root);
  const std::string text = "not an archive";
  EXPECT_FALSE(install_release(root, "1.2.0", {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}));
  const std::string good = make_release_archive(temp.path, "1.2.0");
  // The archive is a good one, so the refusal comes from the version, which would otherwise lead
  // out of the versions folder.
  EXPECT_FALSE(install_release(root, "../1.2.0", {reinterpret_cast<const std::uint8_t*>(good.data()), good.size()}));
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/1.1.1"));
  // An uncompressed tar of plain files goes in.
  const std::string plain = archive_of("ok", "add('./tavik')\nadd('share/notes.txt', data=b'n')\n");
  ASSERT_TRUE(install_release(root, "1.2.0", {reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()}));
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/1.2.0"));
  EXPECT_EQ(read_file(root / "current" / "share" / "notes.txt"), "n");
  // The running version is never unpacked over itself: its folder stays as it is.
  const std::string again = archive_of("again", "add('./tavik', data=b'#!/bin/sh\\necho other\\n')\n");
  EXPECT_FALSE(install_release(root, "1.2.0", {reinterpret_cast<const std::uint8_t*>(again.data()), again.size()}));
  EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/1.2.0"));
  EXPECT_EQ(read_file(root / "current" / "tavik"), "#!/bin/sh\n");
  EXPECT_EQ(read_file(root / "current" / "share" / "notes.txt"), "n");
}

TEST(UpdateRules, SparseFilesAreInstalledAsLongAsDeclaredWithTheirHolesAsZeros) {
  TempFolder temp;
  // data.bin: 4 KiB of 'a', a hole up to 3 MiB, 4 KiB of 'b', and a hole up to 5 MiB; holes.bin: 2 MiB of
  // nothing but a hole.
  const fs::path content = temp.path / "content";
  fs::create_directories(content / "share");
  write_file(content / "tavik", "#!/bin/sh\n");
  ::chmod((content / "tavik").c_str(), 0755);
  // The whole file as a reader should see it, holes included: 5 MiB of zeros with the two written
  // blocks laid over them.
  std::string expected(std::size_t{5} << 20, '\0');
  std::fill_n(expected.begin(), 4096, 'a');
  std::fill_n(expected.begin() + (3 << 20), 4096, 'b');
  {
    std::ofstream data(content / "share" / "data.bin", std::ios::binary);
    data.write(expected.data(), 4096);
    // Seeking past the end and writing there leaves the gap unwritten, which is what lets tar find
    // a hole.
    data.seekp(3 << 20);
    data.write(expected.data() + (3 << 20), 4096);
  }
  // The last write ends at 3 MiB + 4 KiB; extending the file to 5 MiB makes the trailing hole,
  // which no data block follows.
  fs::resize_file(content / "share" / "data.bin", expected.size());
  write_file(content / "share" / "holes.bin", "");
  fs::resize_file(content / "share" / "holes.bin", std::size_t{2} << 20);

  // GNU tar finds the holes and writes them as sparse entries in each of its formats.
  for (const char* format :
       {"--format=gnu", "--format=posix --sparse-version=1.0", "--format=posix --sparse-version=0.1 --gzip"}) {
    SCOPED_TRACE(format);
    const fs::path file = temp.path / "release.tar";
    // Without this, an archive from the round before could be taken for the new one.
    fs::remove(file);
    // Archiving `.` also writes entries for the folders themselves, with names starting in `./`,
    // so this checks that folder entries are accepted.
    ASSERT_EQ(run("tar --sparse " + std::string(format) + " -C '" + content.string() + "' -cf '" + file.string() +
                  "' ."),
              0);
    const std::string archive = read_file(file);
    // The two files are 7 MiB long with 8 KiB of data. On a file system without holes an
    // uncompressed archive would carry them in full, and the test would say nothing about sparse
    // entries.
    ASSERT_LT(archive.size(), 100'000U) << "the files were not written as sparse entries";
    const fs::path root = temp.path / "root";
    fs::remove_all(root);
    make_install_root(root);
    ASSERT_TRUE(install_archive(root, archive));
    EXPECT_EQ(fs::file_size(root / "current" / "share" / "data.bin"), expected.size());
    // Compared inside EXPECT_TRUE, so that a failure does not print megabytes of content.
    EXPECT_TRUE(read_file(root / "current" / "share" / "data.bin") == expected);
    EXPECT_EQ(fs::file_size(root / "current" / "share" / "holes.bin"), std::size_t{2} << 20);
    EXPECT_TRUE(read_file(root / "current" / "share" / "holes.bin") == std::string(std::size_t{2} << 20, '\0'));
  }
  // A block may end exactly at the declared size.
  const fs::path root = temp.path / "exact";
  make_install_root(root);
  // 4096 + 4096 is 8192, the declared size: the end of a block may equal the size, and no hole
  // follows it.
  ASSERT_TRUE(install_archive(
      root, tar_of(temp.path, "exact", "add('tavik')\nsparse('data.bin', 8192, [(4096, b'c' * 4096)])\n")));
  EXPECT_EQ(read_file(root / "current" / "data.bin"), std::string(4096, '\0') + std::string(4096, 'c'));
}

TEST(UpdateRules, ArchivesPastTheBoundOrTheirDeclaredSizesAreRefused) {
  TempFolder temp;
  // Two files of this size pass the bound together while neither does alone, so the unpacker has
  // to add them up.
  const std::uint64_t past_bound = kMaxUnpackedBytes / 2 + 1;
  // The arguments of a sparse file that is one hole of `size` bytes, mapped as GNU tar maps it.
  const auto hole = [](std::uint64_t size) { return std::to_string(size) + ", [(" + std::to_string(size) + ", b'')]"; };
  // add('tavik') writes the 10 bytes of "#!/bin/sh\n", which count towards the bound too.
  static_assert(sizeof("#!/bin/sh\n") - 1 == 10);
  struct Case {
    const char* name;
    std::string entries;
    bool gzip;
    // Refused from the headers, before anything is made in the versions folder.
    bool refused_before_writing;
  };
  // The second row declares 10 + (bound - 10) + 1 bytes, one too many, with hardly any data in the
  // archive, so declared sizes must be counted and not stored ones. In the last two rows the sizes
  // are small and the map is wrong: a block ends at 8192 or starts at 1 MiB in a file of 4096
  // bytes. Those may be noticed while unpacking.
  const Case cases[] = {
      {"a sparse file of 4 GiB", "add('tavik')\nsparse('big.bin', 4 << 30, [(0, b'x' * 512)])\n", false, true},
      {"sparse files declaring one byte past the bound together",
       "add('tavik')\nsparse('a.bin', " + hole(kMaxUnpackedBytes - 10) + ")\nsparse('b.bin', " + hole(1) + ")\n",
       false, true},
      {"a gzip bomb: zeros past the bound",
       "add('tavik')\nzeros('a.bin', " + std::to_string(past_bound) + ")\nzeros('b.bin', " +
           std::to_string(past_bound) + ")\n",
       true, true},
      {"a sparse block reaching past the declared size", "add('tavik')\nsparse('a.bin', 4096, [(0, b'x' * 8192)])\n",
       false, false},
      {"a sparse block starting past the declared size",
       "add('tavik')\nsparse('a.bin', 4096, [(1 << 20, b'x' * 512)])\n", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = temp.path / "root";
    fs::remove_all(root);
    make_install_root(root);
    const std::string archive = tar_of(temp.path, "refused", c.entries, c.gzip);
    // Made after the install root, so that the creation of 1.1.1 is not reported.
    const CreationWatch watch(root / "versions");
    EXPECT_FALSE(install_archive(root, archive));
    if (c.refused_before_writing) {
      // Catches a folder that was made and then cleaned up, which the listing below cannot see.
      EXPECT_EQ(watch.created(), std::vector<std::string>{});
    }
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/1.1.1"));
    // Holds for the rows refused during unpacking too: whatever was begun has to be gone again.
    EXPECT_EQ(names_in(root / "versions"), std::vector<std::string>{"1.1.1"});
  }
  // Exactly the bound, declared by sparse files, goes in.
  const fs::path root = temp.path / "at-bound";
  make_install_root(root);
  // 10 bytes of `tavik` and bound - 10 declared make exactly the bound, the counterpart of the row
  // that is one byte over.
  ASSERT_TRUE(install_archive(
      root, tar_of(temp.path, "at-bound",
                   "add('tavik')\nsparse('a.bin', " + hole(kMaxUnpackedBytes - 10) + ")\n")));
  EXPECT_EQ(fs::file_size(root / "current" / "a.bin"), kMaxUnpackedBytes - 10);
}

TEST(UpdateRules, SparseMapsListingMoreBlocksThanTheBoundAreRefusedBeforeAnythingIsWritten) {
  TempFolder temp;
  // The bound written out, not read from the unpacker: rows at it and one past it pin it.
  constexpr std::uint64_t kBound = 10'000;
  // n one-byte blocks at every other byte, as Python arguments: the file's size, then its blocks.
  const auto spread = [](std::uint64_t n) {
    // For n = 3 this gives a size of 6 and an 'x' at 0, 2 and 4. The gaps keep neighbouring blocks
    // from being one continuous run, and the last byte is a hole.
    return std::to_string(2 * n) + ", [(2 * i, b'x') for i in range(" + std::to_string(n) + ")]";
  };
  struct Case {
    const char* name;
    std::string entries;
    bool gzip;
  };
  // The old GNU form holds 4 blocks in its header and 21 in each extension block, so 10,001 blocks
  // take 477 extension blocks, the last with a single entry. In the last row 5,000 and 5,001 make
  // 10,001, so the count must run across files and across map forms.
  const Case cases[] = {
      // Ten million of these came to 39 KB and took the reader 465 MiB.
      {"a million empty blocks in a version 1.0 map, a few KiB compressed",
       "add('tavik')\npax_sparse('a.bin', 0, [(0, b'')] * 1000000, '1.0')\n", true},
      {"one block past the bound in a version 1.0 map",
       "add('tavik')\npax_sparse('a.bin', " + spread(kBound + 1) + ", '1.0')\n", false},
      {"one block past the bound in a version 0.1 map",
       "add('tavik')\npax_sparse('a.bin', " + spread(kBound + 1) + ", '0.1')\n", false},
      {"one block past the bound in old GNU extension blocks",
       "add('tavik')\nsparse('a.bin', " + spread(kBound + 1) + ")\n", false},
      {"two files past the bound together",
       "add('tavik')\nsparse('a.bin', " + spread(kBound / 2) + ")\npax_sparse('b.bin', " +
           spread(kBound / 2 + 1) + ", '1.0')\n",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string archive = tar_of(temp.path, "many", c.entries, c.gzip);
    // The scan is called directly as well, because a failed install alone would not show that the
    // number of blocks was the reason.
    EXPECT_EQ(scan_sparse_maps({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()}),
              ArchiveScan::TooManySparseEntries);
    const fs::path root = temp.path / "root";
    fs::remove_all(root);
    make_install_root(root);
    const CreationWatch watch(root / "versions");
    EXPECT_FALSE(install_archive(root, archive));
    EXPECT_EQ(watch.created(), std::vector<std::string>{});
    EXPECT_EQ(fs::read_symlink(root / "current"), fs::path("versions/1.1.1"));
  }
  // Exactly the bound, in each form, goes in with every block in its place.
  std::string expected(2 * kBound, '\0');
  // Mirrors the blocks of `spread`: 'x' at each even offset up to 19,998, zeros between them.
  for (std::size_t i = 0; i < kBound; ++i) expected[2 * i] = 'x';
  for (const char* form : {"pax_sparse('a.bin', {}, '1.0')", "pax_sparse('a.bin', {}, '0.1')", "sparse('a.bin', {})"}) {
    SCOPED_TRACE(form);
    std::string entry = form;
    // The braces are a placeholder for Python arguments, filled with both the size and the block
    // list.
    entry.replace(entry.find("{}"), 2, spread(kBound));
    const std::string archive = tar_of(temp.path, "at-bound", "add('tavik')\n" + entry + "\n");
    // Paired with the rows one past the bound: a limit off by one in either direction fails one of
    // the two.
    EXPECT_EQ(scan_sparse_maps({reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()}),
              ArchiveScan::Fits);
    const fs::path root = temp.path / "at-bound";
    fs::remove_all(root);
    make_install_root(root);
    ASSERT_TRUE(install_archive(root, archive));
    EXPECT_TRUE(read_file(root / "current" / "a.bin") == expected);
  }
}

TEST(UpdateRules, TheStablePathOfTheProgramFollowsCurrentAcrossUpdates) {
  TempFolder temp;
  const fs::path root = temp.path / "install";
  // The path inside the version folder, not through the link. It is kept because its meaning
  // changes once `current` moves on.
  const fs::path running = make_install_root(root);
  // Started through the link or from its version folder, the program is named through `current`.
  EXPECT_EQ(stable_program_path(running), root / "current" / "tavik");
  // A path that is already the stable one comes back unchanged, so applying the function twice
  // does no harm.
  EXPECT_EQ(stable_program_path(root / "current" / "tavik"), root / "current" / "tavik");
  const std::string plain = make_release_archive(temp.path, "1.2.0");
  ASSERT_TRUE(install_release(root, "1.2.0", {reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()}));
  // The text is the same as before the update though the link now leads to 1.2.0, so a stored path
  // keeps starting the installed version.
  EXPECT_EQ(stable_program_path(root / "current" / "tavik"), root / "current" / "tavik");
  // A version `current` no longer points to, and a program outside any install, keep their own path.
  EXPECT_EQ(stable_program_path(running), running);
  const fs::path loose = temp.path / "loose" / "tavik";
  fs::create_directories(loose.parent_path());
  write_file(loose, "x");
  EXPECT_EQ(stable_program_path(loose), loose);
}

}  // namespace
}  // namespace tavik::updates::testing
