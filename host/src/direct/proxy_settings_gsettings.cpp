// GLib's headers use names that Qt defines as macros; this file includes no Qt header.
#include "direct/proxy_settings_gsettings.h"

#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace vyntra {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";
// Limits the whole exchange with the child, not each single wait.
constexpr int kReaderTimeoutMs = 5000;

std::string address(const DesktopProxyHost& entry) {
  std::string host = entry.host;
  // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" with port 8080
  // gives "[::1]:8080". A host already in brackets stays as it is.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return host + ":" + std::to_string(entry.port);
}

bool configured(const DesktopProxyHost& entry) { return !entry.host.empty() && entry.port != 0; }

// Frees a GObject or a GSettingsSchema when it goes out of scope.
template <class T, void (*Free)(T*)>
struct GPtr {
  // Public so that g_object_get can store a reference straight into it. The wrapper owns that
  // reference, and copying is deleted because two owners would free it twice.
  T* ptr = nullptr;
  explicit GPtr(T* p) : ptr(p) {}
  GPtr(const GPtr&) = delete;
  GPtr& operator=(const GPtr&) = delete;
  ~GPtr() {
    if (ptr) Free(ptr);
  }
};
// g_object_unref takes an untyped pointer, while the template needs a function of the exact
// pointer type.
void unref_object(GSettings* s) { g_object_unref(s); }
using SettingsPtr = GPtr<GSettings, unref_object>;
using SchemaPtr = GPtr<GSettingsSchema, g_settings_schema_unref>;

std::string string_key(GSettings* settings, const char* key) {
  SchemaPtr schema(nullptr);
  g_object_get(settings, "settings-schema", &schema.ptr, nullptr);
  // GSettings aborts the process when asked for a key its schema lacks, so the schema is consulted
  // first and a missing key reads as empty.
  if (!schema.ptr || !g_settings_schema_has_key(schema.ptr, key)) return {};
  gchar* value = g_settings_get_string(settings, key);
  std::string out = value ? value : "";
  g_free(value);
  return out;
}

DesktopProxyHost host_child(GSettings* settings, GSettingsSchema* schema, const char* name) {
  DesktopProxyHost entry;
  gchar** children = g_settings_schema_list_children(schema);
  // Asking GSettings for an undeclared child is fatal as well. When the child is absent, the
  // default entry with no host and port 0 goes back, which configured() treats as not set.
  const bool has_child = children && g_strv_contains(const_cast<const gchar* const*>(children), name);
  g_strfreev(children);
  if (!has_child) return entry;
  SettingsPtr child(g_settings_get_child(settings, name));
  SchemaPtr child_schema(nullptr);
  g_object_get(child.ptr, "settings-schema", &child_schema.ptr, nullptr);
  if (!child_schema.ptr) return entry;
  entry.host = string_key(child.ptr, "host");
  if (g_settings_schema_has_key(child_schema.ptr, "port")) entry.port = g_settings_get_int(child.ptr, "port");
  return entry;
}

// Each open reads the desktop settings afresh and returns a key over that snapshot; later changes
// do not reach a key already opened.
class ValuesSource : public InternetSettingsSource {
 public:
  explicit ValuesSource(DesktopReadMode mode) : mode_(mode) {}
  std::unique_ptr<SettingsKey> open() override;

 private:
  DesktopReadMode mode_;
};

std::optional<SettingsValues> read_in_process() {
  const auto config = read_desktop_proxy_config();
  if (!config) return std::nullopt;
  return map_desktop_proxy(*config);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A pipe may accept only part of the bytes, so the view shrinks by what was written and the
    // loop continues. An interrupted call is simply repeated.
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Runs the GIO reader in a forked child and reads its answer from a pipe.
std::optional<SettingsValues> read_in_child() {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    close(fds[0]);
    const auto values = read_in_process();
    // Exit status 0 means that the settings were read and every byte of the answer was written;
    // the parent relies on this.
    const bool ok = values && write_all(fds[1], encode_settings_values(*values));
    // _exit skips the exit handlers and stdio buffers inherited from the parent, which must not
    // run or be flushed a second time here.
    _exit(ok ? 0 : 1);
  }
  // The parent has to drop its own write end, or the pipe would never report end of file and the
  // loop would wait until the deadline.
  close(fds[1]);
  std::string answer;
  // A fixed point on the steady clock: answers arriving in small portions or repeated
  // interruptions cannot extend the wait, nor can a change of the system time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReaderTimeoutMs);
  bool finished = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd pfd{fds[0], POLLIN, 0};
    const int ready = poll(&pfd, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Only end of file marks a complete answer. A timeout, a poll failure or a read error leaves
      // the flag false.
      finished = n == 0;
      break;
    }
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  // Without a complete answer the child may still be running, and waitpid below would block on it.
  // It has not been reaped yet, so the pid still belongs to it.
  if (!finished) kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child in every case, so that no zombie remains.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // End of file alone proves little, since a child that fails closes the pipe too. The exit status
  // tells a full answer from an empty or partial one.
  if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return decode_settings_values(answer);
}

std::unique_ptr<SettingsKey> ValuesSource::open() {
  auto values = mode_ == DesktopReadMode::ChildProcess ? read_in_child() : read_in_process();
  if (!values) return nullptr;
  return std::make_unique<MapSettingsKey>(std::move(*values));
}

void put_u32(std::string& out, std::uint32_t n) {
  // Low byte first: 258 is written as 02 01 00 00.
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
}

