// Windows, web views and the command bridge.
//
// The bridge: the native message handler is registered in an isolated script
// world that only the top frame of our own page scheme is given. The page
// (main world) asks through a DOM event, the isolated script posts the request
// to us and hands the reply back through another DOM event. So nothing a
// sub-frame, a page of another scheme or a script injected through content can
// reach calls a command directly, and every message handler lives here.
//
// Navigation: a window shows only our page scheme. Any other navigation is
// refused; http, https, mailto and tel go to the desktop's default
// application instead.
#include "shell/shell.h"

#include <algorithm>
#include <cstring>
#include <iostream>

#include "app/corps_binaires.h"
#include "app/request_line.h"

namespace velunara {
namespace {

const char* kBridgeWorld = "velunara-pont";
const char* kHandlerName = "velunara";

// Page side of the bridge, in the isolated world. Requests and replies are
// strings, which cross between worlds as they are.
const char* kBridgeScript = R"JS((() => {
  if (location.protocol !== 'velunara:') return;
  const handler = window.webkit.messageHandlers.velunara;
  const post = (text) => handler.postMessage(text).then(
    (reply) => document.dispatchEvent(new CustomEvent('velunara:reponse', { detail: reply })),
    (error) => console.error('[pont]', error));
  document.addEventListener('velunara:requete', (event) => {
    if (typeof event.detail === 'string') post(event.detail);
  });
  window.__velunaraLivrer = (name, payload) =>
    document.dispatchEvent(new CustomEvent('velunara:evenement', { detail: name + '\n' + payload }));
  // Links that open a new tab, or are clicked with Ctrl or Shift, open in the
  // desktop's default application when the page did not handle the click.
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((n) => n instanceof HTMLAnchorElement);
    if (!link || !link.href) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    let url;
    try { url = new URL(link.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    post(JSON.stringify({ id: -1, cmd: 'plugin:opener|open_url', args: { url: url.href } }));
  });
})();)JS";

std::string js_string(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The device's languages as tags ("fr_FR.UTF-8" gives "fr-FR"), read before
// the page sets the web view's own: the page chooses its language from these.
std::vector<std::string> device_language_tags() {
  std::vector<std::string> tags;
  for (const char* const* name = g_get_language_names(); name && *name; ++name) {
    std::string tag(*name);
    tag = tag.substr(0, tag.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(tag);
  }
  // What the web view says on a system without a language.
  if (tags.empty()) tags.push_back("en-US");
  return tags;
}

// A language tag as the web view takes it: letters, digits and dashes.
bool language_tag_ok(const std::string& tag) {
  static const GRegex* pattern = g_regex_new("^[A-Za-z]{2,3}(-[A-Za-z0-9]{2,8}){0,3}$", G_REGEX_OPTIMIZE, G_REGEX_MATCH_DEFAULT, nullptr);
  return g_regex_match(pattern, tag.c_str(), G_REGEX_MATCH_DEFAULT, nullptr);
}

std::string scheme_of(const char* uri) {
  if (!uri) return {};
  std::string s(uri);
  auto colon = s.find(':');
  return colon == std::string::npos ? std::string() : s.substr(0, colon);
}

struct PendingReply {
  Shell* shell;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::string id;
  std::string label;
  Outcome outcome;
  std::string ready;  // the whole reply text, when made before the main thread
};

// JSON replies above this size are fetched by the page from a one-time
// address instead of travelling as one script string: a million rows are
// hundreds of megabytes, which the message path copies several times over.
// Below it they cross as one message, as byte bodies do (see kInlineBody): a
// first pull's journals, some 4 MB of text each, came over the scheme in
// pieces of 8 KB at a fifth of the speed.
constexpr size_t kLargeReply = 32 << 20;
// Byte replies above this size go as base64 inside the reply, up to
// kInlineBody; smaller ones as their JSON array of numbers.
constexpr size_t kBinaryBody = 64 << 10;
// Byte replies above this size go as a binary body at a one-time address
// (app/corps_binaires.h). The engine hands a scheme's body to the web process
// in pieces of 8 KB, each one mapped, copied and unmapped in both processes:
// a start-up's hundred megabytes of table snapshots spent seconds of both
// processes' time there, and degraded with the machine's load. The reply
// crosses as one message, and the page decodes base64 natively; only bodies
// too large to hold twice as text (a large file) keep the address.
constexpr size_t kInlineBody = 32 << 20;

// "<id>\ny\n" and the bytes in base64, made on the thread that resolved
// the call so that the main thread only hands it over.
std::string inline_bytes_reply(const std::string& id, const std::string& bytes) {
  std::string text = id + "\ny\n";
  size_t head = text.size();
  // What g_base64_encode_step and _close may write without line breaks.
  text.resize(head + (bytes.size() / 3 + 1) * 4 + 4);
  gint state = 0;
  gint save = 0;
  gsize n = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), FALSE, text.data() + head,
                                 &state, &save);
  n += g_base64_encode_close(FALSE, text.data() + head + n, &state, &save);
  text.resize(head + n);
  return text;
}

