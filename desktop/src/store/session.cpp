/*
 * Stores one session text in an encrypted file together with the origin it belongs to, and hands
 * it back only while that origin is still the configured one. Reading and changing both take the
 * store lock first and then, briefly, the settings lock; code that needs both must keep this order
 * or risk a deadlock. A mismatch reads as no session, but is an error when saving or deleting. A
 * completed change is announced to all windows.
 */
#include "store/session.hpp"

#include "store/address_rule.hpp"
#include "store/store_errors.hpp"
#include "store/text_checks.hpp"
#include "tavik/json.hpp"

namespace tavik::store {
namespace {

struct ParsedEnvelope {
  std::int64_t version = 0;
  std::string origin;
  std::string session;
};

std::optional<ParsedEnvelope> parse_envelope(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::nullopt;
  ParsedEnvelope out;
  if (value->is_array()) {
    const json::Json& a = *value;
    if (a.size() != 3 || !a[0].is_number_integer() || !a[1].is_string() || !a[2].is_string()) return std::nullopt;
    const auto version = a[0].get<std::int64_t>();
    if (version < 0 || version > 255) return std::nullopt;
    out.version = version;
    out.origin = a[1].get<std::string>();
    out.session = a[2].get<std::string>();
    return out;
  }
  auto reader = json::ObjectReader::of(*value);
  if (!reader) return std::nullopt;
  auto version = reader->integer("version", 0, 255);
  auto origin = reader->string("supabaseOrigin");
  auto session = reader->string("session");
  if (!version || !origin || !session || !reader->deny_unknown({"version", "supabaseOrigin", "session"})) {
    return std::nullopt;
  }
  out.version = *version;
  out.origin = std::move(*origin);
  out.session = std::move(*session);
  return out;
}

// Wipes the caller's string after copying it. The string keeps its length but then holds zero
// bytes, so it must not be used as text afterwards.
SecretString to_secret(std::string& text) {
  SecretString out(text.begin(), text.end());
  secure_zero(text.data(), text.size());
  return out;
}

// Runs after the file was changed, so NATIVE_STATE from here does not mean that the save or delete
// was undone.
Status send_updated(EventEmitter& emitter, std::string_view label) {
  if (!emitter.emit_to_all_windows(kSessionUpdatedEvent, window_label_payload(label))) {
    return fail(errors::NATIVE_STATE);
  }
  return {};
}

}  // namespace

std::string window_label_payload(std::string_view label) {
  json::Writer w;
  w.begin_object().key("windowLabel").string(label).end_object();
  return w.take();
}

SecretString write_session_envelope_json(const SessionEnvelope& record) {
  json::Writer w;
  w.begin_object();
  json::write_version_field(w, record.version);
  w.key("supabaseOrigin").string(record.supabaseOrigin);
  // The session is itself JSON but is stored as a string, so its quotes are escaped: {"a":1}
  // becomes "{\"a\":1}".
  w.key("session").string(std::string_view(record.session.data(), record.session.size()));
  w.end_object();
  std::string text = w.take();
  return to_secret(text);
}

std::optional<SecretString> read_session_envelope(std::string_view text,
                                                  const std::optional<std::string>& expected_origin) {
  auto parsed = parse_envelope(text);
  if (!parsed) return std::nullopt;
  std::optional<SecretString> result;
  if (parsed->version == 1 && expected_origin && parsed->origin == *expected_origin) {
    result = to_secret(parsed->session);
  }
  // An accepted session was already wiped by to_secret; this also covers one refused for its
  // version or origin.
  secure_zero(parsed->session.data(), parsed->session.size());
  return result;
}

std::optional<SecretString> session_from_file_text(const std::optional<std::string_view>& text,
                                                   const std::optional<std::string>& expected_origin) {
  if (!text) return std::nullopt;
  return read_session_envelope(*text, expected_origin);
}

// An error means the settings could not be locked; a success holding none means no usable address
// is configured. The origin is returned as its own string, so the settings lock is released on
// return.
Result<std::optional<std::string>> configured_supabase_origin(NativeState& state) {
  auto settings = state.settings.lock();
  if (!settings) return unexpected(std::move(settings).error());
  return supabase_origin_of((*settings)->supabaseUrl);
}

Result<std::optional<SecretString>> read_session_blocking(NativeState& state,
                                                          const std::optional<std::string>& supabase_url,
                                                          const StoreFiles& files) {
  auto lock = state.store_lock.lock();
  if (!lock) return unexpected(std::move(lock).error());
  auto configured = configured_supabase_origin(state);
  if (!configured) return unexpected(std::move(configured).error());
  if (!supabase_url) return std::optional<SecretString>{};
  const auto requested = supabase_origin_of(*supabase_url);
  if (!requested || !*configured || **configured != *requested) return std::optional<SecretString>{};
  auto plaintext = read_store_plaintext(kSessionFile, files);
  if (!plaintext) return unexpected(std::move(plaintext).error());
  if (!*plaintext) return std::optional<SecretString>{};
  const SecretBytes& bytes = **plaintext;
  return session_from_file_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                *configured);
}

