#include "webkit_view.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <optional>
#include <utility>
#include <atomic>
#include <vector>
#include <string>
#include <string_view>

#include "egl_graphics.hpp"
#include "ipc_page_script.inc"
#include "tavik/app_identifier.hpp"
#include "tavik/file_system.hpp"
#include "tavik/language.hpp"
#include "tavik/paths.hpp"

namespace tavik::platform::gtk {
namespace {

#ifdef TAVIK_TEST_HOOKS
// Test builds only, with TAVIK_TEST_LOOP_PROBE: times a callback of ours on the main thread, so that the loop
// probe can tell how much of a gap in the main loop our own code held and how much the web view's own work.
// Nested callbacks count once, as part of the outermost.
class OwnWork {
 public:
  explicit OwnWork(const char* name);
  OwnWork(const OwnWork&) = delete;
  OwnWork& operator=(const OwnWork&) = delete;
  ~OwnWork();

 private:
  const char* name_;
  gint64 start_ = 0;
  gint64 start_cpu_ = 0;
  long start_waits_ = 0;
  long start_preemptions_ = 0;
};
#else
class OwnWork {
 public:
  explicit OwnWork(const char*) {}
};
#endif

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
  const OwnWork timing("asset request");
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

// The command channel. A call is a POST of the JSON arguments to ipc://localhost/<command>; the body is read in
// pieces and kept as those pieces; whoever runs the command reads the arguments from them without joining them,
// letting each piece go as it passes it.
// The main loop reads the first piece at low priority, which is all of nearly every call; the rest of a larger
// body is read by a worker of GIO's pool, so that a large argument never holds the main thread.
constexpr gsize kBodyPiece = 256 << 10;
constexpr const char* kViewLabelKey = "tavik-window-label";

// The command channel's page script, told how this machine draws WebGL: "software" where only a software
// rasteriser can, so that the pages show still pictures instead of drawing on their own thread. Test builds take
// TAVIK_TEST_GRAPHICS ("software" or "hardware") instead, so that a test on a virtual display can draw.
std::string ipc_page_script() {
  std::string script = kIpcPageScript;
  std::string_view graphics = graphics_in_software() ? "software" : "hardware";
#ifdef TAVIK_TEST_HOOKS
  if (const char* forced = std::getenv("TAVIK_TEST_GRAPHICS"); forced != nullptr) {
    if (std::string_view{forced} == "software" || std::string_view{forced} == "hardware") graphics = forced;
  }
#endif
  static constexpr std::string_view kToken = "TAVIK_GRAPHICS";
  if (const auto at = script.find(kToken); at != std::string::npos) script.replace(at, kToken.size(), graphics);
  return script;
}


// The pieces of a request body as they arrived (GBytes is reference-counted and may be read and released on
// any thread), with a view of each. The reader of the arguments lets each piece go once past it; should it need
// the whole text after all (to word a refusal), it reads the web view's copy again through a second stream of
// the request's body, taken on the main thread when the call came and let go there.
class BodyPieces final : public IpcBody {
 public:
  BodyPieces(GInputStream* again, std::function<bool(std::function<void()>)> post)
      : again_(again), post_(std::move(post)) {}
  BodyPieces(const BodyPieces&) = delete;
  BodyPieces& operator=(const BodyPieces&) = delete;
  ~BodyPieces() override {
    for (GBytes* piece : pieces_) {
      if (piece != nullptr) g_bytes_unref(piece);
    }
    // The stream holds the web view's data, which is only ever let go on the main thread.
    if (again_ != nullptr) {
      GInputStream* again = again_;
      if (!post_ || !post_([again] { g_object_unref(again); })) g_object_unref(again);
    }
  }
  void add(GBytes* piece) {
    pieces_.push_back(piece);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(piece, &size));
    views_.emplace_back(data, size);
  }
  const std::vector<std::string_view>& pieces() const override { return views_; }
  void let_go(std::size_t index) override {
    if (index >= pieces_.size() || pieces_[index] == nullptr) return;
    g_bytes_unref(pieces_[index]);
    pieces_[index] = nullptr;
  }
  bool read_again(std::string& text) override {
    if (again_ == nullptr || read_again_) return false;
    read_again_ = true;
    text.clear();
    std::size_t size = 0;
    for (const auto view : views_) size += view.size();
    text.resize(size);
    gsize read = 0;
    GError* error = nullptr;
    const bool ok = size == 0 || g_input_stream_read_all(again_, text.data(), size, &read, nullptr, &error);
    g_clear_error(&error);
    return ok && read == size;
  }