// "<id>\nt\n" and a text answered as a string (a journal's, itself JSON of
// some megabytes): the page takes it as it is, where a JSON string literal
// was parsed by the page only for its content to be parsed again. The text
// is valid UTF-8 (the engine decodes the reply as such, whatever its kind),
// and a NUL or a control character reaches the page as the character its
// escape in the literal gave.
std::string inline_texte_reply(const std::string& id, const std::string& texte) {
  std::string text;
  text.reserve(id.size() + 3 + texte.size());
  text.append(id).append("\nt\n").append(texte);
  return text;
}

// Answers the page on the main thread, whatever thread resolved the call.
void answer(Shell* shell, WebKitScriptMessageReply* reply, JSCContext* context, std::string id, std::string label,
            Outcome outcome) {
  auto* pending = new PendingReply{shell, reply, context, std::move(id), std::move(label), std::move(outcome), {}};
  if (pending->outcome && pending->outcome->bytes && pending->outcome->text.size() > kBinaryBody &&
      pending->outcome->text.size() <= kInlineBody) {
    pending->ready = inline_bytes_reply(pending->id, pending->outcome->text);
    // Freed now rather than once the main thread has handed the reply over.
    std::string().swap(pending->outcome->text);
  } else if (pending->outcome && pending->outcome->texte) {
    if (pending->outcome->text.size() > kLargeReply) {
      // Fetched from an address as any large reply, so as its JSON string.
      pending->outcome->text = texte_json_text(pending->outcome->text);
      pending->outcome->texte = false;
    } else {
      pending->ready = inline_texte_reply(pending->id, pending->outcome->text);
      std::string().swap(pending->outcome->text);
    }
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<PendingReply> p(static_cast<PendingReply*>(data));
        std::string text;
        if (!p->ready.empty()) {
          text = std::move(p->ready);
        } else if (!p->outcome) {
          text = p->id + "\ne\n" + p->outcome.error();
        } else if (p->outcome->bytes && p->outcome->text.size() > kBinaryBody) {
          text = p->id + "\nx\n" + corps_binaires().keep(p->label, std::move(p->outcome->text));
        } else if (p->outcome->bytes) {
          text = p->id + "\no\n" + bytes_json_text(p->outcome->text);
        } else if (p->outcome->text.size() > kLargeReply) {
          // Kept like a byte body: one use, its own window, a deadline.
          text = p->id + "\nb\n" + corps_binaires().keep(p->label, std::move(p->outcome->text));
        } else {
          text = p->id + "\no\n" + p->outcome->text;
        }
        // From its bytes and length: the engine takes ASCII text (any reply
        // in base64, most JSON) in one copy, where a C string is measured
        // and widened to UTF-16 first.
        GBytes* bytes = g_bytes_new_static(text.data(), text.size());
        JSCValue* value = jsc_value_new_string_from_bytes(p->context, bytes);
        g_bytes_unref(bytes);
        webkit_script_message_reply_return_value(p->reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(p->reply);
        g_object_unref(p->context);
        return G_SOURCE_REMOVE;
      },
      pending, nullptr);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A secondary window is named after what it shows (a workshop window after its
// document): its title follows the page's once the page sets one.
void on_title_changed(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
}

}  // namespace

Shell::Shell(GtkApplication* application, const AppConfig& config, AppHandle& app, Dispatcher& dispatcher,
             bool automation)
    : application_(application), config_(config), app_(app), dispatcher_(dispatcher), automation_(automation) {
  auto data = app_.local_data_dir();
  std::string base = data ? (data.value() / "webkit").native() : std::string();
  WebKitWebsiteDataManager* manager =
      base.empty() ? webkit_website_data_manager_new(nullptr)
                   : webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                                     (base + "-cache").c_str(), nullptr);
  context_ = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
  device_languages_ = device_language_tags();
  g_object_unref(manager);
  register_schemes();
  if (automation_) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

Shell::~Shell() {
  windows_.clear();
  if (context_) g_object_unref(context_);
}

void Shell::register_schemes() {
  webkit_web_context_register_uri_scheme(
      context_, kPageScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        auto* shell = static_cast<Shell*>(self);
        const char* path = webkit_uri_scheme_request_get_path(request);
        if (path && starts_with(path, "/__octets/")) {
          serve_octets(request, *shell);
          return;
        }
        if (path && starts_with(path, "/__corps/")) {
          receive_corps(request, *shell);
          return;
        }
        if (path && starts_with(path, "/__reponse/")) {
          serve_large_reply(request, *shell);
          return;
        }
        serve_page_request(request, shell->config_);
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      context_, kAssetScheme,
      [](WebKitURISchemeRequest* request, gpointer self) {
        serve_asset_request(request, static_cast<Shell*>(self)->app_);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  // Secure, so that WebCrypto and workers work; CORS-enabled, so that module
  // scripts and fetches of vault files are allowed.
  for (const char* scheme : {kPageScheme, kAssetScheme}) {
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
}

void Shell::install_bridge(WebKitUserContentManager* manager, const std::string& label) {
  std::string info = "Object.defineProperty(window, '__VELUNARA__', { value: Object.freeze({ label: " +
                     js_string(label) + ", langues: Object.freeze(" +
                     json(device_languages_).dump(-1, ' ', false, json::error_handler_t::replace) +
                     ") }), writable: false, configurable: false });";
  WebKitUserScript* main_world = webkit_user_script_new(info.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, main_world);
  webkit_user_script_unref(main_world);
  WebKitUserScript* bridge =
      webkit_user_script_new_for_world(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_script_unref(bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, kBridgeWorld);
  g_signal_connect(manager, "script-message-with-reply-received::velunara", G_CALLBACK(on_message), this);
}

WebKitWebView* Shell::make_view(const std::string& label) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  install_bridge(manager, label);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("VELUNARA_DEVTOOLS") != nullptr);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  // A page left for another keeps its view cache's storage open from the
  // back/forward cache, and the next page then waits on it: one live page a
  // window is all this program needs.
  webkit_settings_set_enable_page_cache(settings, FALSE);
  // Voice memos record from the microphone; every request is answered by
  // on_permission (the microphone alone, to our own page).
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // Test setting VELUNARA_TEST_MICRO (any value): WebKit's mock devices stand
  // in for real ones, so that a machine without a microphone can record
  // ("factice") or refuse ("refuse") as a user would.
  if (const char* micro = g_getenv("VELUNARA_TEST_MICRO"); micro && *micro) {
    webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    // Mock devices are granted without asking unless their prompt is on:
    // with it, on_permission answers as it does for real devices.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
      WebKitFeature* feature = webkit_feature_list_get(features, i);
      if (std::string_view(webkit_feature_get_identifier(feature)) == "MockCaptureDevicesPromptEnabled") {
        webkit_settings_set_feature_enabled(settings, feature, TRUE);
      }
    }
    webkit_feature_list_unref(features);
  }
  bool controlled = automation_;
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            manager, "settings", settings, "is-controlled-by-automation",
                                            controlled ? TRUE : FALSE, nullptr));
  g_object_unref(manager);
  g_object_unref(settings);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  return view;
}

