/*
 * Pins down the JSON layer through its results and exact error texts, so a reworded message fails
 * here too. Text goes through parse, whose ParseOptions set the depth limit and the duplicate-key
 * rule, and ObjectReader then reads typed members out of the parsed document. In the other
 * direction Writer builds text, while append_quoted, append_escaped, append_escaped_utf8 and
 * plain_text_end are called directly. The replacement-character cases feed the escaped output back
 * to parse, which ties the two directions together.
 */
#include <gtest/gtest.h>

#include "tavik/json.hpp"

namespace tavik::json {
namespace {

// The default limit has to stop the descent early: with a million brackets, a parser recursing
// once per bracket would exhaust the stack before it could report anything.
TEST(JsonParse, DeepNestingIsInvalidDataNotAStackOverflow) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const auto parsed = parse(deep);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), "nesting deeper than 128 levels");

  // These objects are never closed, so the text is invalid even without a depth limit. That is why
  // just the failure is checked here, not its message.
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 200'000; ++i) s += "{\"a\":";
    return s;
  }();
  EXPECT_FALSE(parse(deep_objects).ok());

  // Scalars do not count as a level: with a limit of 2, the 1 inside two arrays passes, and a
  // third array is refused.
  ParseOptions shallow;
  shallow.max_depth = 2;
  EXPECT_TRUE(parse("[[1]]", shallow).ok());
  EXPECT_FALSE(parse("[[[1]]]", shallow).ok());
}

TEST(JsonParse, DuplicateKeysAreRefusedUnlessAllowed) {
  // The repeat sits in the inner object, so the check must cover nested objects too. The error
  // names the bare key, without the path to it.
  const auto dup = parse(R"({"a":1,"b":{"c":1,"c":2}})");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "duplicate field `c`");
  ParseOptions lenient;
  lenient.reject_duplicate_keys = false;
  const auto last = parse(R"({"c":1,"c":2})", lenient);
  ASSERT_TRUE(last.ok());
  EXPECT_EQ((*last)["c"], 2);
  // The same key in sibling objects is not a duplicate.
  EXPECT_TRUE(parse(R"([{"c":1},{"c":2}])").ok());
}

TEST(JsonParse, SyntaxErrorsCarryAReason) {
  using namespace std::string_view_literals;
  // A NUL byte is not white space: whatever follows the value, the text is not one JSON value.
  for (const std::string_view bad :
       {""sv, "{"sv, "[1,]"sv, "{\"a\" 1}"sv, "tru"sv, "1 2"sv, "\"\xff\""sv, "{\"a\":1}\0"sv, "{\"a\":1}\0garbage"sv,
        "[1]\0]"sv, "\0{}"sv, "\"a\0b\""sv}) {
    // The sv literals keep their length, so the embedded NUL reaches parse. Taken as a C string,
    // "{\"a\":1}\0" would end after seven bytes and be accepted.
    const auto parsed = parse(bad);
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_FALSE(parsed.error().empty());
  }
}

TEST(ObjectReader, ReadsTypedMembersAndNamesWhatIsWrong) {
  const auto doc = parse(R"({"name":"x","count":7,"flag":true,"nothing":null,"big":-3})");
  ASSERT_TRUE(doc.ok());
  auto r = ObjectReader::of(*doc);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r->string("name"), "x");
  EXPECT_EQ(*r->integer("count", 0, 10), 7);
  EXPECT_EQ(*r->boolean("flag"), true);
  // A null member and an absent one both read as an empty optional, which is a successful result
  // and not an error.
  EXPECT_FALSE(r->optional_string("nothing")->has_value());
  EXPECT_FALSE(r->optional_integer("absent", 0, 1)->has_value());

  EXPECT_EQ(r->string("missing").error(), "missing field `missing`");
  EXPECT_EQ(r->string("count").error(), "invalid type: integer `7`, expected a string");
  EXPECT_EQ(r->integer("count", 0, 5).error(), "invalid value: integer `7`, expected an integer from 0 to 5");
  EXPECT_EQ(r->integer("big", 0, 5).error(), "invalid value: integer `-3`, expected an integer from 0 to 5");
  EXPECT_EQ(r->boolean("name").error(), "invalid type: a string, expected a boolean");
  EXPECT_FALSE(ObjectReader::of(Json::array()).ok());
}

