/*
 * Assembles the fixed configuration the program starts with. build_app_context fills one
 * AppContext from the build constants, the helpers above it and the asset table it takes over. The
 * desktop's large icon size has to be stored before that call, because the window icon is scaled
 * there once. A version or development address that does not parse ends the process, while an
 * unreadable icon only leaves its optional empty.
 */
#include "app_context.h"

#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "build_settings.h"

// Stays outside the namespaces because Q_INIT_RESOURCE declares the resource's init function where
// it is used, and inside vyntra it would name a function that does not exist.
static void init_icon_resources() { Q_INIT_RESOURCE(icons); }

namespace vyntra {
namespace {

[[noreturn]] void fatal(const std::string& what) {
  std::fprintf(stderr, "vyntra: %s\n", what.c_str());
  // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
  // pushed out first.
  std::fflush(stderr);
  std::_Exit(101);
}

std::string join(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string development_port(const std::string& service_host) {
  const std::string prefix = "localhost:";
  // Searching backwards from position 0 can match only at the start, so "mylocalhost:8443" gives
  // no port.
  if (service_host.rfind(prefix, 0) != 0) return {};
  const std::string port = service_host.substr(prefix.size());
  // Takes one to five digits; "localhost:" and "localhost:84a" give the same empty result as a
  // host that is not local.
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return {};
  return port;
}

std::string content_security_policy() {
  return content_security_policy(build::kServiceHost, build::kMediaHost, build::kGifDomain);
}

std::string content_security_policy(const std::string& service, const std::string& media, const std::string& gifs) {
  // "*." matches subdomains but not the domain itself, so both forms are listed.
  std::vector<std::string> images = {"'self'", "data:", "blob:", "https://" + gifs, "https://*." + gifs};
  // A source without a port covers only the default one, 443 for https, so a development port
  // needs entries of its own.
  if (const std::string port = development_port(service); !port.empty()) {
    images.push_back("https://" + gifs + ":" + port);
    images.push_back("https://*." + gifs + ":" + port);
  }
  // Fetch directives left out here, such as font-src, fall back to default-src. 'wasm-unsafe-eval'
  // lets WebAssembly compile without also allowing eval. An inline script runs only if its hash is
  // added to script-src.
  const std::vector<std::pair<std::string, std::vector<std::string>>> directives = {
      {"default-src", {"'self'"}},
      {"connect-src",
       {"'self'", "ipc:", "http://ipc.localhost", "https://" + service, "wss://" + service, "https://" + media,
        "wss://" + media}},
      {"img-src", images},
      {"media-src", {"'self'", "blob:", "mediastream:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"script-src", {"'self'", "'wasm-unsafe-eval'"}},
      {"worker-src", {"'self'", "blob:"}},
  };
  std::vector<std::string> texts;
  for (const auto& [name, sources] : directives) texts.push_back(name + " " + join(sources, " "));
  return join(texts, "; ");
}

QJsonObject updater_settings() {
  QJsonObject settings;
  settings.insert("endpoints", QJsonArray{QString::fromStdString("https://" + std::string(build::kServiceHost) +
                                                                 "/updates/windows.json")});
  settings.insert("pubkey", QString::fromUtf8(build::kUpdatePubkey));
  settings.insert("windows", QJsonObject{{"installMode", "passive"}});
  return settings;
}

WindowSpec main_window_spec() {
  WindowSpec spec;
  spec.label = "main";
  spec.url = "index.html";
  spec.title = "Vyntra";
  spec.width = 1100;
  spec.height = 720;
  spec.min_width = 760;
  spec.min_height = 500;
  spec.center = true;
  spec.visible = false;
  spec.drag_drop_enabled = false;
  return spec;
}

std::optional<fw::RgbaImage> load_default_window_icon(int large_icon_size) {
  // Zero and negative sizes mean the size is unknown and become 32.
  const int size = large_icon_size < 1 ? 32 : large_icon_size;
  // The program's icon set: pick the smallest image at least as large as
  // wanted (else the largest) and scale it to the exact size.
  static const int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
  // A size of 40 stops at 48 and is scaled down; 300 matches no entry, keeps 256 and is scaled up.
  int pick = 256;
  for (int s : kSizes) {
    if (s >= size) {
      pick = s;
      break;
    }
  }
  init_icon_resources();
  // arg replaces both %1 marks, so 32 gives "32x32.png".
  QImageReader reader(QString(":/vyntra/icons/%1x%1.png").arg(pick));
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  if (image.width() != size || image.height() != size)
    image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  // This format fixes the byte order as R, G, B, A on every machine, and scaling may have changed
  // the format, so the conversion comes last.
  image = image.convertToFormat(QImage::Format_RGBA8888);
  fw::RgbaImage out;
  out.width = static_cast<uint32_t>(image.width());
  out.height = static_cast<uint32_t>(image.height());
  out.rgba.resize(size_t(out.width) * out.height * 4);
  // Copying row by row packs the pixels tightly, whatever the image's own line length is.
  for (int y = 0; y < image.height(); ++y)
    std::copy_n(image.constScanLine(y), out.width * 4, out.rgba.data() + size_t(y) * out.width * 4);
  return out;
}

namespace {
// Atomic so that it can be set on one thread and read on another; 0 stands for unknown.
std::atomic<int> g_large_icon_size{0};
}

void set_system_large_icon_size(int size) { g_large_icon_size = size; }
int system_large_icon_size() { return g_large_icon_size; }

std::unique_ptr<AppContext> build_app_context(EmbeddedAssetTable assets) {
  auto ctx = std::make_unique<AppContext>();
  auto& config = ctx->config;
  config.product_name = "Vyntra";
  config.main_binary_name = "vyntra";
  // An override whose first character is the terminator counts as unset.
  config.version = *build::kVersionOverride ? build::kVersionOverride : "0.23.0";
  config.identifier = "ru.tamiska.vyntra";
  config.windows.push_back(main_window_spec());

  config.csp = content_security_policy();

  // StrictMode makes a malformed address invalid where the default mode would try to repair it.
  config.dev_url = QUrl("http://localhost:1420/", QUrl::StrictMode);
  if (!config.dev_url.isValid()) fatal("invalid development address: " + config.dev_url.errorString().toStdString());
  config.frontend_dist = "../dist";
  config.packaging_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};

  config.plugins.insert("updater", updater_settings());

  ctx->assets = std::move(assets);
  ctx->default_window_icon = load_default_window_icon(system_large_icon_size());

  ctx->package.name = "Vyntra";
  // Parsed from the string stored above, so the package and the configuration carry the same
  // version.
  auto version = SemVer::parse(config.version);
  if (!version) fatal(version.error());
  ctx->package.version = *version;
  ctx->package.authors = "Vyntra developers";
  ctx->package.description = "Vyntra desktop client";
  ctx->package.package_name = "vyntra";

  ctx->permissions = build_permission_table();
  return ctx;
}

}  // namespace vyntra
