/*
 * Starts and cancels server tasks. Starting checks the input, resolves the address and reads the
 * bearer token before it registers the request id, then gives everything to a detached reader and
 * replies without waiting for the task. Cancelling looks the same id up in ai_runs and
 * cloud_task_ids, stops the reader through the flag they share, and then asks the server to cancel
 * as well. Each command works from one settings copy, so its address and its token belong to the
 * same configuration.
 */
#include "cloud/cloud_tasks.hpp"

#include <memory>

#include "cloud/cloud_errors.hpp"
#include "cloud/cloud_policy.hpp"
#include "cloud/task_stream.hpp"
#include "lib/running_requests.hpp"
#include "store/session.hpp"
#include "tavik/utf8.hpp"

namespace tavik::cloud {
namespace {

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  // decode_utf8 moves i past the sequence it reads, so each pass counts one code point and not one
  // byte: "é" is two bytes and counts as 1.
  for (std::size_t i = 0; i < text.size(); ++count) decode_utf8(text, i);
  return count;
}

// Pointers into the caller's request, not copies, so the request must outlive them. Null stands
// for a missing key.
struct TaskFields {
  const json::Json* request_id = nullptr;
  const json::Json* prompt = nullptr;
  const json::Json* context = nullptr;
  const json::Json* research = nullptr;
};

// A result promises four non-null pointers of the right types, which is why check_task_input can
// call get_ref without testing again. Other keys in the object form are ignored, while the array
// form must hold exactly four values.
std::optional<TaskFields> task_fields(const json::Json& request) {
  TaskFields f;
  if (request.is_object()) {
    const auto member = [&](const char* key) -> const json::Json* {
      const auto it = request.find(key);
      return it == request.end() ? nullptr : &*it;
    };
    f = {member("requestId"), member("prompt"), member("context"), member("research")};
  } else if (request.is_array() && request.size() == 4) {
    f = {&request[0], &request[1], &request[2], &request[3]};
  } else {
    return std::nullopt;
  }
  if (f.request_id == nullptr || !f.request_id->is_string() || f.prompt == nullptr || !f.prompt->is_string() ||
      f.context == nullptr || !f.context->is_array() || f.research == nullptr || !f.research->is_boolean()) {
    return std::nullopt;
  }
  return f;
}

// 3-4 of cancel_task: a given server id must be UUID text; then the id recorded for the request is taken out.
Result<std::optional<std::string>> take_recorded_task_id(NativeState& state, const std::string& request_id,
                                                          const std::optional<std::string>& task_id) {
  // Refused before anything is taken out, so a malformed id leaves the recorded one in place.
  if (task_id && !is_uuid_text(*task_id)) return fail(errors::TASK_SERVER_ID_INVALID);
  auto ids = state.cloud_task_ids.lock();
  if (!ids) return unexpected(ids.error());
  std::optional<std::string> recorded;
  if (const auto it = (*ids)->find(request_id); it != (*ids)->end()) {
    // Moved out before the erase destroys the entry. Finding no entry is not an error: the result
    // is then an empty optional, and cancel_task falls back on the caller's id.
    recorded = std::move(it->second);
    (*ids)->erase(it);
  }
  return recorded;
}

}  // namespace