 private:
  std::vector<GBytes*> pieces_;
  std::vector<std::string_view> views_;
  GInputStream* again_;
  bool read_again_ = false;
  std::function<bool(std::function<void()>)> post_;
};

struct PendingCall {
  WebShared* shared;
  WebKitURISchemeRequest* request;  // referenced until answered
  GInputStream* stream = nullptr;
  std::shared_ptr<BodyPieces> pieces;
  IpcCall call;
  gsize read_on_main_thread = 0;
};

void answer_request(WebKitURISchemeRequest* request, bool ok, std::string json) {
  AssetAnswer answer{ok ? 200 : 400, "application/json; charset=utf-8", {}, nullptr};
  answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAssetScheme) + "://" + kAssetHost);
  answer.headers.emplace_back("Cache-Control", "no-store");
  answer.body = std::make_shared<const std::string>(std::move(json));
  finish_with(request, answer);
}

void refuse_request(WebKitURISchemeRequest* request, int status, const char* text) {
  std::string json = "\"";
  json += text;
  json += "\"";
  AssetAnswer answer{status, "application/json; charset=utf-8", {}, std::make_shared<const std::string>(json)};
  answer.headers.emplace_back("Access-Control-Allow-Origin", std::string(kAssetScheme) + "://" + kAssetHost);
  finish_with(request, answer);
}

#ifdef TAVIK_TEST_HOOKS
void probe_mark(const char* what, const std::string& command);
#endif

// Lets a body go on a worker: giving a large one back to the system takes tens of milliseconds.
void release_in_thread(std::shared_ptr<BodyPieces> pieces) {
  GTask* task = g_task_new(nullptr, nullptr, nullptr, nullptr);
  g_task_set_task_data(task, new std::shared_ptr<BodyPieces>(std::move(pieces)), nullptr);
  g_task_run_in_thread(task, [](GTask* released, gpointer, gpointer data, GCancellable*) {
    delete static_cast<std::shared_ptr<BodyPieces>*>(data);
    g_task_return_boolean(released, TRUE);
  });
  g_object_unref(task);
}

void hand_over(PendingCall* pending) {
  WebShared* shared = pending->shared;
#ifdef TAVIK_TEST_HOOKS
  probe_mark("call", pending->call.command);
#endif
  WebKitURISchemeRequest* request = pending->request;
  // The responder keeps the request until it is answered, from whichever thread the answer comes.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto post = shared->post;
  pending->call.respond = [request, answered, post](bool ok, std::string json) {
    if (answered->exchange(true)) return;
    auto finish = [request, ok, json = std::move(json)]() mutable {
#ifdef TAVIK_TEST_HOOKS
      probe_mark("answer", webkit_uri_scheme_request_get_path(request));
#endif
      {
        const OwnWork timing("answer");
        answer_request(request, ok, std::move(json));
      }
      // Timed apart: letting go of the request is where the web view frees its own copy of the body.
      const OwnWork timing("request released");
      g_object_unref(request);
    };
    if (!post(std::move(finish))) g_object_unref(request);  // the loop has ended: nobody waits any more
  };
  IpcCall call = std::move(pending->call);
  // The views keep their pieces: whoever reads the arguments lets them go.
  call.body = pending->pieces;
  std::shared_ptr<BodyPieces> pieces = std::move(pending->pieces);
  if (pending->stream != nullptr) g_object_unref(pending->stream);
  delete pending;
  if (shared->ipc) {
    shared->ipc(std::move(call));
  } else {
    call.respond(false, "\"the command channel is not ready\"");
  }
  // A body of more than one piece that the call let go of here (refused, or answered on this thread) is freed by
  // a worker; one still held is freed by whoever holds it last.
  if (pieces.use_count() == 1 && pieces->pieces().size() > 1) release_in_thread(std::move(pieces));
}

void refuse_unread(PendingCall* pending) {
  refuse_request(pending->request, 400, "the arguments could not be read");
  g_object_unref(pending->request);
  g_object_unref(pending->stream);
  delete pending;
}

// A piece read by a worker is a mapping of its own, given back to the system as soon as it is let go: in a pool
// thread's malloc arena the freed memory would stay with that thread, and the next large call, read by another
// thread, would take fresh memory beside it. Null with the error when the piece could not be read.
GBytes* read_mapped_piece(GInputStream* stream, GError** error) {
  void* memory = mmap(nullptr, kBodyPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "no memory for the arguments");
    return nullptr;
  }
  gsize size = 0;
  if (!g_input_stream_read_all(stream, memory, kBodyPiece, &size, nullptr, error)) {
    munmap(memory, kBodyPiece);
    return nullptr;
  }
  if (size == 0) {
    munmap(memory, kBodyPiece);
    return g_bytes_new(nullptr, 0);
  }
  return g_bytes_new_with_free_func(memory, size, [](gpointer mapped) { munmap(mapped, kBodyPiece); }, memory);
}

