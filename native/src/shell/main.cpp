// velunara: the process entry. Reads top to bottom: menu, folder picker and
// opener, the empty Vault state, the dispatcher, the configuration (built on
// a start-up thread with an 8 MiB stack), automation, the window, the loop.
//
// Options: --automation lets WebKitWebDriver drive the program.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include "shell/shell.h"
#include "vault/table_snapshot.h"
#include "vault/database.h"

using namespace velunara;

namespace {

struct Program {
  bool automation = false;
  std::unique_ptr<AppConfig> config;
  Vault vault;  // registered empty: no vault is open until the page asks
  std::unique_ptr<AppHandle> app;
  CommandTable commands;
  std::unique_ptr<ThreadExecutor> serial;
  std::unique_ptr<ThreadExecutor> pool;
  std::unique_ptr<Dispatcher> dispatcher;
  std::unique_ptr<Shell> shell;
};

Program* program = nullptr;

// The menu: Edit, Window, Help. Its items act on the focused window.
void install_menu(GtkApplication* application) {
  GMenu* bar = g_menu_new();
  GMenu* edit = g_menu_new();
  GMenu* undo_section = g_menu_new();
  g_menu_append(undo_section, "Annuler", "app.undo");
  g_menu_append(undo_section, "Rétablir", "app.redo");
  GMenu* clipboard_section = g_menu_new();
  g_menu_append(clipboard_section, "Couper", "app.cut");
  g_menu_append(clipboard_section, "Copier", "app.copy");
  g_menu_append(clipboard_section, "Coller", "app.paste");
  g_menu_append(clipboard_section, "Tout sélectionner", "app.select-all");
  g_menu_append_section(edit, nullptr, G_MENU_MODEL(undo_section));
  g_menu_append_section(edit, nullptr, G_MENU_MODEL(clipboard_section));
  GMenu* window = g_menu_new();
  g_menu_append(window, "Réduire", "app.minimize");
  g_menu_append(window, "Agrandir", "app.maximize");
  g_menu_append(window, "Fermer la fenêtre", "app.close-window");
  GMenu* help = g_menu_new();
  g_menu_append(help, "À propos de Velunara", "app.about");
  g_menu_append_submenu(bar, "Édition", G_MENU_MODEL(edit));
  g_menu_append_submenu(bar, "Fenêtre", G_MENU_MODEL(window));
  g_menu_append_submenu(bar, "Aide", G_MENU_MODEL(help));
  gtk_application_set_menubar(application, G_MENU_MODEL(bar));
  for (GMenu* m : {bar, edit, undo_section, clipboard_section, window, help}) g_object_unref(m);

  struct Item {
    const char* name;
    void (*run)(ShellWindow&);
  };
  static const Item items[] = {
      {"undo", [](ShellWindow& w) { webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_UNDO); }},
      {"redo", [](ShellWindow& w) { webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_REDO); }},
      {"cut", [](ShellWindow& w) { webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_CUT); }},
      {"copy", [](ShellWindow& w) { webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_COPY); }},
      {"paste", [](ShellWindow& w) { webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_PASTE); }},
      {"select-all",
       [](ShellWindow& w) { webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
      {"minimize", [](ShellWindow& w) { gtk_window_iconify(w.window); }},
      {"maximize",
       [](ShellWindow& w) {
         if (gtk_window_is_maximized(w.window)) gtk_window_unmaximize(w.window);
         else gtk_window_maximize(w.window);
       }},
      {"close-window", [](ShellWindow& w) { gtk_window_close(w.window); }},
      {"about",
       [](ShellWindow& w) {
         gtk_show_about_dialog(w.window, "program-name", kProductName, "version", kVersion, "comments", kDescription,
                               nullptr);
       }},
  };
  for (const Item& item : items) {
    GSimpleAction* action = g_simple_action_new(item.name, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                       auto run = reinterpret_cast<void (*)(ShellWindow&)>(data);
                       if (ShellWindow* w = program->shell->focused_window()) run(*w);
                     }),
                     reinterpret_cast<gpointer>(item.run));
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action));
    g_object_unref(action);
  }
}