Result<std::string> check_task_input(const json::Json& request) {
  const auto fields = task_fields(request);
  if (!fields) return fail(errors::TASK_INVALID);
  const std::string& request_id = fields->request_id->get_ref<const std::string&>();
  const std::string& prompt = fields->prompt->get_ref<const std::string&>();
  if (!is_uuid_text(request_id)) return fail(errors::TASK_LIMIT);
  // The prompt is limited in bytes, the context below in code points: 16,001 two-byte letters make
  // 32,002 bytes and break the limit of 32,000.
  if (!has_non_white_space(prompt) || prompt.size() > MAX_TASK_PROMPT_BYTES) return fail(errors::TASK_LIMIT);
  if (fields->context->size() > MAX_TASK_CONTEXT_ITEMS) return fail(errors::TASK_LIMIT);
  std::size_t chars = 0;
  for (const json::Json& item : *fields->context) {
    // An item that is no object, or has no text string, adds nothing to the total but has already
    // counted towards the item limit.
    if (!item.is_object()) continue;
    const auto text = item.find("text");
    if (text != item.end() && text->is_string()) chars += scalar_count(text->get_ref<const std::string&>());
  }
  if (chars > MAX_TASK_CONTEXT_CHARS) return fail(errors::TASK_LIMIT);
  // Measures the whole request as compact JSON, which also covers what the checks above pass over,
  // such as extra keys. The replace handler is needed because the default one throws on invalid
  // UTF-8.
  if (request.dump(-1, ' ', false, json::Json::error_handler_t::replace).size() > MAX_TASK_BODY_BYTES) {
    return fail(errors::TASK_LIMIT);
  }
  return request_id;
}

Result<SecretString> session_bearer_token(CloudServices& services, const NativeSettings& settings) {
  NativeState& state = services.state;
  const store::StoreFiles files = services.files;
  const std::optional<std::string> supabase_url = settings.supabaseUrl;
  // The read runs as a blocking job and this call waits for it, so the job can hold state by
  // reference.
  auto stored = services.runtime
                    .run_blocking<std::optional<SecretString>>([&state, files, supabase_url] {
                      return store::read_session_blocking(state, supabase_url, files);
                    })
                    .wait();
  if (!stored) return unexpected(stored.error());
  // A read can succeed and still find no session; that is reported as a missing sign-in, not as a
  // store error.
  if (!*stored) return fail(errors::AUTH_REQUIRED);
  const SecretString& text = **stored;
  json::ParseOptions options;
  options.reject_duplicate_keys = false;
  auto session = json::parse(std::string_view(text.data(), text.size()), options);
  if (!session) return fail(errors::SESSION_UNREADABLE);
  const auto token = session->is_object() ? session->find("access_token") : session->end();
  if (!session->is_object() || token == session->end() || !token->is_string()) {
    return fail(errors::SESSION_TOKEN_INVALID);
  }
  std::string& value = token->get_ref<std::string&>();
  if (value.empty() || value.size() > MAX_ACCESS_TOKEN_BYTES) {
    // The parsed JSON holds a plain copy of the token, so it is overwritten here as well as after
    // the copy into the SecretString.
    secure_zero(value.data(), value.size());
    return fail(errors::SESSION_TOKEN_INVALID);
  }
  SecretString out(value.data(), value.size());
  secure_zero(value.data(), value.size());
  return out;
}

Result<std::string> start_task(CloudServices& services, const json::Json& request,
                               const std::optional<std::string>& resume_after,
                               const std::optional<std::string>& expected_origin) {
  // 2-3: the task input.
  auto request_id = check_task_input(request);
  if (!request_id) return unexpected(request_id.error());
  // 4-8: the address, the caller's proof of it, the token and the resume point.
  auto settings = cloud_settings_snapshot(services.state);
  if (!settings) return unexpected(settings.error());
  auto task_url = resolve_cloud_route(*settings, "api", "/v1/tasks", "POST");
  if (!task_url) return unexpected(task_url.error());
  // Comes before the token is read, so a caller with an outdated address is turned away without
  // loading the session.
  if (auto origin = check_expected_origin(*task_url, expected_origin); !origin) return unexpected(origin.error());
  auto token = session_bearer_token(services, *settings);
  if (!token) return unexpected(token.error());
  if (resume_after) {
    // Only the form is checked here; the reader receives the original text.
    if (auto cursor = parse_task_event_id(*resume_after); !cursor) return unexpected(cursor.error());
  }
  // 9-10: registration.
  CancelFlag cancel = std::make_shared<CancelSignal>();
  // The registry and the reader share this one flag, which is how cancel_task can reach a detached
  // run. Registering comes after the checks, so their early returns have nothing to release.
  auto registered = register_running_request(services.state, *request_id, cancel);
  if (!registered) return unexpected(registered.error());
  if (*registered == Registration::Refused) return fail(errors::TASK_RUNNING);
  // 11: the reader, detached.
  auto run = std::make_shared<TaskRun>(TaskRun{&services.state, &services.events, services.timeouts,
                                               std::move(*task_url), std::move(*token), request, cancel,
                                               resume_after, *request_id});
  if (!services.runtime.spawn_blocking_detached([run] { run_task_stream(std::move(*run)); })) {
    // No reader will run to end this registration, so it is withdrawn here; otherwise the id would
    // stay registered with nothing behind it.
    release_running_request(services.state, *request_id, cancel);
    return fail(tavik::errors::NATIVE_STATE);
  }
  std::string reply;
  json::append_quoted(reply, *request_id);
  return reply;
}