// A web process that crashed (or was killed for its memory) leaves its view
// blank and deaf while the program runs on: the page is loaded again, marked
// so that it says it was reopened. Native writes run in this process and are
// not affected; the page reads the vault again as at start. A page that keeps
// dying at once is reopened at most three times a minute, so that a crash at
// load cannot spin.
void Shell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // The page is gone, whatever comes next: what it left open is undone.
  if (ShellWindow* window = shell->window_of(view)) shell->dispatcher_.window_gone(window->label);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* uri = webkit_web_view_get_uri(view);
  std::cerr << "[fenetres] processus de la page arrêté (" << (reason == WEBKIT_WEB_PROCESS_CRASHED ? "plantage" : "mémoire")
            << ") : " << (uri ? uri : "") << "\n";
  if (ShellWindow* window = shell->window_of(view)) {
    gint64 now = g_get_monotonic_time();
    std::erase_if(window->reopenings, [now](gint64 t) { return now - t > 60 * G_USEC_PER_SEC; });
    if (window->reopenings.size() >= 3) {
      std::cerr << "[fenetres] la page s'arrête sans cesse : elle n'est plus rouverte\n";
      return;
    }
    window->reopenings.push_back(now);
  }
  std::string next = reopened_page_uri(uri ? uri : "");
  webkit_web_view_load_uri(view, next.c_str());
}

