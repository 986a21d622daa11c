#pragma once
// A quick rewrite of one JSON text as the parsed value dumps with the members of every object in byte order of
// their keys (compact, strings escaped as the JSON library escapes them, UTF-8 kept as it is), without building
// the value. It takes on the ordinary forms only; for anything else (numbers with a fraction or exponent,
// integers out of range, "-0", repeated keys, deep nesting, invalid text) it gives up, and the caller parses the
// text in full, which also names the fault. The buffers are kept between texts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::cloud {

class SortedJsonWriter {
 public:
  // Appends the rewritten text to out and gives true; false (out unchanged) when it gives up. The input must be
  // valid UTF-8.
  bool rewrite(std::string_view text, std::string& out);

  // Of the last text rewritten, when it was an object: its string members "type" and "taskId", decoded.
  bool has_type() const { return has_type_; }
  const std::string& type() const { return type_; }
  bool has_task_id() const { return has_task_id_; }
  const std::string& task_id() const { return task_id_; }

 private:
  struct Member {
    std::size_t key_at;   // the decoded key in keys_
    std::size_t key_size;
    std::size_t out_at;   // "key":value in the output
    std::size_t out_size;
  };

  bool value(std::size_t depth);
  bool object(std::size_t depth);
  bool array(std::size_t depth);
  bool string(std::string* decoded);
  bool number();
  bool literal(std::string_view word);
  void skip_white_space();

  std::string_view in_;
  std::size_t at_ = 0;
  std::string* out_ = nullptr;
  std::string keys_;
  std::vector<Member> members_;
  std::vector<std::size_t> order_;
  std::string scratch_;
  bool has_type_ = false;
  bool has_task_id_ = false;
  std::string type_;
  std::string task_id_;
};

}  // namespace tavik::cloud