Result<std::string> cancel_task(CloudServices& services, const std::string& request_id,
                                const std::optional<std::string>& task_id) {
  if (!is_uuid_text(request_id)) return fail(errors::TASK_REQUEST_ID_INVALID);
  // 1-2: the local stop. The entry leaves the registry first; its flag is raised only once the recorded
  // server id has been taken out (3-4), because a stopped reader clears that record as it ends, and a
  // reader quicker than this command would leave the server task running with nothing to cancel it by.
  CancelFlag flag;
  {
    auto runs = services.state.ai_runs.lock();
    if (!runs) return unexpected(runs.error());
    if (const auto it = (*runs)->find(request_id); it != (*runs)->end()) {
      flag = it->second;
      (*runs)->erase(it);
    }
  }
  // An error is held back until the flag has been raised, so even a malformed server id still
  // stops the local run.
  auto recorded = take_recorded_task_id(services.state, request_id, task_id);
  if (flag) {
    flag->raise();
    emit_task_error(services.events, request_id, make_error(errors::ABORTED));
  }
  if (!recorded) return unexpected(recorded.error());
  // 5-6: the server task id.
  if (*recorded && task_id && **recorded != *task_id) return fail(errors::TASK_ID_MISMATCH);
  // The recorded id comes first and the caller's is the fallback. With neither, the local stop
  // above has still taken effect and the error says that only this half was done.
  const std::optional<std::string> server_id = *recorded ? *recorded : task_id;
  if (!server_id) return fail(errors::CANCEL_LOCAL_ONLY);
  // 7-10: the server's cancel.
  auto settings = cloud_settings_snapshot(services.state);
  if (!settings) return unexpected(settings.error());
  // The recorded id has not passed the UUID check made on the caller's; the route table applies it
  // here, since only a UUID may stand between "/v1/tasks/" and "/cancel".
  auto url = resolve_cloud_route(*settings, "api", "/v1/tasks/" + *server_id + "/cancel", "POST");
  if (!url) return unexpected(url.error());
  auto token = session_bearer_token(services, *settings);
  if (!token) return unexpected(token.error());
  auto client = build_cloud_http_client(services.timeouts);
  if (!client) return unexpected(client.error());
  net::HttpRequest request;
  request.method = net::HttpMethod::Post;
  request.url = std::move(*url);
  request.headers.emplace_back("Authorization", "Bearer " + std::string(token->data(), token->size()));
  auto sent = client->send(request, nullptr);
  // Runs before the result is looked at, so the bearer text is overwritten on failure too.
  for (auto& header : request.headers) secure_zero(header.second.data(), header.second.size());
  if (!sent) return fail(errors::NETWORK_ERROR);
  const int status = (*sent)->status();
  if (status < 200 || status > 299) return fail(errors::CANCEL_NOT_CONFIRMED);
  return std::string("null");
}

}  // namespace tavik::cloud
