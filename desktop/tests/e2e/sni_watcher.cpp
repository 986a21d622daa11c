// A minimal status-notifier watcher for the end-to-end tests, standing in for the desktop's tray host: owns
// org.kde.StatusNotifierWatcher on the session bus, says a host is present, and prints each item that
// registers as "registered <bus name> <service or object path>". Prints "watcher ready" once it owns the name.
//   tavik_e2e_sni_watcher

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description, which is why on_call can unpack its
// argument without testing the type. The names here must stay in step with those compared in
// on_call and on_get.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// In order of registration; a repeated registration is listed again, and entries are not removed.
std::vector<std::string> items;

void on_call(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* interface,
             const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // The &s form borrows the string from parameters, so it is copied into entry before being
    // kept.
    g_variant_get(parameters, "(&s)", &service);
    // An item names either its bus name or (as the indicator library does) its object path.
    const std::string entry = service[0] == '/' ? std::string(sender) + service : std::string(service);
    // An item at :1.7 that sends /Item is kept as ":1.7/Item"; one that sends a bus name is kept
    // under that name.
    items.push_back(entry);
    std::printf("registered %s %s\n", sender, service);
    std::fflush(stdout);
    // No destination is given, so the signal goes to every listener on the bus.
    g_dbus_connection_emit_signal(connection, nullptr, path, interface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", entry.c_str()), nullptr);
  }
  // Both methods end here with an empty reply; without one the caller would wait until its
  // timeout. Registering a host does nothing more.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer) {
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // What remains is the list of items. The builder is given its type, so an empty list is still a
  // valid array of strings.
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
  for (const auto& item : items) g_variant_builder_add(&list, "s", item.c_str());
  return g_variant_builder_end(&list);
}

const GDBusInterfaceVTable kVTable{on_call, on_get, nullptr, {}};

// Runs once the bus is connected but before the name is requested, so the object is already there
// when clients see the name. The node info must outlive the registration; main does not free it.
void on_bus(GDBusConnection* connection, const gchar*, gpointer data) {
  auto* info = static_cast<GDBusNodeInfo*>(data);
  GError* error = nullptr;
  if (g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", info->interfaces[0], &kVTable,
                                        nullptr, nullptr, &error) == 0) {
    std::fprintf(stderr, "watcher: %s\n", error->message);
    g_error_free(error);
  }
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("watcher ready\n");
  std::fflush(stdout);
}

// Also called when the bus cannot be reached. Exiting at once lets the test fail early instead of
// waiting for the ready line.
void on_name_lost(GDBusConnection*, const gchar*, gpointer) {
  std::fprintf(stderr, "watcher: the name org.kde.StatusNotifierWatcher could not be owned\n");
  std::exit(1);
}

}  // namespace

int main() {
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (info == nullptr) {
    std::fprintf(stderr, "watcher: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                 on_name_lost, info, nullptr);
  // Nothing here quits the loop, so the watcher runs until it is ended from outside or loses the
  // name.
  g_main_loop_run(loop);
  return 1;
}
