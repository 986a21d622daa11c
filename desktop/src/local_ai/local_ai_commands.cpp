/*
 * Answers the assistant's commands: starting and cancelling a run, storing a key, reporting status
 * and testing a provider. A handler decodes its arguments, checks them, and returns JSON text or a
 * rejection. Starting a run answers at once, and the result arrives later as events from a
 * background task. Start and cancel meet in the registry of running requests, where an id leads to
 * the cancel flag that the run shares. Key changes go through the store and are then announced to
 * all windows, and the provider test makes its requests directly, without registering anything.
 */
#include "local_ai/local_ai_commands.hpp"

#include <algorithm>

#include "local_ai/ai_errors.hpp"
#include "tavik/uuid.hpp"

namespace tavik::local_ai {
namespace {

// The smallest chat request: rows without a models list check a key with it.
constexpr std::string_view kKeyCheckChat =
    R"({"max_tokens":16,"messages":[{"content":"ping","role":"user"}],"model":"","stream":false,"thinking":{"type":"disabled"}})";

// Turns an error into the failure side of a command's outcome. Decoding errors do not pass through
// here; the handlers return them as decode_args made them.
CommandOutcome reject(const NativeError& error) { return unexpected(reject_native(error)); }
CommandOutcome reject(const ErrorKind& kind) { return reject(make_error(kind)); }

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The length test admits just the form with hyphens, 32 digits and 4 hyphens making 36 characters.
// The same id written without hyphens fails here, whatever parse_uuid would accept.
bool is_hyphenated_uuid(std::string_view text) { return text.size() == 36 && parse_uuid(text).has_value(); }

// Setting the name on the parsed template, not by pasting text together, leaves quotes and
// backslashes in it to the JSON writer.
std::string key_check_chat_body(std::string_view model) {
  Json body = Json::parse(kKeyCheckChat);
  body["model"] = std::string(model);
  return compact_json(body);
}

// Sends one authenticated GET and returns the parsed JSON, whatever its shape. It serves the key
// check as well as the models list, so looking into the answer is left to build_model_list.
Result<Json> fetch_model_list(const net::HttpClient& client, const AiProvider& row, const SecretString* key,
                              std::string_view address) {
  net::HttpRequest request;
  request.method = net::HttpMethod::Get;
  request.url = std::string(address);
  if (auto auth = apply_ai_auth_headers(request, row.auth, key); !auth) return unexpected(auth.error());
  request.headers.emplace_back("Accept", "application/json");
  auto sent = client.send(request, nullptr);
  // The header values include the key. They are wiped before the result is looked at, so the
  // failure path below leaves with them cleared too.
  for (auto& header : request.headers) secure_zero(header.second.data(), header.second.size());
  if (!sent) return unexpected(map_ai_transport_error(row, sent.error()));
  net::HttpResponse& response = **sent;
  if (response.status() != 200) {
    // When the error body cannot be read, the empty text stands in for it and the status alone
    // decides the error.
    auto body = read_ai_error_body(response, nullptr);
    return unexpected(map_ai_http_status(response.status(), body ? *body : std::string()));
  }
  auto body = response.read_body(kModelListLimit, nullptr);
  if (!body) return fail(errors::AI_INTERRUPTED);
  // The second value reports that the body passed kModelListLimit. A cut list is refused here and
  // never reaches the parser.
  if (body->second) return fail(errors::AI_RESPONSE_TOO_LARGE);
  json::ParseOptions options;
  // A provider's answer that repeats a key within an object is still accepted.
  options.reject_duplicate_keys = false;
  auto parsed = json::parse(body->first, options);
  if (!parsed) return fail(errors::AI_INVALID_RESPONSE);
  return std::move(*parsed);
}

// The body of a key command; the key copy is cleared when it goes out of scope.
Result<std::string> store_ai_key(AiServices& services, std::optional<std::string_view> provider,
                                 const std::optional<std::string>& pasted) {
  auto row = find_ai_provider(provider);
  if (!row) return unexpected(std::move(row).error());
  auto entry = open_ai_key_entry(services.open_entry, (*row)->key_account);
  if (!entry) return unexpected(std::move(entry).error());
  // A row without a key account ends here, before the pasted text is copied or the store is
  // changed.
  if (!entry->has_value()) return fail(errors::AI_KEY_NOT_NEEDED);
  const SecretString key = normalize_ai_key(pasted ? std::string_view(*pasted) : std::string_view());
  const std::string_view text(key.data(), key.size());
  // Nothing left after trimming means removal: an absent key, blanks alone and a pair of quotes
  // around nothing all delete the entry. An entry that did not exist counts as success, so
  // removing a key twice is no error.
  if (text.empty()) {
    if ((*entry)->delete_password() == platform::CredentialStatus::Unavailable) {
      return fail(tavik::errors::KEYCHAIN_UNAVAILABLE);
    }
  } else {
    if (text.size() < kMinAiKeyBytes || text.size() > kMaxAiKeyBytes || has_invalid_key_char(text)) {
      return fail(errors::AI_KEY_INVALID);
    }
    if (!(*entry)->set_password(text)) return fail(tavik::errors::KEYCHAIN_UNAVAILABLE);
  }
  // Built from the store after the change, so the record shows what a later read finds and not
  // what was pasted.
  return build_ai_status(services.open_entry);
}

}  // namespace

// The three arguments are kept as references and must outlive the services; the opener and the
// time-outs are held by value.
std::shared_ptr<AiServices> system_ai_services(NativeState& state, EventEmitter& events, Runtime& runtime) {
  return std::make_shared<AiServices>(AiServices{state, events, runtime,
                                                 [](std::string_view account) { return secret_store_entry(account); },
                                                 AiHttpTimeouts{}});
}

bool is_valid_model_name(const AiProvider& row, std::string_view model) {
  // For a row with a fixed list an exact match decides, and the length and character rules below
  // do not apply.
  if (!row.fixed_models.empty()) {
    return std::find(row.fixed_models.begin(), row.fixed_models.end(), model) != row.fixed_models.end();
  }
  // The empty test has to come before front(), which is undefined on an empty view. With these
  // rules "llama3:8b" passes, while "-x" fails on its first character and "a b" on the blank.
  if (model.empty() || model.size() > kMaxModelNameBytes || !is_ascii_alnum(model.front())) return false;
  constexpr std::string_view kMarks = "._:/+-@";
  return std::all_of(model.begin() + 1, model.end(),
                     [&](char c) { return is_ascii_alnum(c) || kMarks.find(c) != std::string_view::npos; });
}

AgentMessage new_agent_message(std::string role, std::string content) {
  AgentMessage message;
  message.role = std::move(role);
  message.content = std::move(content);
  return message;
}

// Reads the "models" list for NDJSON rows and the "data" list for the others. An answer of another
// shape gives an empty list and not an error, and unusable entries are passed over one by one. The
// order of the answer is kept.
std::vector<std::string> build_model_list(const AiProvider& row, const Json& answer) {
  std::vector<std::string> names;
  const bool ndjson = row.wire == AiWireFormat::ndjson_chat;
  if (!answer.is_object()) return names;
  const auto list = answer.find(ndjson ? "models" : "data");
  if (list == answer.end() || !list->is_array()) return names;
  for (const Json& entry : *list) {
    if (!entry.is_object()) continue;
    const Json* name = nullptr;
    if (ndjson) {
      auto it = entry.find("name");
      // The key "model" is consulted when "name" is absent. A "name" that is present but not a
      // string gets no second try, and the entry is skipped.
      if (it == entry.end()) it = entry.find("model");
      if (it != entry.end()) name = &*it;
    } else if (const auto it = entry.find("id"); it != entry.end()) {
      name = &*it;
    }
    if (name == nullptr || !name->is_string()) continue;
    std::string_view text = name->get_ref<const std::string&>();
    // Stripped before the checks and the search for duplicates, so "models/abc" and "abc" end up
    // as one name. The view still points into the answer; the text is copied when it is added.
    if (text.starts_with("models/")) text.remove_prefix(7);
    if (!is_valid_model_name(row, text)) continue;
    if (std::find(names.begin(), names.end(), text) != names.end()) continue;
    names.emplace_back(text);
    // The cap counts accepted names, not entries looked at, and it also bounds the linear search
    // for duplicates above.
    if (names.size() == kMaxListedModels) break;
  }
  return names;
}

namespace {

// The lists messages and tools are read by their own readers in their place among the arguments, so that the
// first refused argument in the command's order is the one reported.
struct StartLocalAiArgs {
  std::string request_id;
  std::optional<std::string> system;
  std::optional<std::string> input;
  OptionalReadArg<std::vector<AgentMessage>, &read_agent_messages> messages;
  OptionalReadArg<std::vector<ToolSpec>, &read_tool_specs> tools;
  std::optional<std::string> provider;
  std::string model;
  std::string effort;
  // The default lies below kMinMaxTokens, so a value left at 0 is refused by the range check.
  std::uint32_t max_tokens = 0;
  std::optional<std::string> tool_choice;
  static constexpr auto fields() {
    using A = StartLocalAiArgs;
    return std::tuple{Arg{"requestId", &A::request_id}, Arg{"system", &A::system},
                      Arg{"input", &A::input},          Arg{"messages", &A::messages},
                      Arg{"tools", &A::tools},          Arg{"provider", &A::provider},
                      Arg{"model", &A::model},          Arg{"effort", &A::effort},
                      Arg{"maxTokens", &A::max_tokens}, Arg{"toolChoice", &A::tool_choice}};
  }
};

}  // namespace

// Runs the checks in a fixed order, so the first failing one decides the error. Registration comes
// after them, which means a refused request leaves no entry behind. Once the entry exists, the one
// step that can still fail is starting the task, and that path removes the entry again.
CommandOutcome start_local_ai(CommandContext& context, AiServices& services) {
  auto args = decode_args<StartLocalAiArgs>(context.args);
  if (!args) return unexpected(std::move(args).error());
  // A reference into args. The moves further down take other fields and leave this one intact,
  // because it is still needed for the registration and for the release.
  const std::string& request_id = args->request_id;
  std::vector<ToolSpec> tools = std::move(args->tools.value).value_or(std::vector<ToolSpec>{});

  // 1 to 6: provider, request id, model, effort, output limit, tool choice.
  auto row = find_ai_provider(args->provider);
  if (!row) return reject(row.error());
  if (!is_hyphenated_uuid(request_id)) return reject(errors::AI_REQUEST_INVALID);
  if (!is_valid_model_name(**row, args->model)) return reject(errors::AI_REQUEST_INVALID);
  if (args->effort != "low" && args->effort != "high" && args->effort != "max") {
    return reject(errors::AI_REQUEST_INVALID);
  }
  if (args->max_tokens < kMinMaxTokens || args->max_tokens > kMaxMaxTokens) return reject(errors::AI_REQUEST_INVALID);
  const std::string choice = args->tool_choice.value_or("auto");
  if (choice != "auto" && choice != "none") return reject(errors::AI_REQUEST_INVALID);

  // 7: the conversation.
  std::vector<AgentMessage> conversation;
  // The conversation comes in one of two forms: a messages list, or system and input together.
  // Mixing them is refused. A list that is present but empty still selects the first form and is
  // left to validate_agent_request.
  if (args->messages.value) {
    if (args->system.has_value() || args->input.has_value()) return reject(errors::AI_REQUEST_INVALID);
    conversation = std::move(*args->messages.value);
  } else {
    if (!args->system.has_value() || !args->input.has_value() || args->input->size() > kMaxInputBytes) {
      return reject(errors::AI_REQUEST_INVALID);
    }
    // The short form becomes two messages, system first and then user, so the rest of the path
    // handles one shape.
    conversation.push_back(new_agent_message("system", std::move(*args->system)));
    conversation.push_back(new_agent_message("user", std::move(*args->input)));
  }
  // 8: the records and their limits.
  if (auto valid = validate_agent_request(conversation, tools); !valid) return reject(valid.error());

  // 9: the key; rows on this computer and the hosted service take none.
  std::optional<SecretString> key;
  if (!(*row)->local && (*row)->auth != AiAuthKind::hosted) {
    auto stored = read_ai_key(services.open_entry, (*row)->key_account);
    if (!stored) return reject(stored.error());
    // Also reached when a key is stored but has a wrong length or a forbidden character, since
    // read_ai_key reports that as no key.
    if (!stored->has_value()) return reject(errors::AI_NOT_CONFIGURED);
    key = std::move(*stored);
  }

  // 10: registration; the count, the look-up and the insert under one hold of the lock.
  CancelFlag cancel = std::make_shared<CancelSignal>();
  // The registry and the run share one flag. Through it cancel_local_ai reaches the run, and the
  // release can tell this run's entry from another one under the same id.
  auto registered = register_running_request(services.state, request_id, cancel);
  if (!registered) return reject(registered.error());
  if (*registered == Registration::Refused) return reject(errors::TASK_RUNNING);

  // 11: the run, detached.
  AiRun run;
  run.state = &services.state;
  run.events = &services.events;
  run.request_id = request_id;
  run.row = *row;
  run.request.messages = std::move(conversation);
  run.request.tools = std::move(tools);
  run.request.model = std::move(args->model);
  run.request.effort = std::move(args->effort);
  run.request.max_tokens = args->max_tokens;
  // With "none" the tools are still validated and handed over, but the run does not offer them to
  // the model.
  run.tools_request = choice == "auto";
  run.key = std::move(key);
  run.cancel = cancel;
  run.timeouts = services.timeouts;
  // Copying the closure copies a pointer and not the run with its key and conversation. The body
  // moves the run out, so the closure can be called just once.
  auto shared_run = std::make_shared<AiRun>(std::move(run));
  if (!services.runtime.spawn_blocking_detached([shared_run] { run_local_ai(std::move(*shared_run)); })) {
    // The task that would have removed the entry never started. Without this the id would go on
    // counting as running.
    release_running_request(services.state, request_id, cancel);
    return reject(tavik::errors::NATIVE_STATE);
  }
  // This is the JSON value null: the command has nothing to return, and the answer of the model
  // follows as events.
  return std::string("null");
}

namespace {

struct CancelLocalAiArgs {
  std::string request_id;
  static constexpr auto fields() { return std::tuple{Arg{"requestId", &CancelLocalAiArgs::request_id}}; }
};
// Both may be absent. The look-up decides what a missing provider means, and a missing key removes
// the stored one.
struct SetAiKeyArgs {
  std::optional<std::string> provider;
  std::optional<std::string> key;
  static constexpr auto fields() {
    return std::tuple{Arg{"provider", &SetAiKeyArgs::provider}, Arg{"key", &SetAiKeyArgs::key}};
  }
};
struct TestAiProviderArgs {
  std::string provider;
  static constexpr auto fields() { return std::tuple{Arg{"provider", &TestAiProviderArgs::provider}}; }
};

}  // namespace

// An unknown id is no error: the flag stays null and the answer is the same, so a cancel that
// arrives after the run has ended does no harm.
CommandOutcome cancel_local_ai(CommandContext& context, AiServices& services) {
  auto args = decode_args<CancelLocalAiArgs>(context.args);
  if (!args) return unexpected(std::move(args).error());
  // Holds a share of the signal beyond the lock, so it stays alive even if the run drops its entry
  // before the flag is raised.
  CancelFlag flag;
  {
    auto runs = services.state.ai_runs.lock();
    if (!runs) return reject(runs.error());
    if (const auto it = (*runs)->find(args->request_id); it != (*runs)->end()) flag = it->second;
  }
  // Raised once the registry is unlocked: the run it wakes takes that lock at once to remove its entry.
  if (flag) flag->raise();
  return std::string("null");
}

CommandOutcome set_ai_key(CommandContext& context, AiServices& services) {
  auto args = decode_args<SetAiKeyArgs>(context.args);
  if (!args) return unexpected(std::move(args).error());
  auto& key = args->key;
  auto status = store_ai_key(services, args->provider, key);
  // Wiped ahead of the branch on the status, so that a refused key is cleared as well. The
  // reference above makes this the decoded argument itself and not a copy.
  if (key.has_value()) secure_zero(key->data(), key->size());
  if (!status) return reject(status.error());
  (void)services.events.emit_to_all_windows(kAiStatusEvent, *status);
  // Moved out last, because the event above sends the same string. A failed change returns earlier
  // and sends no event.
  return std::move(*status);
}

CommandOutcome ai_status(CommandContext&, AiServices& services) { return build_ai_status(services.open_entry); }

// Checks that a provider can be used and answers with its model names. Hosted rows reply from the
// table without a request. Other rows are asked over the network: through the key check address if
// there is one, then through the models list, or with a tiny chat request when there is no list.
CommandOutcome test_ai_provider(CommandContext& context, AiServices& services) {
  auto args = decode_args<TestAiProviderArgs>(context.args);
  if (!args) return unexpected(std::move(args).error());
  auto found = find_ai_provider(args->provider);
  if (!found) return reject(found.error());
  const AiProvider& row = **found;
  const auto reply = [](const std::vector<std::string>& models) {
    json::Writer out;
    out.begin_object().key("models").begin_array();
    for (const auto& name : models) out.string(name);
    out.end_array().end_object();
    return CommandOutcome(out.take());
  };
  std::vector<std::string> fixed(row.fixed_models.begin(), row.fixed_models.end());
  if (row.auth == AiAuthKind::hosted) return reply(fixed);

  std::optional<SecretString> key;
  if (!row.local) {
    auto stored = read_ai_key(services.open_entry, row.key_account);
    if (!stored) return reject(stored.error());
    if (!stored->has_value()) return reject(errors::AI_NOT_CONFIGURED);
    key = std::move(*stored);
  }
  // Points into the optional above and is null for local rows. The optional must stay unchanged
  // while requests are being built.
  const SecretString* key_ptr = key ? &*key : nullptr;
  auto client = build_ai_http_client(row.local, services.timeouts);
  if (!client) return reject(client.error());

  // The content is dropped, but it must still be status 200 with valid JSON. A row that has both
  // addresses makes two requests, and a failure here prevents the second.
  if (row.key_check_url) {
    auto checked = fetch_model_list(*client, row, key_ptr, *row.key_check_url);
    if (!checked) return reject(checked.error());
  }
  if (row.models_url) {
    auto answer = fetch_model_list(*client, row, key_ptr, *row.models_url);
    if (!answer) return reject(answer.error());
    return reply(build_model_list(row, *answer));
  }

  // No models list: a small chat request shows whether the key is taken.
  net::HttpRequest request;
  request.method = net::HttpMethod::Post;
  request.url = std::string(row.chat_url);
  if (auto auth = apply_ai_auth_headers(request, row.auth, key_ptr); !auth) return reject(auth.error());
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = key_check_chat_body(fixed.empty() ? std::string_view() : std::string_view(fixed.back()));
  auto sent = client->send(request, nullptr);
  for (auto& header : request.headers) secure_zero(header.second.data(), header.second.size());
  if (!sent) return reject(map_ai_transport_error(row, sent.error()));
  net::HttpResponse& response = **sent;
  // The status is enough, so the body stays unread and the reply carries the row's fixed names.
  if (response.status() == 200) return reply(fixed);
  auto body = read_ai_error_body(response, nullptr);
  return reject(map_ai_http_status(response.status(), body ? *body : std::string()));
}

// The handlers each keep a copy of the shared pointer, so the services live as long as one of them
// does.
void register_ai_commands(Dispatcher& dispatcher, std::shared_ptr<AiServices> services) {
  dispatcher.register_body("start_local_ai", [services](CommandContext& c) { return start_local_ai(c, *services); });
  dispatcher.register_body("cancel_local_ai", [services](CommandContext& c) { return cancel_local_ai(c, *services); });
  dispatcher.register_body("set_ai_key", [services](CommandContext& c) { return set_ai_key(c, *services); });
  dispatcher.register_body("ai_status", [services](CommandContext& c) { return ai_status(c, *services); });
  dispatcher.register_body("test_ai_provider",
                           [services](CommandContext& c) { return test_ai_provider(c, *services); });
}

}  // namespace tavik::local_ai