// On a worker: reads the rest of the body into the call's pieces, which nothing else touches meanwhile. The
// stream stays the call's own (the task holds no reference to it), so that it is let go on the main thread,
// where the web view keeps the data behind it.
void read_rest_of_body(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* pending = static_cast<PendingCall*>(data);
  for (;;) {
    GError* error = nullptr;
    GBytes* piece = read_mapped_piece(pending->stream, &error);
    if (piece == nullptr) {
      g_task_return_error(task, error);
      return;
    }
    if (g_bytes_get_size(piece) == 0) {
      g_bytes_unref(piece);
      g_task_return_boolean(task, TRUE);
      return;
    }
    pending->pieces->add(piece);
  }
}

void on_rest_of_body(GObject*, GAsyncResult* result, gpointer data) {
  const OwnWork timing("body read");
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  if (!g_task_propagate_boolean(G_TASK(result), &error)) {
    g_clear_error(&error);
    refuse_unread(pending);
    return;
  }
  hand_over(pending);
}

void read_rest_in_thread(PendingCall* pending) {
  GTask* task = g_task_new(nullptr, nullptr, on_rest_of_body, pending);
  g_task_set_task_data(task, pending, nullptr);
  g_task_run_in_thread(task, read_rest_of_body);
  g_object_unref(task);
}

void on_body_piece(GObject* source, GAsyncResult* result, gpointer data) {
  const OwnWork timing("body piece");
  auto* pending = static_cast<PendingCall*>(data);
  GError* error = nullptr;
  GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  if (piece == nullptr) {
    g_clear_error(&error);
    refuse_unread(pending);
    return;
  }
  const gsize size = g_bytes_get_size(piece);
  if (size == 0) {
    g_bytes_unref(piece);
    hand_over(pending);
    return;
  }
  pending->pieces->add(piece);  // kept as it is: whoever decodes the arguments reads the pieces in turn
  pending->read_on_main_thread += size;
  if (pending->read_on_main_thread >= kBodyPiece) {
    read_rest_in_thread(pending);
    return;
  }
  g_input_stream_read_bytes_async(pending->stream, kBodyPiece, G_PRIORITY_LOW, nullptr, on_body_piece, pending);
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  const OwnWork timing("command request");
  auto* shared = static_cast<WebShared*>(data);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const char* label = view != nullptr ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kViewLabelKey)) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (label == nullptr || path == nullptr || path[0] != '/') {
    refuse_request(request, 403, "calls are taken only from Tavik's windows");
    return;
  }
  if (method == nullptr || g_strcmp0(method, "POST") != 0) {
    refuse_request(request, 405, "commands are called with POST");
    return;
  }
  char* command = g_uri_unescape_string(path + 1, nullptr);
  if (command == nullptr) {
    refuse_request(request, 400, "the command name is not valid");
    return;
  }
  // The page's own address, at the time of the call, decides whether it is one of ours.
  const std::string own_prefix = std::string(kAssetScheme) + "://" + kAssetHost + "/";
  const char* page = webkit_web_view_get_uri(view);
#ifdef TAVIK_TEST_HOOKS
  probe_mark("request", command);
#endif
  auto* pending = new PendingCall{shared, request, nullptr, nullptr, {}, 0};
  g_object_ref(request);
  pending->call.command = command;
  g_free(command);
  pending->call.label = label;
  pending->call.own_page = page != nullptr && g_str_has_prefix(page, own_prefix.c_str());
  pending->stream = webkit_uri_scheme_request_get_http_body(request);
  if (pending->stream == nullptr) {
    hand_over(pending);
    return;
  }
  // Each stream of the body reads the web view's copy from its start.
  pending->pieces = std::make_shared<BodyPieces>(webkit_uri_scheme_request_get_http_body(request), shared->post);
  // A body naming files (our pages never send one) cannot be polled: reading it could block, so all of it is
  // read by the worker.
  if (!G_IS_POLLABLE_INPUT_STREAM(pending->stream) ||
      !g_pollable_input_stream_can_poll(G_POLLABLE_INPUT_STREAM(pending->stream))) {
    read_rest_in_thread(pending);
    return;
  }
  g_input_stream_read_bytes_async(pending->stream, kBodyPiece, G_PRIORITY_LOW, nullptr, on_body_piece, pending);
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

// A page's alert, confirm and prompt (and the question before leaving a page) are asked in a dialog of ours:
// titled "Tavik", in the language of the native texts, modal to the page's window. WebKit's own dialog would
// be titled with the page's address and "JavaScript". The page waits until the dialog is answered; the main
// loop runs on meanwhile.
struct ScriptQuestion {
  WebKitScriptDialog* dialog;  // one reference held until answered
  GtkWidget* entry = nullptr;  // prompt only
  bool answered = false;
};