Status set_session_blocking(NativeState& state, EventEmitter& emitter, const std::optional<std::string>& session,
                            const std::optional<std::string>& supabase_url, std::string_view window_label,
                            const StoreFiles& files) {
  auto lock = state.store_lock.lock();
  if (!lock) return unexpected(std::move(lock).error());
  if (session) {
    const auto requested = supabase_url ? supabase_origin_of(*supabase_url) : std::nullopt;
    auto configured = configured_supabase_origin(state);
    if (!configured) return unexpected(std::move(configured).error());
    // Saving needs an origin on both sides, so a session cannot be stored without an address or
    // while none is configured.
    if (!requested || !*configured || **configured != *requested) return fail(store_errors::SESSION_ORIGIN_MISMATCH);
    SessionEnvelope record;
    record.version = 1;
    record.supabaseOrigin = *requested;
    record.session.assign(session->begin(), session->end());
    const SecretString text = write_session_envelope_json(record);
    if (auto written = write_store_file(kSessionFile, std::string_view(text.data(), text.size()), files); !written) {
      return written;
    }
  } else {
    if (supabase_url) {
      const auto requested = supabase_origin_of(*supabase_url);
      auto configured = configured_supabase_origin(state);
      const std::optional<std::string> configured_origin = configured ? *configured : std::nullopt;
      // Two missing origins are equal here, unlike when saving: with nothing configured, an empty
      // address still lets the session be deleted. Without any address the check is skipped and
      // the deletion goes ahead.
      if (requested != configured_origin) return fail(store_errors::SESSION_ORIGIN_MISMATCH);
    }
    // A file that is already gone counts as deleted, so the event below is sent in that case too.
    if (auto deleted = delete_session_file(files); !deleted) return deleted;
  }
  return send_updated(emitter, window_label);
}

Result<std::string> get_session(NativeState& state, const std::optional<std::string>& supabase_url,
                                const StoreFiles& files) {
  auto session = read_session_blocking(state, supabase_url, files);
  if (!session) return unexpected(std::move(session).error());
  if (!*session) return std::string("null");
  std::string reply;
  json::append_quoted(reply, std::string_view((*session)->data(), (*session)->size()));
  return reply;
}

Result<std::string> set_session(NativeState& state, EventEmitter& emitter, std::string_view calling_label,
                                const std::optional<std::string>& session,
                                const std::optional<std::string>& supabase_url, const StoreFiles& files) {
  // Checked before any lock is taken. The limit counts bytes, so 32768 pass and 32769 are refused;
  // a missing session skips the check because it asks for deletion.
  if (session && (session->size() > kMaxSessionBytes || !is_well_formed_json(*session, kMaxSessionDepth))) {
    return fail(store_errors::SESSION_INVALID);
  }
  if (auto done = set_session_blocking(state, emitter, session, supabase_url, calling_label, files); !done) {
    return unexpected(std::move(done).error());
  }
  return std::string("null");
}

}  // namespace tavik::store