// A new page in the window (a reload, a reopening): the page that sent the
// earlier requests is gone, so its write spanning several requests is undone.
void Shell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto* shell = static_cast<Shell*>(self);
  if (ShellWindow* window = shell->window_of(view)) shell->dispatcher_.window_gone(window->label);
}

gboolean Shell::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  PermissionAsked asked = PermissionAsked::Other;
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    bool video = webkit_user_media_permission_is_for_video_device(media) ||
                 webkit_user_media_permission_is_for_display_device(media);
    if (video) asked = PermissionAsked::Camera;
    else if (webkit_user_media_permission_is_for_audio_device(media)) asked = PermissionAsked::Microphone;
  }
  const char* uri = webkit_web_view_get_uri(view);
  const char* micro = g_getenv("VELUNARA_TEST_MICRO");
  if (permission_granted(asked, uri ? uri : "", micro ? micro : "")) webkit_permission_request_allow(request);
  else webkit_permission_request_deny(request);
  return TRUE;
}

void Shell::open_main_window() {
  const WindowConfig& w = config_.window;
  auto created = create_window(w.label, w.page, w.title, w.width, w.height, true);
  if (!created) std::cerr << "fenêtre principale impossible : " << created.error() << "\n";
}

Result<ShellWindow*> Shell::create_window(const std::string& label, const std::string& page, const std::string& title,
                                          int width, int height, bool resizable) {
  if (windows_.count(label)) return fail("une fenêtre porte déjà l'étiquette « " + label + " »");
  if (!starts_with(page, "/") || starts_with(page, "//")) return fail("adresse de fenêtre refusée : " + page);
  auto entry = std::make_unique<ShellWindow>();
  entry->label = label;
  entry->window = GTK_WINDOW(gtk_application_window_new(application_));
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(entry->window), TRUE);
  gtk_window_set_title(entry->window, title.c_str());
  gtk_window_set_default_size(entry->window, width, height);
  gtk_window_set_resizable(entry->window, resizable);
  GdkGeometry hints{};
  hints.min_width = config_.window.min_width;
  hints.min_height = config_.window.min_height;
  gtk_window_set_geometry_hints(entry->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  entry->view = make_view(label);
  if (label != config_.window.label) g_signal_connect(entry->view, "notify::title", G_CALLBACK(on_title_changed), entry->window);
  gtk_container_add(GTK_CONTAINER(entry->window), GTK_WIDGET(entry->view));
  g_object_set_data_full(G_OBJECT(entry->window), "velunara-label", g_strdup(label.c_str()), g_free);
  g_signal_connect(entry->window, "destroy", G_CALLBACK(on_window_destroyed), this);
  std::string uri = std::string(kPageOrigin) + page;
  webkit_web_view_load_uri(entry->view, uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(entry->window));
  ShellWindow* raw = entry.get();
  windows_.emplace(label, std::move(entry));
  return raw;
}

void Shell::on_window_destroyed(GtkWidget* widget, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  const char* label = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "velunara-label"));
  if (label) {
    corps_binaires().forget_owner(label);
    shell->dispatcher_.window_gone(label);
    shell->windows_.erase(label);
  }
}