// A 32 × 32 window icon drawn here: a rounded violet square with a light
// mark, so the program carries no image file of its own for it.
GdkPixbuf* window_icon() {
  GdkPixbuf* icon = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 32, 32);
  int stride = gdk_pixbuf_get_rowstride(icon);
  guchar* pixels = gdk_pixbuf_get_pixels(icon);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      guchar* p = pixels + y * stride + x * 4;
      int dx = std::max({4 - x, x - 27, 0}), dy = std::max({4 - y, y - 27, 0});
      bool in = dx * dx + dy * dy <= 16;
      // A "V": two strokes meeting at the bottom centre.
      double left = std::abs((x - 8) - (y - 8) * 0.5), right = std::abs((23 - x) - (y - 8) * 0.5);
      bool mark = y >= 8 && y <= 24 && (left < 1.6 || right < 1.6);
      p[0] = mark ? 245 : 92;
      p[1] = mark ? 243 : 70;
      p[2] = mark ? 255 : 196;
      p[3] = in ? 255 : 0;
    }
  }
  return icon;
}

void on_activate(GtkApplication* application, gpointer) {
  if (program->shell) return;
  install_menu(application);
  GdkPixbuf* icon = window_icon();
  gtk_window_set_default_icon(icon);
  g_object_unref(icon);
  program->shell = std::make_unique<Shell>(application, *program->config, *program->app, *program->dispatcher,
                                           program->automation);
  program->shell->open_main_window();
}

void* build_config_thread(void* out) {
  auto* result = static_cast<Result<AppConfig>*>(out);
  *result = build_app_config();
  return nullptr;
}

}  // namespace

int run(int argc, char** argv) {
  static Program state;
  program = &state;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) state.automation = true;
  }

  // The menu, the folder picker and the opener are the shell's (installed
  // when the application activates); then the state and the dispatcher.
  state.app = std::make_unique<AppHandle>();
  state.commands = build_command_table();
  // Writes run on the serial thread; once it has had nothing to do for a
  // second, the vault's connection is tidied there (on_commands_idle).
  state.serial =
      std::make_unique<ThreadExecutor>(1, [] { on_commands_idle(program->vault); }, std::chrono::seconds(1));
  // Snapshots keep their buffers from one part of a table to the next, and
  // give them back once the pool has been idle a while.
  state.pool = std::make_unique<ThreadExecutor>(command_pool_threads(), release_snapshot_buffers);
  state.dispatcher =
      std::make_unique<Dispatcher>(state.commands, Context{state.vault, *state.app}, *state.serial, *state.pool);

  // The configuration is large (the page's file table): build it on a
  // start-up thread with a generous stack, and wait for it.
  Result<AppConfig> built = fail("not built");
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  if (pthread_create(&thread, &attributes, build_config_thread, &built) != 0) {
    std::cerr << "unable to create thread with 8MiB stack\n";
    std::abort();
  }
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
  if (!built) {
    std::cerr << "error while creating the generated application context: failed during creation: " << built.error()
              << "\n";
    std::exit(101);
  }
  state.config = std::make_unique<AppConfig>(std::move(built).value());

  GtkApplication* application = gtk_application_new(kAppIdentifier, G_APPLICATION_NON_UNIQUE);
  g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
  g_set_application_name(kProductName);
  char* args[] = {argv[0], nullptr};
  int status = g_application_run(G_APPLICATION(application), 1, args);
  if (status != 0) std::cerr << "error while running the application\n";
  // Windows and the loop are gone; the vault's connection is not closed
  // explicitly: every command committed its own work before it replied, and
  // a write spanning several requests still open leaves no trace once the
  // process is gone (SQLite's journal).
  std::_Exit(status);
}

int main(int argc, char** argv) {
  velunara::configure_sqlite();
  return run(argc, argv);
}
