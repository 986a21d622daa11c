// The task event stream's rules on their own: event ids, the payload, and the block rules for bytes that
// arrive cut anywhere.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cloud/task_stream.hpp"
#include "tavik/json.hpp"

namespace tavik::cloud {
namespace {

using json::Json;

// Checks how the bytes of a task event stream become the JSON payloads handed on. The cases go
// from the parts to the whole: ids and payload text first, then the rewriter that sorts keys, then
// complete streams. The stream cases share events_of, which adds a piece to a TaskStreamParser and
// drains next() before it adds the following piece, so results come in stream order and a failure
// shows up as its code in the last place. Payloads are compared as text, so spacing and key order
// count.
constexpr std::string_view kServerId = "6a1f0c3e-2b4d-4e8f-9a0b-1c2d3e4f5a6b";

TEST(TaskEventIds, SplitAtTheFirstColonIntoAServerIdAndASequence) {
  const std::string id(kServerId);
  struct Row {
    std::string text;
    std::string code;  // empty: valid
    // Stays 0 in the failing rows, where it is not compared.
    std::uint64_t sequence = 0;
  };
  // The code tells which step refused the text: TASK_CURSOR_INVALID for a missing colon or more
  // than 80 bytes, TASK_SERVER_ID_INVALID for the part before the colon, TASK_SEQUENCE_INVALID for
  // the part after it. The server id has 36 characters and the colon is one more, so 80 - 37 = 43
  // digits make exactly 80 bytes. Braces, capitals and missing hyphens are accepted in the id, and
  // one leading plus in the sequence.
  const std::vector<Row> rows = {
      {id + ":0", "", 0},
      {id + ":+7", "", 7},
      {id + ":18446744073709551615", "", UINT64_MAX},
      {"{" + id + "}:3", "", 3},
      {"6A1F0C3E2B4D4E8F9A0B1C2D3E4F5A6B:12", "", 12},
      {id + ":18446744073709551616", "TASK_SEQUENCE_INVALID"},
      {id + ":-1", "TASK_SEQUENCE_INVALID"},
      {id + ":", "TASK_SEQUENCE_INVALID"},
      {id + ":+", "TASK_SEQUENCE_INVALID"},
      {id + ": 7", "TASK_SEQUENCE_INVALID"},
      {id + ":7:8", "TASK_SEQUENCE_INVALID"},
      {id + ":0x10", "TASK_SEQUENCE_INVALID"},
      {"task:1", "TASK_SERVER_ID_INVALID"},
      {":1", "TASK_SERVER_ID_INVALID"},
      {id, "TASK_CURSOR_INVALID"},
      {"urn:uuid:" + id + ":1", "TASK_SERVER_ID_INVALID"},  // split at the first colon
      {id + ":" + std::string(80 - 37, '1'), "TASK_SEQUENCE_INVALID"},  // 80 bytes: read, then too large
      {id + ":" + std::string(81 - 37, '1'), "TASK_CURSOR_INVALID"},
  };
  for (const auto& row : rows) {
    const auto parsed = parse_task_event_id(row.text);
    if (row.code.empty()) {
      // An ASSERT, because the next line reads the parsed value, which is there only on success.
      ASSERT_TRUE(parsed.ok()) << row.text;
      EXPECT_EQ(parsed->sequence, row.sequence) << row.text;
    } else {
      ASSERT_FALSE(parsed.ok()) << row.text;
      EXPECT_EQ(parsed.error().code, row.code) << row.text;
    }
  }
}

TEST(TaskEventPayload, KeysOfThePayloadAndOfTheEventComeInByteOrder) {
  // The capital B sorts before b because 0x42 is less than 0x62, and the object inside the array
  // is sorted as well. The id keeps its text with the plus, while sequence carries the number 7.
  const Json event = Json::parse(R"({"type":"text","text":"Ä","b":[{"z":1,"a":2}],"B":null})");
  EXPECT_EQ(task_event_payload("r-1", event, std::string(kServerId) + ":+7"),
            R"({"event":{"B":null,"b":[{"a":2,"z":1}],"text":"Ä","type":"text"},"eventId":")" +
                std::string(kServerId) + R"(:+7","requestId":"r-1","sequence":7})");
  // Without an id, eventId and sequence are written as null and not left out, so the payload keeps
  // its four keys.
  EXPECT_EQ(task_event_payload("r-1", Json::parse(R"({"type":"done"})"), std::nullopt),
            R"({"event":{"type":"done"},"eventId":null,"requestId":"r-1","sequence":null})");
}