bool take_u32(std::string_view& in, std::uint32_t& n) {
  // On too little input the view stays unchanged and the caller gives up.
  if (in.size() < 4) return false;
  n = 0;
  for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[i])) << (8 * i);
  in.remove_prefix(4);
  return true;
}

bool take_bytes(std::string_view& in, std::uint32_t size, std::string_view& bytes) {
  // The size comes from the input itself, so it is compared with what is left before use. The
  // result is a view into the same buffer.
  if (in.size() < size) return false;
  bytes = in.substr(0, size);
  in.remove_prefix(size);
  return true;
}

}  // namespace

SettingsValues map_desktop_proxy(const DesktopProxyConfig& config) {
  SettingsValues values;
  values["ProxyEnable"] = reg_dword(config.mode == "manual" ? 1 : 0);

  std::string server;
  const bool lone_http = configured(config.http) && !configured(config.https) && !configured(config.socks);
  if (lone_http) {
    server = address(config.http);
  } else {
    // With http at a:80 and socks at c:1080 the text is "http=a:80;socks=c:1080", the form
    // proxy_specification splits again.
    for (const auto& [scheme, entry] :
         {std::pair{"http", &config.http}, std::pair{"https", &config.https}, std::pair{"socks", &config.socks}}) {
      if (!configured(*entry)) continue;
      if (!server.empty()) server += ';';
      server += scheme;
      server += '=';
      server += address(*entry);
    }
  }
  // With no configured host the value is left out; it then reads back as an empty text, from which
  // no proxy specification is made.
  if (!server.empty()) values["ProxyServer"] = reg_string(server);

  std::string bypass;
  for (const auto& host : config.ignore_hosts) {
    if (!bypass.empty()) bypass += ';';
    bypass += host;
  }
  values["ProxyOverride"] = reg_string(bypass);

  // Limited to "auto" because proxy_browser_arguments gives up on any non-empty address here. One
  // left over from earlier would otherwise switch off a manual proxy.
  if (config.mode == "auto") values["AutoConfigURL"] = reg_string(config.autoconfig_url);
  return values;
}

std::optional<DesktopProxyConfig> read_desktop_proxy_config() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return std::nullopt;
  // Looked up first because creating GSettings for a schema that is not installed aborts the
  // process. The default source is borrowed from GLib and is not released here.
  SchemaPtr schema(g_settings_schema_source_lookup(source, kProxySchema, TRUE));
  if (!schema.ptr) return std::nullopt;
  SettingsPtr settings(g_settings_new_full(schema.ptr, nullptr, nullptr));

  DesktopProxyConfig config;
  config.mode = string_key(settings.ptr, "mode");
  config.autoconfig_url = string_key(settings.ptr, "autoconfig-url");
  if (g_settings_schema_has_key(schema.ptr, "ignore-hosts")) {
    gchar** hosts = g_settings_get_strv(settings.ptr, "ignore-hosts");
    for (gchar** h = hosts; h && *h; ++h) config.ignore_hosts.emplace_back(*h);
    g_strfreev(hosts);
  }
  config.http = host_child(settings.ptr, schema.ptr, "http");
  config.https = host_child(settings.ptr, schema.ptr, "https");
  config.socks = host_child(settings.ptr, schema.ptr, "socks");
  return config;
}

std::string encode_settings_values(const SettingsValues& values) {
  // Layout: a count, then for each value the name's size, the name, the type, the data's size and
  // the data. A lone ProxyEnable takes 4 + 4 + 11 + 4 + 4 + 4 = 31 bytes.
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(values.size()));
  for (const auto& [name, value] : values) {
    put_u32(out, static_cast<std::uint32_t>(name.size()));
    out += name;
    put_u32(out, static_cast<std::uint32_t>(value.type));
    put_u32(out, static_cast<std::uint32_t>(value.data.size()));
    out.append(value.data.begin(), value.data.end());
  }
  return out;
}

std::optional<SettingsValues> decode_settings_values(std::string_view in) {
  SettingsValues values;
  std::uint32_t count = 0;
  if (!take_u32(in, count)) return std::nullopt;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t name_size = 0, type = 0, data_size = 0;
    std::string_view name, data;
    // The reads must follow the order of encode_settings_values, and short-circuiting stops at the
    // first that fails. The type is checked against the last enumerator before it is cast. Nothing
    // is reserved from the count, so an excessive one just runs out of input.
    if (!take_u32(in, name_size) || !take_bytes(in, name_size, name) || !take_u32(in, type) ||
        type > static_cast<std::uint32_t>(RegType::Qword) || !take_u32(in, data_size) ||
        !take_bytes(in, data_size, data)) {
      return std::nullopt;
    }
    values[std::string(name)] =
        RegValue{static_cast<RegType>(type), std::vector<std::uint8_t>(data.begin(), data.end())};
  }
  // Leftover bytes mean that the count and the content disagree, so the whole answer is refused.
  if (!in.empty()) return std::nullopt;
  return values;
}

std::unique_ptr<InternetSettingsSource> desktop_internet_settings(DesktopReadMode mode) {
  return std::make_unique<ValuesSource>(mode);
}

std::unique_ptr<InternetSettingsSource> system_internet_settings() {
  // The caller goes on to change the environment, so GIO's threads have to stay in the child.
  return desktop_internet_settings(DesktopReadMode::ChildProcess);
}

}  // namespace vyntra