void answer_script_dialog(ScriptQuestion* question, bool accepted) {
  if (question->answered) return;
  question->answered = true;
  WebKitScriptDialog* dialog = question->dialog;
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted ? TRUE : FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      // A cancelled prompt leaves the text unset: the page gets null.
      if (accepted && question->entry != nullptr) {
        webkit_script_dialog_prompt_set_text(dialog, gtk_entry_get_text(GTK_ENTRY(question->entry)));
      }
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      break;
  }
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  const char* message = webkit_script_dialog_get_message(dialog);
  GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "%s", message != nullptr ? message : "");
  gtk_window_set_title(GTK_WINDOW(box), "Tavik");
  if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  // Above the bar, which stays above other windows.
  GdkWindow* parent_window = parent != nullptr ? gtk_widget_get_window(GTK_WIDGET(parent)) : nullptr;
  if (parent_window != nullptr && (gdk_window_get_state(parent_window) & GDK_WINDOW_STATE_ABOVE) != 0) {
    gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  }
  auto* question = new ScriptQuestion{webkit_script_dialog_ref(dialog)};
  if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
    question->entry = gtk_entry_new();
    const char* initial = webkit_script_dialog_prompt_get_default_text(dialog);
    gtk_entry_set_text(GTK_ENTRY(question->entry), initial != nullptr ? initial : "");
    gtk_entry_set_activates_default(GTK_ENTRY(question->entry), TRUE);
    gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))), question->entry);
  }
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT) {
    gtk_dialog_add_button(GTK_DIALOG(box), std::string(pick_text("Abbrechen", "Cancel")).c_str(), GTK_RESPONSE_CANCEL);
  }
  gtk_dialog_add_button(GTK_DIALOG(box), "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                     answer_script_dialog(static_cast<ScriptQuestion*>(data), response == GTK_RESPONSE_OK);
                     gtk_widget_destroy(GTK_WIDGET(self));
                   }),
                   question);
  // Closed without an answer (its window went away): the page gets the cancelled answer.
  g_signal_connect_data(box, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                          answer_script_dialog(static_cast<ScriptQuestion*>(data), false);
                        }),
                        question, [](gpointer data, GClosure*) { delete static_cast<ScriptQuestion*>(data); },
                        GConnectFlags{});
  gtk_widget_show_all(box);
  return TRUE;
}

#ifdef TAVIK_TEST_HOOKS
// Test and benchmark builds only: tells the harness when a page has loaded.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED && std::getenv("TAVIK_TEST_REPORT_LOADS") != nullptr) {
    std::fprintf(stderr, "tavik-test: page loaded %s\n", static_cast<const char*>(data));
    std::fflush(stderr);
  }
}

// Test builds only: with TAVIK_TEST_LOOP_PROBE set, a 30 ms timer on the main loop records the longest time
// between two of its ticks, to show whether anything held the main thread. Each gap over 40 ms is printed with
// the time our own callbacks ran in it (the longest of them named), the main thread's CPU time in it (a thread
// that was runnable but not run shows as a gap with little CPU time), and the longest callback of ours so far.
gint64 g_last_tick = 0;
gint64 g_last_tick_cpu = 0;
gint64 g_longest_gap = 0;
gint64 g_own_in_gap = 0;
gint64 g_own_cpu_in_gap = 0;
gint64 g_longest_own_in_gap = 0;
const char* g_longest_own_name = "none";
// Of that longest callback: its CPU time, and how often the thread waited in it (gave up the CPU) or was
// preempted (a busy machine took the CPU away).
gint64 g_longest_own_cpu = 0;
long g_longest_own_waits = 0;
long g_longest_own_preemptions = 0;
gint64 g_longest_own = 0;
const char* g_longest_own_overall_name = "none";
int g_own_depth = 0;

gint64 thread_cpu_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<gint64>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

rusage thread_usage() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage;
}

OwnWork::OwnWork(const char* name) : name_(name) {
  if (g_own_depth++ != 0) return;
  const rusage usage = thread_usage();
  start_waits_ = usage.ru_nvcsw;
  start_preemptions_ = usage.ru_nivcsw;
  start_ = g_get_monotonic_time();
  start_cpu_ = thread_cpu_us();
}

OwnWork::~OwnWork() {
  if (--g_own_depth != 0) return;
  const gint64 took = g_get_monotonic_time() - start_;
  const gint64 cpu = thread_cpu_us() - start_cpu_;
  g_own_in_gap += took;
  g_own_cpu_in_gap += cpu;
  if (took > g_longest_own_in_gap) {
    const rusage usage = thread_usage();
    g_longest_own_in_gap = took;
    g_longest_own_name = name_;
    g_longest_own_cpu = cpu;
    g_longest_own_waits = usage.ru_nvcsw - start_waits_;
    g_longest_own_preemptions = usage.ru_nivcsw - start_preemptions_;
  }
  if (took > g_longest_own) {
    g_longest_own = took;
    g_longest_own_overall_name = name_;
  }
}