ShellWindow* Shell::focused_window() {
  for (auto& [label, w] : windows_) {
    if (gtk_window_is_active(w->window)) return w.get();
  }
  return windows_.empty() ? nullptr : windows_.begin()->second.get();
}

ShellWindow* Shell::window_of(WebKitWebView* view) {
  for (auto& [label, w] : windows_) {
    if (w->view == view) return w.get();
  }
  return nullptr;
}

void Shell::emit(const std::string& event, const std::string& payload_json, const std::string* target) {
  std::string script = "window.__velunaraLivrer && window.__velunaraLivrer(" + js_string(event) + ", " +
                       js_string(payload_json) + ");";
  for (auto& [label, w] : windows_) {
    if (target && label != *target) continue;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
  }
}

gboolean Shell::on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // Find the window whose content manager posted, and check that its page is
  // ours: the bridge answers only our own scheme's top frame.
  ShellWindow* from = nullptr;
  for (auto& [label, w] : shell->windows_) {
    if (webkit_web_view_get_user_content_manager(w->view) == manager) from = w.get();
  }
  if (!from || scheme_of(webkit_web_view_get_uri(from->view)) != kPageScheme || !jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "message refusé");
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text(raw);
  g_free(raw);
  auto request = split_request_line(text);
  if (!request) {
    webkit_script_message_reply_return_error_message(reply, "requête illisible");
    return TRUE;
  }
  std::string id(request->id.empty() ? "0" : request->id);
  webkit_script_message_reply_ref(reply);
  JSCContext* context = jsc_value_get_context(value);
  g_object_ref(context);
  auto done = [shell, reply, context, id, label = from->label](Outcome outcome) {
    answer(shell, reply, context, id, label, std::move(outcome));
  };
  if (starts_with(request->cmd, "plugin:")) {
    shell->call_service(*from, request->cmd, std::string(request->args), done);
    return TRUE;
  }
  std::string name = request->cmd;
  if (!shell->dispatcher_.dispatch(name, take_args(std::move(text), request->args), done, from->label)) {
    done(fail(not_found_text(name)));
  }
  return TRUE;
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = webkit_uri_request_get_uri(request);
  std::string scheme = scheme_of(uri);
  std::string target = uri ? uri : "";
  bool ours = target == kPageOrigin || starts_with(target, (std::string(kPageOrigin) + "/").c_str());
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && ours) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel") {
    if (webkit_navigation_action_is_user_gesture(action)) (void)shell->open_url(uri);
  } else if (scheme != "about" && scheme != "blob" && scheme != "data") {
    std::cerr << "[fenetres] navigation refusée : " << (uri ? uri : "") << "\n";
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  // Pages open windows through the shell's window service, never window.open.
  return nullptr;
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, kProductName);
  webkit_application_info_set_version(info, 1, 0, 6);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  // A new session (a driver that connects again after the page's process
  // ended took the last one with it) drives the main window again.
  static_cast<Shell*>(self)->main_view_given_to_automation_ = false;
}

WebKitWebView* Shell::on_automation_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<Shell*>(self);
  // The driver's first browsing context is the main window itself; later
  // ones are ordinary secondary windows.
  auto main = shell->windows_.find("main");
  if (main != shell->windows_.end() && !shell->main_view_given_to_automation_) {
    shell->main_view_given_to_automation_ = true;
    return main->second->view;
  }
  static int counter = 0;
  auto created = shell->create_window("fenetre-automation-" + std::to_string(counter++), "/", kProductName, 1100, 900,
                                      true);
  return created ? (*created)->view : nullptr;
}

Status Shell::open_url(const std::string& url) { return launch_url(url); }