// The quick rewrite of events gives exactly what the full parse and dump give, or leaves the text to them.
TEST(TaskEventPayload, TheQuickRewriteMatchesTheFullParseOrGivesUp) {
  struct Row {
    std::string text;
    // False does not mean broken JSON: 1.5 and repeated keys are also left to the full parse.
    bool taken;
  };
  // 64 nested arrays are still taken; the row that wraps this in one more pair has 65 levels and
  // must be given up.
  const std::string deep = std::string(64, '[') + std::string(64, ']');
  const std::vector<Row> rows = {
      {R"({"type":"text","text":"a"})", true},
      {R"( { "z" : [ 1 , {"b":true,"a":null} ] , "a":{}, "A":[] , "é":"x", "e":"y" } )", true},
      {R"({"s":"\"\\\/\b\f\n\r\t\u0001\u001f\u007f\u00e4\ud83d\ude00 Grüße"})", true},
      {R"({"k\u0041":1,"kB":2,"k\u00e4":3,"kz":4})", true},
      {R"([0,-1,18446744073709551615,-9223372036854775808,"x"])", true},
      {"{\"a\":\"\xC3\xA4\xF0\x9F\x98\x80\x7F\"}", true},
      {deep, true},
      {R"([18446744073709551616])", false},
      {R"([-9223372036854775809])", false},
      {R"([1.5])", false},
      {R"([1e3])", false},
      {R"([-0])", false},
      {R"([01])", false},
      {R"({"a":1,"a":2})", false},
      {R"({"b":1,"a":2,"b":3})", false},
      {"[" + deep + "]", false},
      {R"({"s":"\ud83d"})", false},
      {R"({"s":"\ude00"})", false},
      {R"({"s":"\x"})", false},
      {"{\"s\":\"a\tb\"}", false},
      {R"({"a":1,})", false},
      {R"({"a":1} x)", false},
      {R"(nul)", false},
      {"", false},
  };
  // One writer serves all rows, so a text given up halfway must not leave anything behind that
  // spoils the next row.
  SortedJsonWriter writer;
  for (const auto& row : rows) {
    // The starting text shows that rewrite appends to out, and that a refused text leaves out as
    // it was even when the problem comes late, like the x after a closed object.
    std::string out = "kept";
    const bool taken = writer.rewrite(row.text, out);
    EXPECT_EQ(taken, row.taken) << row.text;
    if (!taken) {
      EXPECT_EQ(out, "kept") << row.text;
      continue;
    }
    json::ParseOptions options;
    options.reject_duplicate_keys = false;
    const auto parsed = json::parse(row.text, options);
    ASSERT_TRUE(parsed.ok()) << row.text;
    EXPECT_EQ(out, "kept" + parsed->dump(-1, ' ', false, Json::error_handler_t::replace)) << row.text;
  }
  // The event's own "type" and "taskId" texts are read at the top only.
  std::string out;
  ASSERT_TRUE(writer.rewrite(R"({"x":{"type":"text"},"taskId":"t\u002D1","type":"st\u0061rt"})", out));
  EXPECT_TRUE(writer.has_type() && writer.has_task_id());
  EXPECT_EQ(writer.type(), "start");
  EXPECT_EQ(writer.task_id(), "t-1");
  // A new rewrite forgets what the last one found. The number 7 is not a text and there is no type
  // at the top, so neither flag may stay set.
  ASSERT_TRUE(writer.rewrite(R"({"x":{"type":"text"},"taskId":7})", out));
  EXPECT_FALSE(writer.has_type() || writer.has_task_id());
}

