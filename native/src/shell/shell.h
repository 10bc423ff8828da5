// The window shell: windows and their web views, the two URI schemes, the
// command bridge, events between windows, and the shell's own services
// (folder picker, opener, window creation). It knows GTK and WebKit, not
// vaults: commands go to the dispatcher, which knows nothing of GTK.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "shell/app_config.h"

namespace velunara {

struct ShellWindow {
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // When its web process last ended and the page was reopened (monotonic µs).
  std::vector<gint64> reopenings;
};

class Shell {
 public:
  Shell(GtkApplication* application, const AppConfig& config, AppHandle& app, Dispatcher& dispatcher,
        bool automation);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Creates the configured main window.
  void open_main_window();
  // Creates a window showing `page` (a path of ours such as "/?fenetre=…").
  Result<ShellWindow*> create_window(const std::string& label, const std::string& page, const std::string& title,
                                     int width, int height, bool resizable);

  // Delivers a shell event to every window, or to the one labelled `target`.
  void emit(const std::string& event, const std::string& payload_json, const std::string* target = nullptr);

  const AppConfig& config() const { return config_; }
  AppHandle& app() { return app_; }
  ShellWindow* focused_window();
  ShellWindow* window_of(WebKitWebView* view);

  // Services the page calls by name ("plugin:…"). Answers through `done`
  // on the main thread: ok JSON text or a failure.
  void call_service(ShellWindow& from, const std::string& name, const std::string& args,
                    std::function<void(Outcome)> done);

  // Opens an address with the desktop's default application; refuses every
  // scheme but http, https, mailto and tel.
  Status open_url(const std::string& url);

 private:
  WebKitWebView* make_view(const std::string& label);
  void install_bridge(WebKitUserContentManager* manager, const std::string& label);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession* session, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static void on_window_destroyed(GtkWidget* widget, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  void register_schemes();

  GtkApplication* application_;
  const AppConfig& config_;
  AppHandle& app_;
  Dispatcher& dispatcher_;
  bool automation_;
  bool main_view_given_to_automation_ = false;
  WebKitWebContext* context_ = nullptr;
  std::vector<std::string> device_languages_;
  std::vector<std::string> page_languages_;
  std::map<std::string, std::unique_ptr<ShellWindow>> windows_;
};

// The scheme handlers (schemes.cpp, asset_scheme.cpp).
void serve_page_request(WebKitURISchemeRequest* request, const AppConfig& config);
void serve_asset_request(WebKitURISchemeRequest* request, const AppHandle& app);
// Binary bodies and large JSON replies at one-time addresses (corps_routes.cpp,
// app/corps_binaires.h).
void serve_large_reply(WebKitURISchemeRequest* request, Shell& shell);
void serve_octets(WebKitURISchemeRequest* request, Shell& shell);
void receive_corps(WebKitURISchemeRequest* request, Shell& shell);

// The folder picker and the opener (services.cpp).
void pick_folder(GtkWindow* parent, const std::string& title, std::function<void(Outcome)> done);
Status open_path(const AppHandle& app, const std::string& path);
Status reveal_item(const AppHandle& app, const std::string& path);
Status launch_url(const std::string& url);

}  // namespace velunara
