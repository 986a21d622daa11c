/*
 * Connects the command names to the functions that do the cloud work. An argument struct pairs
 * each JSON name with the member it fills, the handler passes the decoded values on together with
 * the shared services, and outcome() turns the Result into what the dispatcher expects. The
 * handlers hold the same CloudServices, so they work on one state and one set of time-outs.
 */
#include "cloud/cloud_commands.hpp"

#include <fmt/format.h>

#include "cloud/cloud_bootstrap.hpp"
#include "cloud/cloud_errors.hpp"
#include "cloud/cloud_http.hpp"
#include "lib/events.hpp"

namespace tavik::cloud {
namespace {

// On failure the native error goes through reject_native to become the command's rejection; on
// success the JSON text is moved out, not copied.
CommandOutcome outcome(Result<std::string> result) {
  if (!result) return unexpected(reject_native(result.error()));
  return std::move(result).value();
}

// Names the kind of value found and the one wanted, as in "invalid type: ..., expected a map".
std::string fmt_type(const json::Json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", json::describe(value), expected);
}

// The headers argument: an object whose values are texts, kept in the object's order.
Expected<std::vector<std::pair<std::string, std::string>>, std::string> read_headers(json::Json& value) {
  // The first mismatch ends the reading, so a single value that is not a string refuses the whole
  // argument.
  if (!value.is_object()) return unexpected(fmt_type(value, "a map"));
  std::vector<std::pair<std::string, std::string>> headers;
  for (auto& [name, text] : value.items()) {
    if (!text.is_string()) return unexpected(fmt_type(text, "a string"));
    // Moves the text out of the argument, which is why value is taken by non-const reference; its
    // strings must not be read again afterwards.
    headers.emplace_back(name, std::move(text.get_ref<std::string&>()));
  }
  return headers;
}

// The names in fields() are what callers send, so "expectedOrigin" fills expected_origin; renaming
// a member is harmless, renaming the text breaks callers. The optional members keep a missing
// value apart from an empty one.
struct CloudRequestArgs {
  std::string service;
  std::string path;
  std::string method;
  std::optional<std::string> expected_origin;
  std::optional<std::string> body;
  OptionalReadArg<std::vector<std::pair<std::string, std::string>>, &read_headers> headers;
  static constexpr auto fields() {
    using A = CloudRequestArgs;
    return std::tuple{Arg{"service", &A::service}, Arg{"path", &A::path},
                      Arg{"method", &A::method},   Arg{"expectedOrigin", &A::expected_origin},
                      Arg{"body", &A::body},       Arg{"headers", &A::headers}};
  }
};

struct BootstrapArgs {
  std::string api_url;
  static constexpr auto fields() { return std::tuple{Arg{"apiUrl", &BootstrapArgs::api_url}}; }
};

struct StartTaskArgs {
  RecordArg request;
  std::optional<std::string> resume_after;
  std::optional<std::string> expected_origin;
  static constexpr auto fields() {
    using A = StartTaskArgs;
    return std::tuple{Arg{"request", &A::request}, Arg{"resumeAfter", &A::resume_after},
                      Arg{"expectedOrigin", &A::expected_origin}};
  }
};

struct CancelTaskArgs {
  std::string request_id;
  std::optional<std::string> task_id;
  static constexpr auto fields() {
    return std::tuple{Arg{"requestId", &CancelTaskArgs::request_id}, Arg{"taskId", &CancelTaskArgs::task_id}};
  }
};

}  // namespace

std::shared_ptr<CloudServices> system_cloud_services(NativeState& state, EventEmitter& events, Runtime& runtime) {
  // The empty last initializer leaves that member at its defaults.
  return std::make_shared<CloudServices>(CloudServices{state, events, runtime, store::system_store_files(), {}});
}

void register_cloud_commands(Dispatcher& dispatcher, std::shared_ptr<CloudServices> services) {
  // The lambda copies the shared pointer, so the services live at least as long as the handler.
  dispatcher.register_command<CloudRequestArgs>("cloud_request", [services](CommandContext&, CloudRequestArgs& a) {
    // Missing headers become an empty list. The arguments are moved from and must not be used
    // after this.
    CloudRequestInput input{std::move(a.service), std::move(a.path),  std::move(a.method),
                            std::move(a.expected_origin), std::move(a.body),
                            std::move(a.headers.value).value_or(std::vector<std::pair<std::string, std::string>>{})};
    return outcome(cloud_request(services->state, services->timeouts, std::move(input)));
  });
  // The caller's window is checked before anything else, its arguments included.
  dispatcher.register_body("read_cloud_bootstrap", [services](CommandContext& c) -> CommandOutcome {
    // This command is registered with its raw body because a typed handler receives arguments that
    // are already decoded. Here a wrong window gets BOOTSTRAP_DENIED even when its arguments are
    // malformed.
    if (c.window_label != kWorkspaceLabel) return unexpected(reject_native(make_error(errors::BOOTSTRAP_DENIED)));
    auto args = decode_args<BootstrapArgs>(c.args);
    // The decoding error already has the form of a rejection, so it does not pass through
    // reject_native.
    if (!args) return unexpected(std::move(args).error());
    return outcome(read_cloud_bootstrap(c.window_label, args->api_url, services->timeouts));
  });
  dispatcher.register_command<StartTaskArgs>("start_task", [services](CommandContext&, StartTaskArgs& a) {
    return outcome(start_task(*services, *a.request.value, a.resume_after, a.expected_origin));
  });
  dispatcher.register_command<CancelTaskArgs>("cancel_task", [services](CommandContext&, CancelTaskArgs& a) {
    return outcome(cancel_task(*services, a.request_id, a.task_id));
  });
}

}  // namespace tavik::cloud