gboolean on_probe_tick(gpointer) {
  const gint64 now = g_get_monotonic_time();
  const gint64 cpu = thread_cpu_us();
  if (g_last_tick != 0 && now - g_last_tick > g_longest_gap) g_longest_gap = now - g_last_tick;
  if (g_last_tick != 0 && now - g_last_tick > 40'000) {
    std::fprintf(stderr,
                 "tavik-test: loop gap %.1f ms ending at %.1f ms; ours %.1f ms (on CPU %.1f ms), longest %s %.1f ms "
                 "(on CPU %.1f ms, %ld waits, %ld preemptions); main thread on CPU %.1f ms\n",
                 static_cast<double>(now - g_last_tick) / 1000.0, static_cast<double>(now) / 1000.0,
                 static_cast<double>(g_own_in_gap) / 1000.0, static_cast<double>(g_own_cpu_in_gap) / 1000.0,
                 g_longest_own_name, static_cast<double>(g_longest_own_in_gap) / 1000.0,
                 static_cast<double>(g_longest_own_cpu) / 1000.0, g_longest_own_waits, g_longest_own_preemptions,
                 static_cast<double>(cpu - g_last_tick_cpu) / 1000.0);
  }
  g_last_tick = now;
  g_last_tick_cpu = cpu;
  g_own_in_gap = 0;
  g_own_cpu_in_gap = 0;
  g_longest_own_in_gap = 0;
  g_longest_own_name = "none";
  g_longest_own_cpu = 0;
  g_longest_own_waits = 0;
  g_longest_own_preemptions = 0;
  return G_SOURCE_CONTINUE;
}
void probe_mark(const char* what, const std::string& command) {
  // Only the large calls of the channel benchmark are marked: the save and its peer.
  if (std::getenv("TAVIK_TEST_LOOP_PROBE") == nullptr ||
      (command.find("save_workspace") == std::string::npos && command.find("channel_bench") == std::string::npos)) {
    return;
  }
  std::fprintf(stderr, "tavik-test: %s %s at %.1f ms\n", what, command.c_str(),
               static_cast<double>(g_get_monotonic_time()) / 1000.0);
}
double longest_loop_gap_ms() { return static_cast<double>(g_longest_gap) / 1000.0; }
// Test builds only, with TAVIK_TEST_LOOP_PROBE: the script-message channel with reply as the channel
// benchmark's second peer for a large argument. The page posts a text to `tavikChannelPeer`; the answer is its
// length in bytes once it has been taken out of the page's world as UTF-8, as a command would have to.
gboolean on_channel_peer_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  probe_mark("request", "channel_bench_script");
  {
    const OwnWork timing("script message");
    char* text = jsc_value_to_string(value);
    const double length = text != nullptr ? static_cast<double>(std::strlen(text)) : -1.0;
    g_free(text);
    JSCValue* answer = jsc_value_new_number(jsc_value_get_context(value), length);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  }
  probe_mark("answer", "channel_bench_script");
  return TRUE;
}
void add_channel_peer(WebKitWebView* view) {
  if (std::getenv("TAVIK_TEST_LOOP_PROBE") == nullptr) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  if (webkit_user_content_manager_register_script_message_handler_with_reply(manager, "tavikChannelPeer", nullptr)) {
    g_signal_connect(manager, "script-message-with-reply-received::tavikChannelPeer",
                     G_CALLBACK(on_channel_peer_message), nullptr);
  }
}
void start_loop_probe() {
  static bool started = false;
  if (started || std::getenv("TAVIK_TEST_LOOP_PROBE") == nullptr) return;
  started = true;
  g_timeout_add(30, on_probe_tick, nullptr);
}

// Test builds only, for the end-to-end tests of the command channel: with TAVIK_TEST_PAGE_SCRIPT naming a
// file, its text runs as the body of an async function in every page once loaded (argument `label`). When
// every page has finished it, the event in TAVIK_TEST_EMIT ("<label> <event> <payload JSON>") is delivered,
// and half a second later each page's `window.__tavikTest` is printed on standard error as
// "tavik-test: result <label> <JSON>", followed by "tavik-test: done".
struct PageScriptRun {
  WebShared* shared;
  std::size_t finished = 0;
  std::size_t collected = 0;
};

