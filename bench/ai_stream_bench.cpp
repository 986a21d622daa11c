// Stream parsing of model answers.
//
// 1. Throughput: a 16 MiB body of typical small events in each of the three stream formats, fed in 16 KiB
//    pieces through the event splitter and the parser, next to memchr counting the line feeds of the same
//    bytes in the same run.
// 2. Delivery: one event of almost 1 MiB fed one byte at a time, next to the same event fed whole.
//    Target: at most 2x.
//
// Alternating rounds, best of N.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.hpp"
#include "local_ai/stream_parser.hpp"

namespace {

using namespace tavik::local_ai;

using tavik::bench::seconds;

constexpr std::size_t kStreamSize = (16u << 20) - 4096;  // a whole stream stays under the response limit
constexpr std::size_t kPiece = 16u << 10;

std::string repeat_to_size(const std::vector<std::string>& events) {
  std::string body;
  body.reserve(kStreamSize + 1024);
  for (std::size_t i = 0; body.size() + events[i % events.size()].size() <= kStreamSize; ++i) {
    body += events[i % events.size()];
  }
  return body;
}

std::string chat_stream() {
  std::vector<std::string> events;
  for (const char* word : {"Die ", "Photosynthese ", "wandelt ", "Licht ", "in ", "chemische ", "Energie. "}) {
    events.push_back(std::string("data: {\"id\":\"chatcmpl-9x\",\"object\":\"chat.completion.chunk\",\"created\":"
                                 "1700000000,\"model\":\"gpt-5-mini\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"") +
                     word + "\"},\"finish_reason\":null}]}\n\n");
  }
  return repeat_to_size(events);
}

std::string messages_stream() {
  std::vector<std::string> events;
  for (const char* word : {"Die ", "Photosynthese ", "wandelt ", "Licht ", "in ", "chemische ", "Energie. "}) {
    events.push_back(std::string("event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,"
                                 "\"delta\":{\"type\":\"text_delta\",\"text\":\"") +
                     word + "\"}}\n\n");
  }
  std::string body =
      "event: content_block_start\ndata: {\"type\":\"content_block_start\",\"index\":0,\"content_block\":"
      "{\"type\":\"text\",\"text\":\"\"}}\n\n";
  return body + repeat_to_size(events);
}

std::string ndjson_stream() {
  std::vector<std::string> events;
  for (const char* word : {"Die ", "Photosynthese ", "wandelt ", "Licht ", "in ", "chemische ", "Energie. "}) {
    events.push_back(std::string("{\"model\":\"qwen3\",\"created_at\":\"2025-01-01T10:00:00.000000Z\",\"message\":"
                                 "{\"role\":\"assistant\",\"content\":\"") +
                     word + "\"},\"done\":false}\n");
  }
  return repeat_to_size(events);
}

// Feeds the body in pieces of the given size; returns the visible text length (or 0 on failure).
std::size_t parse_stream(const AiProvider& row, const std::string& body, std::size_t piece) {
  AiStreamState state(row);
  std::string text;
  std::size_t visible = 0;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (!feed_ai_stream(state, std::string_view(body).substr(at, piece), text)) return 0;
    visible += text.size();
    text.clear();
  }
  auto rest = finish_ai_stream(state);
  return rest ? visible + rest->size() : 0;
}

std::size_t count_line_feeds(const std::string& body) {
  std::size_t count = 0;
  const char* at = body.data();
  const char* end = at + body.size();
  while (const void* hit = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
    ++count;
    at = static_cast<const char*>(hit) + 1;
  }
  return count;
}

volatile std::size_t g_sink = 0;

}  // namespace

int main() {
  constexpr int kRounds = 7;
  struct Format {
    const char* name;
    const AiProvider* row;
    std::string body;
  };
  const Format formats[] = {
      {"chat completions", *find_ai_provider("openai"), chat_stream()},
      {"messages", *find_ai_provider("anthropic"), messages_stream()},
      {"ndjson chat", *find_ai_provider("ollama"), ndjson_stream()},
  };
  for (const Format& format : formats) {
    double ours = 1e9, peer = 1e9;
    for (int round = 0; round < kRounds; ++round) {
      std::size_t visible = 0;
      ours = std::min(ours, seconds([&] { visible = parse_stream(*format.row, format.body, kPiece); }));
      if (visible == 0) {
        std::fprintf(stderr, "%s: parsing failed\n", format.name);
        return 1;
      }
      peer = std::min(peer, seconds([&] { g_sink = g_sink + count_line_feeds(format.body); }));
    }
    const double mb = static_cast<double>(format.body.size()) / 1e6;  // about 16 MiB
    std::printf("%-17s parse %8.1f MB/s   memchr %9.1f MB/s   ratio %.4f\n", format.name, mb / ours, mb / peer,
                peer / ours);
  }

  // One large event: the content fills the event to just under the event limit.
  const std::string prefix = "data: {\"choices\":[{\"index\":0,\"delta\":{\"content\":\"";
  const std::string suffix = "\"}}]}\n\n";
  std::string event = prefix;
  const std::string sentence = "Ein langer Absatz ohne Ende. ";
  while (event.size() + sentence.size() + suffix.size() < AI_EVENT_LIMIT - 16) event += sentence;
  event += suffix;
  const AiProvider& row = **find_ai_provider("openai");
  double whole = 1e9, bytewise = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    std::size_t a = 0, b = 0;
    whole = std::min(whole, seconds([&] { a = parse_stream(row, event, event.size()); }));
    bytewise = std::min(bytewise, seconds([&] { b = parse_stream(row, event, 1); }));
    if (a == 0 || a != b) {
      std::fprintf(stderr, "large event: results differ\n");
      return 1;
    }
  }
  std::printf("event of %zu bytes   whole %.2f ms   one byte at a time %.2f ms   ratio %.2f (target <= 2.00)\n",
              event.size(), whole * 1e3, bytewise * 1e3, bytewise / whole);
  return 0;
}
