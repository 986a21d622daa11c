#include "lib/command_args.hpp"

#include <fmt/format.h>

namespace tavik {

Expected<json::Json, Rejection> CommandArgs::parse(std::string_view command, const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) {
    return unexpected(reject_text(fmt::format("invalid args for command `{}`: {}", command, parsed.error())));
  }
  if (!parsed->is_object()) {
    return unexpected(reject_text(
        fmt::format("invalid args for command `{}`: invalid type: {}, expected a map", command,
                    json::describe(*parsed))));
  }
  return std::move(parsed).value();
}

Rejection CommandArgs::error(std::string_view key, std::string_view reason) const {
  return reject_text(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

json::Json* CommandArgs::find(std::string_view key) {
  const auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

namespace {
std::string missing(std::string_view command, std::string_view key) {
  return fmt::format("command {} missing required key {}", command, key);
}
}  // namespace

Expected<std::string, Rejection> CommandArgs::text(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  if (!v->is_string()) return unexpected(error(key, fmt::format("invalid type: {}, expected a string", json::describe(*v))));
  return std::move(v->get_ref<std::string&>());
}

Expected<std::optional<std::string>, Rejection> CommandArgs::optional_text(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return unexpected(error(key, fmt::format("invalid type: {}, expected a string", json::describe(*v))));
  return std::optional<std::string>{std::move(v->get_ref<std::string&>())};
}

Expected<bool, Rejection> CommandArgs::boolean(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  if (!v->is_boolean()) return unexpected(error(key, fmt::format("invalid type: {}, expected a boolean", json::describe(*v))));
  return v->get<bool>();
}

Expected<std::uint32_t, Rejection> CommandArgs::u32(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= UINT32_MAX) return static_cast<std::uint32_t>(v->get<std::uint64_t>());
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(v->get<std::int64_t>());
  }
  if (v->is_number_integer() || v->is_number_unsigned()) {
    return unexpected(error(key, fmt::format("invalid value: {}, expected u32", json::describe(*v))));
  }
  return unexpected(error(key, fmt::format("invalid type: {}, expected u32", json::describe(*v))));
}

Expected<std::vector<std::string>, Rejection> CommandArgs::text_list(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  if (!v->is_array()) return unexpected(error(key, fmt::format("invalid type: {}, expected a sequence", json::describe(*v))));
  std::vector<std::string> texts;
  texts.reserve(v->size());
  for (json::Json& element : *v) {
    if (!element.is_string()) {
      return unexpected(error(key, fmt::format("invalid type: {}, expected a string", json::describe(element))));
    }
    texts.push_back(std::move(element.get_ref<std::string&>()));
  }
  return texts;
}

Expected<json::Json*, Rejection> CommandArgs::value(std::string_view key) {
  json::Json* v = find(key);
  if (v == nullptr || v->is_null()) return unexpected(error(key, missing(command_, key)));
  return v;
}

json::Json* CommandArgs::optional_value(std::string_view key) {
  json::Json* v = find(key);
  return v == nullptr || v->is_null() ? nullptr : v;
}

}  // namespace tavik