void Shell::call_service(ShellWindow& from, const std::string& name, const std::string& args_text,
                         std::function<void(Outcome)> done) {
  // The shell's services are allowed to our own windows only.
  if (from.label != "main" && !starts_with(from.label, "fenetre-")) {
    done(fail(name + " not allowed. Permissions associated with this command: none"));
    return;
  }
  // Ordered, so that an event's payload reaches the other windows with its
  // keys as the page wrote them.
  nlohmann::ordered_json args;
  try {
    args = args_text.empty() ? nlohmann::ordered_json::object() : nlohmann::ordered_json::parse(args_text);
  } catch (const std::exception& e) {
    done(fail(std::string("invalid args for command `") + name + "`: " + e.what()));
    return;
  }
  auto text = [&](const char* key) -> std::string {
    auto it = args.find(key);
    return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  auto status_reply = [&](Status s) { done(s ? Outcome(reply_null()) : Outcome(s.failure())); };

  if (name == "plugin:dialog|open") {
    std::string title = args.contains("options") && args["options"].is_object()
                            ? args["options"].value("title", std::string())
                            : std::string();
    pick_folder(from.window, title, std::move(done));
  } else if (name == "plugin:opener|open_path") {
    status_reply(open_path(app_, text("path")));
  } else if (name == "plugin:opener|open_url") {
    status_reply(launch_url(text("url")));
  } else if (name == "plugin:opener|reveal_item_in_dir") {
    std::string path;
    if (args.contains("paths") && args["paths"].is_array() && !args["paths"].empty() && args["paths"][0].is_string())
      path = args["paths"][0].get<std::string>();
    status_reply(reveal_item(app_, path));
  } else if (name == "plugin:event|emit" || name == "plugin:event|emit_to") {
    std::string event = text("event");
    if (event.empty()) {
      done(fail("événement sans nom"));
      return;
    }
    std::string payload = args.contains("payload") ? args["payload"].dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                                                   : std::string("null");
    if (name == "plugin:event|emit_to") {
      std::string target = text("target");
      emit(event, payload, &target);
    } else {
      emit(event, payload);
    }
    done(reply_null());
  } else if (name == "plugin:webview|create_webview_window") {
    std::string label = text("label");
    if (!starts_with(label, "fenetre-")) {
      done(fail("étiquette de fenêtre refusée : " + label));
      return;
    }
    int width = args.value("width", 1100), height = args.value("height", 900);
    auto created = create_window(label, text("url"), text("title").empty() ? kProductName : text("title"), width,
                                 height, args.value("resizable", true));
    done(created ? Outcome(reply_null()) : Outcome(created.failure()));
  } else if (name == "plugin:webview|set_languages") {
    // The page's language for what the web view draws itself (date and time
    // fields), which otherwise follows the system's locale.
    auto langues = args.find("langues");
    if (langues == args.end() || !langues->is_array() || langues->size() > 8) {
      done(fail("langues invalides"));
      return;
    }
    std::vector<std::string> tags;
    for (const auto& tag : *langues) {
      if (!tag.is_string() || !language_tag_ok(tag.get<std::string>())) {
        done(fail("langues invalides"));
        return;
      }
      tags.push_back(tag.get<std::string>());
    }
    // Each page asks at its start: the web processes are told only of a change.
    if (tags != page_languages_) {
      std::vector<const char*> list;
      for (const auto& tag : tags) list.push_back(tag.c_str());
      list.push_back(nullptr);
      webkit_web_context_set_preferred_languages(context_, tags.empty() ? nullptr : list.data());
      page_languages_ = std::move(tags);
    }
    done(reply_null());
  } else if (name == "plugin:corps|reserver") {
    // An address for a binary body the page sends next (app/corps_binaires.h).
    auto size = args.find("taille");
    if (size == args.end() || !size->is_number_unsigned()) {
      done(fail("taille de corps invalide"));
      return;
    }
    done(reply(json(corps_binaires().reserve(from.label, size->get<uint64_t>()))));
  } else if (name == "plugin:window|close") {
    done(reply_null());
    // Closed a moment later, so that the reply reaches the page first.
    // The reference keeps the window object alive should it be closed
    // some other way in the meantime.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 100,
        [](gpointer w) -> gboolean {
          if (gtk_widget_get_realized(GTK_WIDGET(w))) gtk_window_close(GTK_WINDOW(w));
          return G_SOURCE_REMOVE;
        },
        g_object_ref(from.window), g_object_unref);
  } else {
    done(fail(not_found_text(name)));
  }
}

}  // namespace velunara
