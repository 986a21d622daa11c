/*
 * Checks how the dispatcher matches a command name to a registered body, which thread answers, and
 * how an outcome, a refusal or an exception becomes one JSON answer; then how command arguments
 * are parsed from text that comes in pieces. The dispatcher tests go through Harness, which
 * gathers panics from the runtime and the dispatcher in one list and waits for each answer. The
 * argument tests call CommandArgs::parse directly and take its result for the whole text as the
 * measure for the pieces. ChannelBody plays the channel there and spoils what it has released, so
 * that a late read changes the result.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "command_caller.hpp"
#include "lib/command_args.hpp"
#include "lib/dispatcher.hpp"

namespace tavik {
namespace {

using Answer = tavik::testing::CommandAnswer;

// Both callbacks capture this, so a Harness must stay where it was built. The member order
// matters: the dispatcher is built from the runtime, and both report into panics, which is
// therefore built first and destroyed last.
struct Harness {
  std::vector<std::string> panics;
  Runtime runtime{[this](const std::string& what) { panics.push_back(what); }};
  Dispatcher dispatcher{runtime, [this](const std::string& what) { panics.push_back(what); }};

  // Dispatches and waits for the answer; nullopt when the dispatcher did not take the call.
  std::optional<Answer> call(std::string name, std::string args, std::string label = "workspace") {
    return tavik::testing::call_command(dispatcher, std::move(name), std::move(args), std::move(label));
  }

};

TEST(Dispatcher, OnlyExactNamesAreCommandsAndNothingRunsForOthers) {
  Harness h;
  int runs = 0;
  h.dispatcher.register_body("app_info", [&](CommandContext&) -> CommandOutcome {
    ++runs;
    return std::string("{}");
  });
  // Near misses in case, trailing space and underscore, then the empty name and one that is no
  // command: matching neither trims nor folds case.
  for (const std::string name : {"App_Info", "app_info ", "appinfo", "", "dispatch"}) {
    EXPECT_FALSE(h.call(name, "{}").has_value()) << name;
  }
  EXPECT_EQ(runs, 0);
  // The set of command names is fixed apart from registration: a body for a name outside it is
  // turned away, so registering cannot add a command.
  EXPECT_FALSE(h.dispatcher.register_body("not_a_command", [](CommandContext&) -> CommandOutcome { return {"null"}; }));
}

TEST(Dispatcher, InlineAndDirectAnswerOnTheCallingThreadTasksOnAWorker) {
  Harness h;
  // The four bodies are the same, so only the command's name can decide the thread its answer
  // comes from.
  for (const auto* name : {"configure", "activate_bar", "start_local_ai", "load_workspace"}) {
    h.dispatcher.register_body(name, [](CommandContext&) -> CommandOutcome { return std::string("null"); });
  }
  const auto main_id = std::this_thread::get_id();
  EXPECT_EQ(h.call("configure", "{}")->thread, main_id);
  EXPECT_EQ(h.call("activate_bar", "{}")->thread, main_id);
  const auto task = h.call("start_local_ai", "{}");
  ASSERT_TRUE(task->ok);
  EXPECT_NE(task->thread, main_id);
  EXPECT_NE(h.call("load_workspace", "{}")->thread, main_id);
}

TEST(Dispatcher, RefusedArgumentsNameKeyAndCommandAndTheBodyDoesNotRun) {
  Harness h;
  int runs = 0;
  // An absent key and a null both pass as no text, and an unknown key such as x is ignored. With
  // {"panel":7} sourceId passes, panel is refused and the body returns before documentId is read.
  h.dispatcher.register_body("open_workspace", [&](CommandContext& c) -> CommandOutcome {
    for (const auto* key : {"sourceId", "panel", "documentId"}) {
      auto v = c.args.optional_text(key);
      // The argument error is handed on as the body's own outcome. Returning here, ahead of the
      // increment, is what keeps refused calls out of runs.
      if (!v) return unexpected(std::move(v).error());
    }
    ++runs;
    return std::string("null");
  });
  // Here the key is required, so a null counts as missing, and the text "true" is not taken for a
  // boolean.
  h.dispatcher.register_body("set_bar_expanded", [&](CommandContext& c) -> CommandOutcome {
    auto v = c.args.boolean("expanded");
    if (!v) return unexpected(std::move(v).error());
    ++runs;
    return std::string(*v ? "true" : "false");
  });
  // The accepted range ends at 4294967295; one more, or -1, is refused as an invalid value, while
  // 1.5 is refused as an invalid type.
  h.dispatcher.register_body("start_local_ai", [&](CommandContext& c) -> CommandOutcome {
    auto v = c.args.u32("maxTokens");
    if (!v) return unexpected(std::move(v).error());
    ++runs;
    return std::to_string(*v);
  });

  struct Case {
    std::string command, args;
    bool ok;
    // The whole answer as JSON text, so a refusal is a quoted string. The refusal of [true] names
    // no key, because the arguments as a whole have the wrong shape.
    std::string json;
  };
  const Case cases[] = {
      {"open_workspace", "{}", true, "null"},
      {"open_workspace", R"({"panel":null,"x":1})", true, "null"},
      {"open_workspace", R"({"panel":7})", false,
       R"("invalid args `panel` for command `open_workspace`: invalid type: integer `7`, expected a string")"},
      {"set_bar_expanded", R"({"expanded":"true"})", false,
       R"("invalid args `expanded` for command `set_bar_expanded`: invalid type: a string, expected a boolean")"},
      {"set_bar_expanded", R"({"expanded":null})", false,
       R"("invalid args `expanded` for command `set_bar_expanded`: command set_bar_expanded missing required key expanded")"},
      {"set_bar_expanded", R"({"expanded":false})", true, "false"},
      {"set_bar_expanded", "[true]", false,
       R"("invalid args for command `set_bar_expanded`: invalid type: a sequence, expected a map")"},
      {"start_local_ai", R"({"maxTokens":4294967295})", true, "4294967295"},
      {"start_local_ai", R"({"maxTokens":4294967296})", false,
       R"("invalid args `maxTokens` for command `start_local_ai`: invalid value: integer `4294967296`, expected u32")"},
      {"start_local_ai", R"({"maxTokens":-1})", false,
       R"("invalid args `maxTokens` for command `start_local_ai`: invalid value: integer `-1`, expected u32")"},
      {"start_local_ai", R"({"maxTokens":1.5})", false,
       R"("invalid args `maxTokens` for command `start_local_ai`: invalid type: floating point `1.5`, expected u32")"},
  };
  int expected_runs = 0;
  for (const auto& c : cases) {
    const auto answer = h.call(c.command, c.args);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->ok, c.ok) << c.command << " " << c.args;
    EXPECT_EQ(answer->json, c.json) << c.command << " " << c.args;
    if (c.ok) ++expected_runs;
  }
  // Four of the eleven cases are accepted, so the three bodies together must have got past their
  // argument checks four times.
  EXPECT_EQ(runs, expected_runs);
}

TEST(Dispatcher, EveryMatchedCallIsAnsweredOnceEvenWhenTheBodyPanics) {
  Harness h;
  h.dispatcher.register_body("save_workspace", [](CommandContext&) -> CommandOutcome { throw std::runtime_error("boom"); });
  h.dispatcher.register_body("ai_status", [](CommandContext&) -> CommandOutcome { throw std::logic_error("bad"); });
  for (const auto* name : {"save_workspace", "ai_status"}) {
    const auto answer = h.call(name, "{}");
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    // Both exceptions give the same general error, built from NATIVE_STATE alone; "boom" and "bad"
    // are not part of what the caller gets.
    EXPECT_EQ(answer->json, native_error_json(make_error(errors::NATIVE_STATE)));
  }
  EXPECT_EQ(h.panics.size(), 2u);
  // A command whose body is not wired in yet is answered with a clear error, not left pending.
  const auto unwired = h.call("capture_window", "{}");
  // The name is a known command although this harness gave it no body, so the call is taken and
  // answered, unlike the unknown names in the first test, which give nullopt.
  EXPECT_FALSE(unwired->ok);
  EXPECT_EQ(unwired->json, "\"command capture_window is not available in this version of Tavik\"");
}

TEST(Dispatcher, LargeTaskArgumentsAreParsedOnTheWorkerAndMovedToTheBody) {
  Harness h;
  // The body writes these two on another thread; they are read here only after call has come back
  // with the answer.
  std::thread::id parsed_on;
  std::size_t received = 0;
  h.dispatcher.register_body("save_workspace", [&](CommandContext& c) -> CommandOutcome {
    parsed_on = std::this_thread::get_id();
    auto data = c.args.text("data");
    if (!data) return unexpected(std::move(data).error());
    received = data->size();
    return std::string("null");
  });
  // 64u << 20 is 67108864 characters. The string is moved into the call below, so the test adds no
  // second copy of it.
  std::string args = "{\"data\":\"" + std::string(64u << 20, 'a') + "\"}";
  const auto answer = h.call("save_workspace", std::move(args));
  ASSERT_TRUE(answer->ok);
  EXPECT_EQ(received, 64u << 20);
  EXPECT_NE(parsed_on, std::this_thread::get_id());
}

// A body as the channel hands it over: its own copy of each piece, which it spoils once the reader lets it go
// (a later read of it reads control characters), and the whole text read again as it arrived.
class ChannelBody final : public platform::IpcBody {
 public:
  ChannelBody(const std::vector<std::string_view>& pieces, bool readable_again = true) : readable_again_(readable_again) {
    for (const auto piece : pieces) {
      text_.append(piece);
      copies_.push_back(std::make_unique<std::string>(piece));
      // The view points into the string owned through copies_, not into the caller's piece, so
      // spoiling it later leaves the test's own text whole.
      views_.push_back(*copies_.back());
      held_.push_back(true);
    }
  }
  const std::vector<std::string_view>& pieces() const override { return views_; }
  // Takes each index at most once. The bytes are overwritten in place and not freed, so a late
  // read stays within valid memory and meets a control character, which the reader refuses inside
  // a string.
  void let_go(std::size_t index) override {
    ASSERT_LT(index, views_.size());
    EXPECT_TRUE(held_[index]) << "piece " << index << " let go twice";
    held_[index] = false;
    std::fill(copies_[index]->begin(), copies_[index]->end(), '\x01');
  }
  bool read_again(std::string& text) override {
    // Counted before the check, so that an attempt that fails is seen by the tests too; text is
    // then left as it was.
    ++read_again_count;
    if (!readable_again_) return false;
    text = text_;
    return true;
  }
  // The pieces still held, by index.
  std::vector<std::size_t> held() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < held_.size(); ++i) {
      if (held_[i]) out.push_back(i);
    }
    return out;
  }
  int read_again_count = 0;

 private:
  bool readable_again_;
  std::string text_;
  // Each string has its own allocation because views_ points at its characters: a short string
  // keeps them inside the object, and growing a vector of plain strings would move them.
  std::vector<std::unique_ptr<std::string>> copies_;
  std::vector<std::string_view> views_;
  std::vector<bool> held_;
};

// The arguments read from the pieces in which they arrived must give exactly what the general reader gives for
// the whole text: the same value, or the same refusal word for word, wherever the pieces are cut; also when
// every piece the reader has passed is gone (the refusal is then worded from the text read again).
TEST(CommandArgsText, PiecesReadAsTheWholeTextWherePiecesAreCut) {
  // With the outer object, nested(127) opens 128 levels and nested(128) opens 129; the list below
  // puts the limit between the two.
  const auto nested = [](int levels) {
    return "{\"a\":" + std::string(static_cast<std::size_t>(levels), '[') + std::string(static_cast<std::size_t>(levels), ']') + "}";
  };
  // The texts holding a NUL byte are given a length, since a string made from the literal alone
  // would end at that byte.
  const std::vector<std::string> texts = {
      "{}", " \t\r\n{ \n} \n", R"({"a":"b"})", R"({"data":"x\"y\\z\/\b\f\n\r\t","n":1,"m":-1.5e3})",
      "{\"s\":\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBF\xF4\x8F\xBF\xBF\"}",
      R"({"s":"\u00e9\u20AC\ud83d\ude00\u0000\uFFFF"})", R"({"a":[1,{"b":"}]"}],"c":{"d":null},"e":true,"f":false})",
      R"({"a":"x"  ,  "b" :  [ ] })", nested(127),
      // Refused, each with the general reader's words.
      nested(128), R"({"s":"\ud83d"})", R"({"s":"\ude00"})", R"({"s":"\ud83d\u0041"})", R"({"s":"\q"})",
      R"({"s":"\u12G4"})", "{\"s\":\"\xC0\x80\"}", "{\"s\":\"\xED\xA0\x80\"}", "{\"s\":\"\xF4\x90\x80\x80\"}",
      "{\"s\":\"\xE0\x9F\xBF\"}", "{\"s\":\"\xC3\"}", "{\"s\":\"\xC3", "{\"s\":\"a\x01\"}", "{\"s\":\"a\tb\"}",
      R"({"a":1,"a":2})", R"({"a":{"b":1,"b":2}})", "{} x", R"({"a":1,})", "[1]", R"("text")", "", "{", R"({"a" 1})",
      R"({"a":})", R"({"a":1 "b":2})", R"({"a":tru})", R"({"a":01})", std::string("{ \0}", 4),
      std::string("{\"a\":\"\0\"}", 8), R"({"a":"b"}})", R"({"a":"b"]})"};
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const auto whole = CommandArgs::parse("cmd", text);
    const auto same = [&](std::vector<std::string_view> pieces) {
      const auto read = CommandArgs::parse("cmd", ArgsText(std::make_shared<const std::vector<std::string_view>>(pieces)), false);
      // An ASSERT inside the lambda leaves only the lambda, so the remaining cuts of the same text
      // are still tried.
      ASSERT_EQ(read.ok(), whole.ok());
      if (whole.ok()) {
        EXPECT_EQ(*read, *whole);
      } else {
        EXPECT_EQ(read.error().json, whole.error().json);
      }
      auto body = std::make_shared<ChannelBody>(pieces);
      const auto from_channel = CommandArgs::parse("cmd", ArgsText(std::shared_ptr<platform::IpcBody>(body)), false);
      ASSERT_EQ(from_channel.ok(), whole.ok());
      if (whole.ok()) {
        // By now the passed pieces hold only \x01, so equality also shows that the value keeps no
        // view into them.
        EXPECT_EQ(*from_channel, *whole);
        // Read to its end: only the last piece is still held.
        EXPECT_EQ(body->held(), std::vector<std::size_t>{pieces.size() - 1});
        EXPECT_EQ(body->read_again_count, 0);
      } else {
        EXPECT_EQ(from_channel.error().json, whole.error().json);
      }
    };
    same({text});
    // One piece for each byte, so every escape and every multi-byte character is split at all its
    // places.
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(std::string_view(text).substr(i, 1));
    same(bytes);
    // Both ends are included, so the first or last piece may be empty, and an empty one always
    // stands between: "{}" cut at 1 gives "{", "", "}". The empty piece has to be let go like the
    // others.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      same({std::string_view(text).substr(0, cut), std::string_view(), std::string_view(text).substr(cut)});
    }
  }
  // No text at all reads as no arguments.
  EXPECT_EQ(*CommandArgs::parse("cmd", ArgsText(), false), json::Json::object());
}

TEST(CommandArgsText, LongStringsAreDecodedWholeAndShortOnesBeforeThemKeepNoReservation) {
  std::string body = "{\"expectedHash\":\"ab\",\"data\":\"";
  std::string expected;
  while (expected.size() < (5u << 20)) {
    body += "Zelle \\\"\xC3\xA9\\u20ac\\n ";
    expected += "Zelle \"\xC3\xA9\xE2\x82\xAC\n ";
  }
  body += "\"}";
  std::vector<std::string_view> pieces;
  // A piece is 262144 bytes, one more than a multiple of 19, so each boundary falls one byte
  // further into a round; the 27 boundaries meet every position in it.
  for (std::size_t at = 0; at < body.size(); at += 256 << 10) pieces.push_back(std::string_view(body).substr(at, 256 << 10));
  auto read = CommandArgs::parse("save_workspace", ArgsText(std::make_shared<const std::vector<std::string_view>>(pieces)), false);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ((*read)["data"].get_ref<const std::string&>(), expected);
  const auto& hash = (*read)["expectedHash"].get_ref<const std::string&>();
  EXPECT_EQ(hash, "ab");
  // Space reserved for the long string must not stay with the two characters read before it.
  EXPECT_LT(hash.capacity(), 1u << 20);
}

// A large body from the channel: each piece goes as soon as the reader is past it, so that the body and the
// text decoded from it are never held whole side by side; a refusal after that reads the text again.
TEST(CommandArgsText, AChannelBodyLetsEachPieceGoOnceReadAndRereadsOnlyToWordARefusal) {
  std::string text = "\"";
  std::string expected;
  while (expected.size() < (384u << 10)) {
    text += "Zelle \\\"\xC3\xA9\\ud83d\\ude00\\n\xE2\x82\xAC ";
    expected += "Zelle \"\xC3\xA9\xF0\x9F\x98\x80\n\xE2\x82\xAC ";
  }
  text += "\"";
  // Pieces of an odd size, so that they end inside escapes and characters.
  const auto cut = [](const std::string& body) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < body.size(); at += 32771) pieces.push_back(std::string_view(body).substr(at, 32771));
    return pieces;
  };
  struct Case {
    const char* name;
    std::string body;
    bool readable_again;
    std::string refusal;  // empty: read; "whole": the general reader's words for the whole text
  };
  const std::string kWords = "invalid args for command `save_workspace`: ";
  const std::vector<Case> cases = {
      {"read", "{\"expectedHash\":\"ab\",\"data\":" + text + "}", true, ""},
      {"a repeated key after the long text", "{\"data\":" + text + ",\"data\":\"x\"}", true, "whole"},
      {"a bad literal after the long text", "{\"data\":" + text + ",\"n\":tru}", true, "whole"},
      {"a bad escape at the end of the long text", "{\"data\":" + text.substr(0, text.size() - 1) + "\\q\"}", true, "whole"},
      {"a text that cannot be read again", "{\"data\":" + text + ",\"n\":tru}", false,
       "\"" + kWords + "the arguments could not be read\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto pieces = cut(c.body);
    auto body = std::make_shared<ChannelBody>(pieces, c.readable_again);
    const auto read = CommandArgs::parse("save_workspace", ArgsText(std::shared_ptr<platform::IpcBody>(body)), false);
    if (c.refusal.empty()) {
      ASSERT_TRUE(read.ok()) << read.error().json;
      EXPECT_EQ((*read)["data"].get_ref<const std::string&>(), expected);
      EXPECT_EQ(body->held(), std::vector<std::size_t>{pieces.size() - 1});
      EXPECT_EQ(body->read_again_count, 0);
      continue;
    }
    ASSERT_FALSE(read.ok());
    const std::string refusal =
        c.refusal == "whole" ? CommandArgs::parse("save_workspace", c.body).error().json : c.refusal;
    EXPECT_EQ(read.error().json, refusal);
    // One attempt is made even where the text cannot be read again; the refusal then has fixed
    // words in place of the exact cause.
    EXPECT_EQ(body->read_again_count, 1);
    // Each fault stands at the very end of about 19 pieces, so nearly all of them must be gone
    // when it is met.
    EXPECT_LT(body->held().size(), 3u);
  }
}

}  // namespace
}  // namespace tavik
