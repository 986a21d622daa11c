#include "webkit_view.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "tavik/credentials.hpp"
#include "tavik/paths.hpp"

namespace tavik::platform::gtk {
namespace {

void finish_with(WebKitURISchemeRequest* request, const AssetAnswer& answer) {
  auto* holder = new std::shared_ptr<const std::string>(answer.body ? answer.body
                                                                    : std::make_shared<const std::string>());
  const std::string& body = **holder;
  GBytes* bytes = g_bytes_new_with_free_func(
      body.data(), body.size(), [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
      holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  if (!answer.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

AssetAnswer plain_answer(int status, const char* text) {
  return AssetAnswer{status, "text/plain; charset=utf-8", {}, std::make_shared<const std::string>(text)};
}

void on_asset_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shared = static_cast<WebShared*>(data);
  // Only our own host is served; the path never carries the query.
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const bool our_host = uri != nullptr && g_uri_get_host(uri) != nullptr &&
                        g_ascii_strcasecmp(g_uri_get_host(uri), kAssetHost) == 0;
  if (uri != nullptr) g_uri_unref(uri);
  if (!our_host || !shared->server) {
    finish_with(request, plain_answer(404, "Not found"));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  finish_with(request, shared->server(path != nullptr && path[0] != '\0' ? path : "/"));
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* shared = static_cast<WebShared*>(data);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New windows are never opened from a page: other sites go through the system browser.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || uri == nullptr || !shared->rule || !shared->rule(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

#ifdef TAVIK_TEST_HOOKS
// Test and benchmark builds only: tells the harness when a page has loaded.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED && std::getenv("TAVIK_TEST_REPORT_LOADS") != nullptr) {
    std::fprintf(stderr, "tavik-test: page loaded %s\n", static_cast<const char*>(data));
    std::fflush(stderr);
  }
}
#endif

std::filesystem::path cache_base() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') return cache;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".cache";
  }
  return {};
}

}  // namespace

WebKitWebContext* web_context(WebShared& shared) {
  if (shared.context != nullptr) return shared.context;
  // One persistent data manager: both pages share web storage (the language choice lives there).
  WebKitWebsiteDataManager* data = nullptr;
  const auto data_root = app_data_folder();
  const auto cache_root = cache_base();
  if (data_root && !cache_root.empty()) {
    const auto data_dir = *data_root / "webview";
    const auto cache_dir = cache_root / std::string(kAppIdentifier) / "webview";
    ensure_private_folder(data_dir);
    ensure_private_folder(cache_dir);
    data = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                           cache_dir.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new(nullptr);
  }
  shared.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(shared.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(shared.context, kAssetScheme, on_asset_request, &shared, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shared.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  return shared.context;
}

GtkWidget* new_web_view(WebShared& shared, const WindowOptions& options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(shared), "settings", settings, nullptr));
  g_object_unref(settings);
  if (options.transparent) {
    const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shared);
#ifdef TAVIK_TEST_HOOKS
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), g_strdup(options.label.c_str()),
                        [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags{});
#endif
  const std::string address = std::string(kAssetScheme) + "://" + kAssetHost + "/" + options.page;
  webkit_web_view_load_uri(view, address.c_str());
  return GTK_WIDGET(view);
}

}  // namespace tavik::platform::gtk