// Every event of a stream fed in the given pieces, or the first failure's code as the last entry.
std::vector<std::string> events_of(const std::vector<std::string>& pieces) {
  std::vector<std::string> out;
  TaskStreamParser parser;
  for (const auto& piece : pieces) {
    // The failure code goes behind the events already collected, and nothing more is fed after it.
    if (auto added = parser.add(piece); !added) {
      out.push_back(std::string(added.error().code));
      return out;
    }
    // A piece may complete several blocks or none, so next() is called until it gives an empty
    // value. Feeding on without draining would let finished blocks count towards the limit on
    // waiting bytes.
    while (true) {
      auto next = parser.next();
      if (!next) {
        out.push_back(std::string(next.error().code));
        return out;
      }
      // Two layers: next is the result and *next the optional inside it. An empty optional is no
      // failure, it means that more bytes are needed.
      if (!next->has_value()) break;
      out.push_back(task_event_payload_json("r", (*next)->event, (*next)->event_id));
      // After an ending event, such as done or error, neither the rest of this piece nor the later
      // pieces are looked at.
      if ((*next)->ends) return out;
    }
  }
  return out;
}

TEST(TaskStreamBlocks, BlocksCutAnywhereGiveTheSameEvents) {
  const std::string id = std::string(kServerId);
  // Mixes the line forms: CR LF, bare LF and both in one block end, a comment, an object split
  // over two data lines, spaces or a tab after the colon, and a space behind an id. The extra
  // empty line after citation adds no event, and the text after done is not reached, which leaves
  // five.
  const std::string stream = ": comment\r\nevent: start\r\nretry: 10\r\nid: " + id + ":1\r\ndata: {\"type\":\"start\",\r\ndata:  \"taskId\":\"" + id +
                             "\"}\r\n\r\nid:  " + id + ":+2 \ndata:\t{\"type\":\"text\",\"text\":\"Grüße\"}\n\n"
                             "data: {\"type\":\"progress\"}\r\n\ndata: {\"type\":\"citation\"}\n\r\n\r\n"
                             "data: {\"type\":\"done\"}\n\ndata: {\"type\":\"text\",\"text\":\"after\"}\n\n";
  const auto whole = events_of({stream});
  ASSERT_EQ(whole.size(), 5u);
  EXPECT_EQ(whole[0], R"({"event":{"taskId":")" + id + R"(","type":"start"},"eventId":")" + id +
                          R"(:1","requestId":"r","sequence":1})");
  EXPECT_EQ(whole[1], R"({"event":{"text":"Grüße","type":"text"},"eventId":")" + id +
                          R"(:+2","requestId":"r","sequence":2})");
  EXPECT_EQ(whole[4], R"({"event":{"type":"done"},"eventId":null,"requestId":"r","sequence":null})");
  // The bounds include 0 and the full size, where one piece is empty. Cuts in between fall inside
  // CR LF pairs and inside the two-byte letters of Grüße, so neither line ends nor UTF-8 can be
  // judged piece by piece.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    EXPECT_EQ(events_of({stream.substr(0, cut), stream.substr(cut)}), whole) << "cut at " << cut;
  }
  // The finest cut, one byte per piece: a CR LF CR LF arrives in four pieces.
  std::vector<std::string> bytes;
  for (const char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(events_of(bytes), whole);
}