void print_result(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<PageScriptRun*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const char* label = static_cast<const char*>(g_object_get_data(view, "tavik-window-label"));
  char* json = value != nullptr ? jsc_value_to_json(value, 0) : nullptr;
  std::fprintf(stderr, "tavik-test: result %s %s\n", label, json != nullptr ? json : "null");
  if (error != nullptr) std::fprintf(stderr, "tavik-test: script error %s %s\n", label, error->message);
  g_free(json);
  g_clear_error(&error);
  if (value != nullptr) g_object_unref(value);
  if (++run->collected == run->shared->views.size()) {
    if (std::getenv("TAVIK_TEST_LOOP_PROBE") != nullptr) {
      std::fprintf(stderr, "tavik-test: longest main-loop gap %.1f ms\n", longest_loop_gap_ms());
      std::fprintf(stderr, "tavik-test: longest callback of ours %.1f ms (%s)\n",
                   static_cast<double>(g_longest_own) / 1000.0, g_longest_own_overall_name);
    }
    std::fprintf(stderr, "tavik-test: done\n");
  }
  std::fflush(stderr);
}

gboolean collect_results(gpointer data) {
  auto* run = static_cast<PageScriptRun*>(data);
  for (const auto& [label, view] : run->shared->views) {
    webkit_web_view_call_async_javascript_function(view, "return window.__tavikTest ?? null;", -1, nullptr, nullptr,
                                                   nullptr, nullptr, print_result, run);
  }
  return G_SOURCE_REMOVE;
}

void on_page_script_finished(GObject* view, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<PageScriptRun*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr) {
    std::fprintf(stderr, "tavik-test: script error %s %s\n",
                 static_cast<const char*>(g_object_get_data(view, "tavik-window-label")), error->message);
    g_clear_error(&error);
  }
  if (value != nullptr) g_object_unref(value);
  if (++run->finished != run->shared->views.size()) return;
  if (const char* emit = std::getenv("TAVIK_TEST_EMIT"); emit != nullptr) {
    const std::string text = emit;
    const auto first = text.find(' ');
    const auto second = first == std::string::npos ? first : text.find(' ', first + 1);
    if (second != std::string::npos) {
      deliver_event(*run->shared, text.substr(0, first), text.substr(first + 1, second - first - 1),
                    text.substr(second + 1));
    }
  }
  g_timeout_add(500, collect_results, run);
}

// Test builds only, with TAVIK_TEST_PAGE_SCRIPT: a page script can tell the harness what its page shows while
// it runs, with window.webkit.messageHandlers.tavikTestNote.postMessage(text); each note is printed on standard
// error as "tavik-test: note <label> <text>" (line breaks as blanks), so that a harness waits on the page's own
// state instead of on pixels.
void on_test_note(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  std::string line = text != nullptr ? text : "";
  g_free(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  std::fprintf(stderr, "tavik-test: note %s %s\n", static_cast<const char*>(data), line.c_str());
  std::fflush(stderr);
}

void listen_for_test_notes(WebKitWebView* view, const std::string& label) {
  if (std::getenv("TAVIK_TEST_PAGE_SCRIPT") == nullptr) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  g_signal_connect_data(manager, "script-message-received::tavikTestNote", G_CALLBACK(on_test_note),
                        g_strdup(label.c_str()), [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler(manager, "tavikTestNote");
}

void on_load_for_page_script(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  const char* path = std::getenv("TAVIK_TEST_PAGE_SCRIPT");
  if (event != WEBKIT_LOAD_FINISHED || path == nullptr) return;
  static PageScriptRun* run = new PageScriptRun{static_cast<WebShared*>(data)};
  gchar* body = nullptr;
  if (!g_file_get_contents(path, &body, nullptr, nullptr)) return;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "label",
                        g_variant_new_string(static_cast<const char*>(g_object_get_data(G_OBJECT(view), "tavik-window-label"))));
  webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_builder_end(&arguments), nullptr, nullptr,
                                                 nullptr, on_page_script_finished, run);
  g_free(body);
}
#endif

constexpr std::size_t kHeldEventsPerPage = 32;

void send_to_page(WebKitWebView* view, const std::string& event, const std::string& payload) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  static constexpr const char* kDeliver =
      "const ipc = window.__TAVIK_IPC__; if (ipc) { ipc.__deliver(event, payload); }";
  webkit_web_view_call_async_javascript_function(view, kDeliver, -1, g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

// Tells the page of a press on its view as the view takes it. The view hands the page its pointer events one at a
// time, the next only once the page has taken the last, but its keys on their own road: keys typed after a press
// can reach a busy page before the press does. This notice goes out now, ahead of the press and of every key typed
// after it, with the press's time and place, so that the page can give such keys to the field the press lands on
// (ui/src/shell/early_keys.ts). The time is the one the view gives the press's own event: the display server's
// time of the press, taken as the monotonic clock's, on the wall clock, which the page turns into its own.
gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;  // the second and third press of a click come as presses too
  auto* view = WEBKIT_WEB_VIEW(widget);
  const guint32 time = gdk_event_get_time(reinterpret_cast<GdkEvent*>(event));
  const double wall_now = static_cast<double>(g_get_real_time()) / 1000.0;
  const double wall_time =
      time == GDK_CURRENT_TIME
          ? wall_now
          : static_cast<double>(time) + wall_now - static_cast<double>(g_get_monotonic_time()) / 1000.0;
  double zoom = webkit_web_view_get_zoom_level(view);
  if (!(zoom > 0.0)) zoom = 1.0;
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&arguments, "{sv}", "time", g_variant_new_double(wall_time));
  g_variant_builder_add(&arguments, "{sv}", "x", g_variant_new_double(event->x / zoom));
  g_variant_builder_add(&arguments, "{sv}", "y", g_variant_new_double(event->y / zoom));
  static constexpr const char* kPress = "const ipc = window.__TAVIK_IPC__; if (ipc) { ipc.__press(time, x, y); }";
  webkit_web_view_call_async_javascript_function(view, kPress, -1, g_variant_builder_end(&arguments), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
  return FALSE;
}

// Tracks whether a view's page has loaded; once it has, the events kept for it are delivered in order.
void on_page_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* shared = static_cast<WebShared*>(data);
  const std::string label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kViewLabelKey));
  if (event == WEBKIT_LOAD_STARTED) {
    shared->loaded_pages.erase(label);
    if (shared->load_started) shared->load_started(label);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    shared->loaded_pages.insert(label);
    auto held = std::move(shared->held_events[label]);
    shared->held_events.erase(label);
    for (const auto& [name, payload] : held) send_to_page(view, name, payload);
  }
}