// Names in the allowed list need not be present: "b" is missing from the document and causes no
// error.
TEST(ObjectReader, StrictRecordsRefuseUnknownMembers) {
  const auto doc = parse(R"({"a":1,"extra":2})");
  auto r = ObjectReader::of(*doc);
  ASSERT_TRUE(r->integer("a", 0, 9).ok());
  const auto strict = r->deny_unknown({"a", "b"});
  ASSERT_FALSE(strict.ok());
  EXPECT_EQ(strict.error(), "unknown field `extra`, expected one of `a`, `b`");
  (void)r->member("extra");
  // Reading a member marks it as known to this reader, so the same call that refused "extra" now
  // passes. Any read of an optional extra member therefore has to come before deny_unknown.
  EXPECT_TRUE(r->deny_unknown({"a", "b"}).ok());
}

TEST(JsonWriter, KeepsDeclaredOrderAndEscapesOnlyWhatJsonRequires) {
  Writer w;
  w.begin_object();
  w.key("zeta").string("ä \"q\" \\ \n\x01");
  w.key("alpha").begin_array().integer(-1).unsigned_integer(2).boolean(false).null().number(0.5).end_array();
  // raw inserts its text unquoted and unescaped, so the caller must hand it a complete JSON value.
  w.key("raw").raw(R"({"x":1})");
  w.key("empty").begin_object().end_object();
  w.end_object();
  EXPECT_EQ(w.take(),
            "{\"zeta\":\"ä \\\"q\\\" \\\\ \\n\\u0001\",\"alpha\":[-1,2,false,null,0.5],\"raw\":{\"x\":1},"
            "\"empty\":{}}");
}

TEST(JsonWriter, BadUtf8BecomesReplacementCharactersSoTheOutputStaysValid) {
  // One replacement character stands for each bad byte, not for each bad sequence: the three
  // surrogate bytes give three, and the truncated two-byte tail gives two. Literals such as
  // "a\xff" "b" are split because the b would otherwise be read as a further hex digit.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},             // overlong slash
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},             // a valid 4-byte sequence stays
      {"\xE2\x82", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},             // truncated at the end
  };
  for (const auto& [input, expected] : cases) {
    std::string out;
    append_quoted(out, input);
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(parse(out).ok());
  }
}

// Text that must be well-formed UTF-8 is escaped as append_escaped does it, or refused at its first bad byte.
TEST(JsonWriter, StrictEscapingRefusesExactlyTheTextsThatNeedAReplacementCharacter) {
  const std::pair<std::string_view, bool> cases[] = {
      {"ä \"q\" \\ \n\x01\x7f \xF0\x9F\x98\x80", true},
      {"", true},
      {"a\xff" "b", false},
      {"\"quoted\"\t\xC0\xAF", false},  // overlong slash after escapes
      {"\xED\xA0\x80", false},          // surrogate
      {"long enough for a wide scan \xE2\x82", false},  // truncated at the end
  };
  for (const auto& [input, well_formed] : cases) {
    // Both outputs start with "[" to show that the functions append to what is there. After a
    // refusal the contents of strict are not compared.
    std::string strict = "[";
    EXPECT_EQ(append_escaped_utf8(strict, input), well_formed) << input;
    if (!well_formed) continue;
    std::string lenient = "[";
    append_escaped(lenient, input);
    EXPECT_EQ(strict, lenient);
  }
}

// The scan goes many bytes at a time: a byte that needs attention is found at every place within and across those
// groups, and well-formed characters never stop it.
TEST(JsonWriter, TheStringScanStopsExactlyAtTheFirstByteThatNeedsAttention) {
  const std::string_view stoppers[] = {"\"", "\\", "\x1f", std::string_view("\0", 1), "\xff", "\xC3" "a", "\xED\xA0\x80"};
  const std::string_view passers[] = {"\x7f", "\xC3\xA4", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
  // Forty start offsets move the stopper through every position of a group of up to 40 bytes, and
  // the 40 bytes behind it keep it away from the end of the text.
  for (std::size_t at = 0; at < 40; ++at) {
    for (const std::string_view stopper : stoppers) {
      std::string text(at, 'a');
      text.append(stopper);
      text.append(40, 'b');
      EXPECT_EQ(plain_text_end(text, 0), at) << "at " << at << ", stopper byte " << int(stopper[0]);
      // The result is an index into the whole text, not a distance from the start position: with
      // at = 10 the scan begins at 5 and still returns 10.
      EXPECT_EQ(plain_text_end(text, at / 2), at) << "from " << at / 2;
    }
    for (const std::string_view passer : passers) {
      std::string text(at, 'a');
      text.append(passer);
      // The tail runs from 0 to 16 bytes, so a multi-byte character is tried both as the very end
      // of the text (at = 17) and with plain bytes after it.
      text.append(at % 17, 'b');
      EXPECT_EQ(plain_text_end(text, 0), text.size()) << "at " << at << ", passer byte " << int(passer[0]);
    }
  }
}

}  // namespace
}  // namespace tavik::json