TEST(TaskStreamBlocks, EachBlockIsJudgedByItsDataTypeAndFirstIdLine) {
  const std::string id = std::string(kServerId);
  struct Row {
    std::string name;
    std::string stream;
    std::vector<std::string> expected;  // payloads' events (or a failure code)
  };
  // event_id and seq are inserted as raw JSON, so a text must bring its own quotes and the default
  // stands as a bare null.
  const auto event = [](const std::string& e, const std::string& event_id = "null", const std::string& seq = "null") {
    return R"({"event":)" + e + R"(,"eventId":)" + event_id + R"(,"requestId":"r","sequence":)" + seq + "}";
  };
  // An empty list means that nothing came out and nothing failed. STREAM_FORMAT stands for data
  // that cannot be read as JSON, STREAM_EVENT for JSON that is no object or has no usable type,
  // STREAM_TEXT_INVALID for bytes that are not UTF-8. In the row with two id lines the valid
  // second one is not used, so eventId stays null.
  const std::vector<Row> rows = {
      {"one data line ended by CR LF CR LF", "data: {\"type\":\"text\",\"text\":\"a\"}\r\n\r\n",
       {event(R"({"text":"a","type":"text"})")}},
      {"data lines are joined with LF", "data: {\"type\":\ndata: \"result\",\"v\":\"x\"}\n\n",
       {event(R"({"type":"result","v":"x"})")}},
      {"id and event lines alone emit nothing", "id: " + id + ":1\nevent: text\n\ndata: {\"type\":\"done\"}\n\n",
       {event(R"({"type":"done"})")}},
      {"empty data values emit nothing", "data:\ndata:   \n\ndata: {\"type\":\"done\"}\n\n",
       {event(R"({"type":"done"})")}},
      {"the first id line decides even when invalid", "id: nope\nid: " + id + ":2\ndata: {\"type\":\"text\"}\n\n",
       {event(R"({"type":"text"})")}},
      {"a leading plus in the sequence", "id: " + id + ":+7\ndata: {\"type\":\"text\"}\n\n",
       {event(R"({"type":"text"})", "\"" + id + ":+7\"", "7")}},
      {"data in capitals is not data", "Data: {\"type\":\"text\"}\n\n", {}},
      {"an unfinished block waits", "data: {\"type\":\"text\"}\n", {}},
      {"a start event whose task id is no UUID is passed on", "data: {\"type\":\"start\",\"taskId\":\"t-1\"}\n\n",
       {event(R"({"taskId":"t-1","type":"start"})")}},
      {"a fraction is written as the full parse writes it", "data: {\"type\":\"progress\",\"share\":0.50}\n\n",
       {event(R"({"share":0.5,"type":"progress"})")}},
      {"of repeated keys the last counts", "data: {\"type\":\"text\",\"type\":\"done\"}\n\n",
       {event(R"({"type":"done"})")}},
      {"no type", "data: {\"text\":\"a\"}\n\n", {"STREAM_EVENT"}},
      {"type in other case", "data: {\"type\":\"Text\"}\n\n", {"STREAM_EVENT"}},
      {"type not a text", "data: {\"type\":1}\n\n", {"STREAM_EVENT"}},
      {"not an object", "data: [\"text\"]\n\n", {"STREAM_EVENT"}},
      {"not JSON", "data: {\"type\":\"text\"\n\n", {"STREAM_FORMAT"}},
      {"nested too deep", "data: " + std::string(200, '[') + std::string(200, ']') + "\n\n", {"STREAM_FORMAT"}},
      {"not UTF-8", "data: {\"type\":\"text\",\"text\":\"\xC3\x28\"}\n\n", {"STREAM_TEXT_INVALID"}},
      {"an error event ends the stream",
       "data: {\"type\":\"error\",\"code\":\"X\"}\n\ndata: {\"type\":\"text\"}\n\n",
       {event(R"({"code":"X","type":"error"})")}},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(events_of({row.stream}), row.expected) << row.name;
  }
}

TEST(TaskStreamBlocks, PendingAndTotalBytesAreBounded) {
  // 262,144 unprocessed bytes wait; one more is too many.
  const std::string pending = "data: " + std::string(262'144 - 6, 'a');
  // The field name with colon and space takes 6 bytes, so this is exactly 262,144 bytes without a
  // line end, and no block can be taken from it yet. The LF fed next is byte 262,145 and is
  // refused although it would finish the line.
  EXPECT_EQ(events_of({pending}), std::vector<std::string>{});
  EXPECT_EQ(events_of({pending, "\n"}), std::vector<std::string>{"STREAM_SIZE"});
  // The whole stream: 4,194,304 bytes pass, one more fails even when each block is small.
  const std::string block = "data: {\"type\":\"progress\",\"pad\":\"" + std::string(4'096 - 36, 'p') + "\"}\n\n";
  // The text around the padding is 36 bytes long. If the pattern changes, the 36 must change with
  // it.
  ASSERT_EQ(block.size(), 4'096u);
  std::vector<std::string> pieces;
  std::size_t total = 0;
  // 4,194,304 / 4,096 = 1,024 with nothing left over, so the loop reaches the limit exactly and
  // the filling piece after it is empty.
  while (total + block.size() <= 4'194'304) {
    pieces.push_back(block);
    total += block.size();
  }
  // Line feeds would fill up to the limit without adding an event, should the block size no longer
  // divide it.
  pieces.push_back(std::string(4'194'304 - total, '\n'));
  EXPECT_EQ(events_of(pieces).size(), total / block.size());
  pieces.push_back("\n");
  // The 1,024 events come first and the failure code follows them, hence the look at the last
  // entry.
  EXPECT_EQ(events_of(pieces).back(), "STREAM_SIZE");
}

}  // namespace
}  // namespace tavik::cloud