std::filesystem::path cache_base() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') return cache;
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".cache";
  }
  return {};
}

// The web view's folders, for what the pages keep (webview in the data folder) and for its cache (webview in the
// cache folder): both must be the user's own, closed to others. WebKit's own processes open them by path, so they
// get a path through a descriptor held for the rest of the program's life (open_folder_path), never the folders'
// names: a folder above renamed away after the start, and a link put in its place, redirects none of their files.
// The data folder's webview is made in the data folder held since the start's claim. Nothing when either folder
// cannot be had so (the pages then keep nothing past the run).
std::optional<std::pair<std::filesystem::path, std::filesystem::path>> web_view_folders() {
  const UniqueFd data_root = held_app_data_folder();
  const auto cache_base_folder = cache_base();
  if (!data_root.ok() || cache_base_folder.empty()) return std::nullopt;
  const auto cache_root = cache_base_folder / std::string(kAppIdentifier);
  if (!ensure_private_folder(cache_root)) return std::nullopt;
  const UniqueFd cache_root_fd = open_folder_no_follow(cache_root);
  struct stat cache_root_info {};
  if (!cache_root_fd.ok() || ::fstat(cache_root_fd.get(), &cache_root_info) != 0 ||
      cache_root_info.st_uid != ::geteuid() || (cache_root_info.st_mode & 022) != 0) {
    return std::nullopt;
  }
  UniqueFd data_folder = open_private_folder_in(data_root.get(), "webview");
  UniqueFd cache_folder = open_private_folder_in(cache_root_fd.get(), "webview");
  if (!data_folder.ok() || !cache_folder.ok()) return std::nullopt;
  // Held, like the web context that uses them, until the process ends.
  auto folders = std::make_pair(open_folder_path(data_folder.release()), open_folder_path(cache_folder.release()));
  return folders;
}

// The pages' languages (navigator.languages, which the "system" language setting follows) are the desktop's as
// GLib reads them for the native texts: LANGUAGE first, then LC_ALL, LC_MESSAGES, LANG. Left alone, WebKit
// goes by LC_CTYPE only, so a desktop whose language list says German over another locale got an English
// page beside German native texts. Forms with a codeset or modifier and the C locale carry no language.
void set_page_languages(WebKitWebContext* context) {
  std::vector<std::string> tags;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) {
    const std::string_view entry(*name);
    if (entry == "C" || entry == "POSIX" || entry.find_first_of(".@") != std::string_view::npos) continue;
    if (std::find(tags.begin(), tags.end(), entry) == tags.end()) tags.emplace_back(entry);
  }
  if (tags.empty()) return;
  std::vector<const gchar*> list;
  for (const auto& tag : tags) list.push_back(tag.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace

WebKitWebContext* web_context(WebShared& shared) {
  if (shared.context != nullptr) return shared.context;
  // One persistent data manager: both pages share web storage (the language choice lives there).
  WebKitWebsiteDataManager* data = nullptr;
  const auto folders = web_view_folders();
  if (folders) {
    data = webkit_website_data_manager_new("base-data-directory", folders->first.c_str(), "base-cache-directory",
                                           folders->second.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  shared.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(shared.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  set_page_languages(shared.context);
  webkit_web_context_register_uri_scheme(shared.context, kAssetScheme, on_asset_request, &shared, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shared.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAssetScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAssetScheme);
  webkit_web_context_register_uri_scheme(shared.context, kIpcScheme, on_ipc_request, &shared, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(security, kIpcScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kIpcScheme);
  return shared.context;
}

namespace {
// A view leaves the shared table when it is finalised.
struct ForgetView {
  WebShared* shared;
  std::string label;
};
constexpr const char* kForgetViewKey = "tavik-forget-view";
void forget_view(gpointer data, GObject* gone) {
  auto* forget = static_cast<ForgetView*>(data);
  const auto it = forget->shared->views.find(forget->label);
  if (it != forget->shared->views.end() && G_OBJECT(it->second) == gone) forget->shared->views.erase(it);
  delete forget;
}
}  // namespace

// A page of ours reports that what it shows is drawn whole (window.drawn() of ipc_page_script.js): the window,
// when it waits unseen for that, is made seen. Only a page on our own origin is heard.
void on_drawn_message(WebKitUserContentManager* manager, WebKitJavascriptResult*, gpointer data) {
  auto& shared = *static_cast<WebShared*>(data);
  const std::string own_prefix = std::string(kAssetScheme) + "://" + kAssetHost + "/";
  for (const auto& [label, view] : shared.views) {
    if (webkit_web_view_get_user_content_manager(view) != manager) continue;
    const char* page = webkit_web_view_get_uri(view);
    if (page != nullptr && g_str_has_prefix(page, own_prefix.c_str()) && shared.drawn) shared.drawn(std::string(label));
    return;
  }
}

void release_views(WebShared& shared) {
  for (const auto& [label, view] : shared.views) {
    g_signal_handlers_disconnect_by_data(view, &shared);
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view), &shared);
    if (auto* forget = static_cast<ForgetView*>(g_object_steal_data(G_OBJECT(view), kForgetViewKey))) {
      g_object_weak_unref(G_OBJECT(view), forget_view, forget);
      delete forget;
    }
  }
  shared.views.clear();
}

GtkWidget* new_web_view(WebShared& shared, const WindowOptions& options) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Where GL is drawn in software, a view that need not be see-through puts its page together without GL: its first
  // picture after its window is shown then comes several times sooner (with GL, llvmpipe compiles and runs the
  // compositor's shaders on the processors the page needs itself; the workspace stayed an empty window for seconds).
  // The bar keeps GL, which its see-through background needs.
  if (!options.transparent && graphics_in_software()) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(shared), "settings", settings, nullptr));
  g_object_unref(settings);
  // The first view has set up this process's graphics; its page's process starts with the load below.
  give_shader_cache_back();
  if (options.transparent) {
    const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
    webkit_web_view_set_background_color(view, &clear);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &shared);
  g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  // Before the view's own handler, which may hold the press back from the page.
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  // The label travels with the view: the channel learns the caller from the view, never from the call.
  g_object_set_data_full(G_OBJECT(view), kViewLabelKey, g_strdup(options.label.c_str()), g_free);
  shared.views[options.label] = view;
  g_signal_connect(view, "load-changed", G_CALLBACK(on_page_load_changed), &shared);
  auto* forget = new ForgetView{&shared, options.label};
  g_object_weak_ref(G_OBJECT(view), forget_view, forget);
  g_object_set_data(G_OBJECT(view), kForgetViewKey, forget);
  const std::string page_script = ipc_page_script();
  WebKitUserScript* script =
      webkit_user_script_new(page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
  webkit_user_script_unref(script);
  g_signal_connect(webkit_web_view_get_user_content_manager(view), "script-message-received::tavikDrawn",
                   G_CALLBACK(on_drawn_message), &shared);
  webkit_user_content_manager_register_script_message_handler(webkit_web_view_get_user_content_manager(view),
                                                              "tavikDrawn");
#ifdef TAVIK_TEST_HOOKS
  g_signal_connect_data(view, "load-changed", G_CALLBACK(on_load_changed), g_strdup(options.label.c_str()),
                        [](gpointer p, GClosure*) { g_free(p); }, GConnectFlags{});
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_for_page_script), &shared);
  listen_for_test_notes(view, options.label);
  start_loop_probe();
  add_channel_peer(view);
#endif
  const std::string address = std::string(kAssetScheme) + "://" + kAssetHost + "/" + options.page;
  webkit_web_view_load_uri(view, address.c_str());
  return GTK_WIDGET(view);
}

bool deliver_event(WebShared& shared, std::string_view label, std::string_view event, const std::string& payload) {
  const OwnWork timing("event");
  const std::string key(label);
  const auto it = shared.views.find(key);
  if (it == shared.views.end()) return true;
  if (!shared.loaded_pages.contains(key)) {
    auto& held = shared.held_events[key];
    if (held.size() == kHeldEventsPerPage) held.pop_front();
    held.emplace_back(std::string(event), payload);
    return true;
  }
  send_to_page(it->second, std::string(event), payload);
  return true;
}

}  // namespace tavik::platform::gtk
