// The folder picker and the opener.
//
// Test settings, read only when set: VELUNARA_TEST_PICK_FOLDER makes the
// picker answer that path without a dialog; VELUNARA_TEST_OPENER_LOG makes
// the opener append "<service> <argument>" lines to that file instead of
// launching anything.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>

#include "shell/portee.h"
#include "shell/shell.h"

namespace velunara {
namespace {

// Returns true when the call was logged, which tells the caller to skip the real launch. Callers
// ask only after their own checks, so a refused argument is not logged. An empty variable counts
// as unset.
bool opener_logged(const char* service, const std::string& argument) {
  const char* log = g_getenv("VELUNARA_TEST_OPENER_LOG");
  if (!log || !*log) return false;
  std::ofstream(log, std::ios::app) << service << " " << argument << "\n";
  return true;
}

// The opener may open what the home folder and the open vault hold, never a
// program: an executable file would run rather than open.
Status check_openable(const AppHandle& app, const std::string& path) {
  if (path.rfind("file:", 0) == 0) return fail("adresse file: refusée par l'ouvreur : " + path);
  if (path.empty() || path[0] != '/') return fail("chemin refusé par l'ouvreur : " + path);
  // Resolved once on its own so that a missing file gets its own message instead of the
  // out-of-scope one.
  if (real_path(path).empty()) return fail("fichier introuvable : " + path);
  std::string real = real_path_within(path, app.opener_roots());
  if (real.empty()) return fail("chemin hors de la portée de l'ouvreur : " + path);
  struct stat st{};
  // Any one execute bit is enough: 0744 is refused, 0644 passes. Only regular files are tested,
  // because folders carry the same bits to allow entry.
  if (stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH))) {
    return fail("fichier exécutable refusé par l'ouvreur : " + path);
  }
  // Desktop entries start programs without needing an execute bit, so the name decides. It is the
  // resolved name: a link notes.txt pointing to x.desktop is refused. The size test keeps the
  // subtraction from wrapping.
  if (real.size() > 8 && real.compare(real.size() - 8, 8, ".desktop") == 0) {
    return fail("fichier exécutable refusé par l'ouvreur : " + path);
  }
  return ok_status();
}

Status launch(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    // The message is copied before g_error_free releases it.
    std::string text = error ? error->message : "échec de l'ouverture";
    if (error) g_error_free(error);
    return fail(text);
  }
  return ok_status();
}

}  // namespace

void pick_folder(GtkWindow* parent, const std::string& title, std::function<void(Outcome)> done) {
  if (const char* answer = g_getenv("VELUNARA_TEST_PICK_FOLDER"); answer && *answer) {
    // Here `done` runs before pick_folder returns; with a real dialog it runs later, from the
    // response signal.
    done(reply(std::string(answer)));
    return;
  }
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title.empty() ? "Choisir un dossier" : title.c_str(), parent,
                                  GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), TRUE);
  // The dialog answers after this function has returned, so the callback moves to the heap and the
  // chooser owns it, deleting it when the chooser itself is destroyed.
  auto* pending = new std::function<void(Outcome)>(std::move(done));
  g_object_set_data_full(G_OBJECT(chooser), "velunara-done", pending,
                         [](gpointer p) { delete static_cast<std::function<void(Outcome)>*>(p); });
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, int response, gpointer) {
                     auto* cb = static_cast<std::function<void(Outcome)>*>(
                         g_object_get_data(G_OBJECT(dialog), "velunara-done"));
                     // Cancelling or closing the dialog answers null, not an error; so does an
                     // accepted choice without a local path.
                     Outcome outcome = reply_null();
                     if (response == GTK_RESPONSE_ACCEPT) {
                       char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
                       if (path) outcome = reply(std::string(path));
                       g_free(path);
                     }
                     (*cb)(std::move(outcome));
                     // Drops the reference taken at creation, which also releases the callback, so
                     // this must come after the call.
                     g_object_unref(dialog);
                   }),
                   nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

Status open_path(const AppHandle& app, const std::string& path) {
  if (auto allowed = check_openable(app, path); !allowed) return allowed;
  if (opener_logged("open_path", path)) return ok_status();
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return fail("chemin refusé par l'ouvreur : " + path);
  Status s = launch(uri);
  g_free(uri);
  return s;
}

Status launch_url(const std::string& url) {
  static const char* allowed[] = {"http://", "https://", "mailto:", "tel:"};
  bool ok = false;
  for (const char* prefix : allowed) ok = ok || g_ascii_strncasecmp(url.c_str(), prefix, strlen(prefix)) == 0;
  if (!ok) return fail("adresse refusée par l'ouvreur : " + url);
  if (opener_logged("open_url", url)) return ok_status();
  return launch(url);
}

// Unlike open_path, this accepts executables, since the item is shown in its folder and not
// opened. A missing file resolves to nothing and gets the out-of-scope message.
Status reveal_item(const AppHandle& app, const std::string& path) {
  if (path.rfind("file:", 0) == 0 || path.empty() || path[0] != '/') {
    return fail("chemin refusé par l'ouvreur : " + path);
  }
  std::string real = real_path_within(path, app.opener_roots());
  if (real.empty()) return fail("chemin hors de la portée de l'ouvreur : " + path);
  if (opener_logged("reveal_item_in_dir", path)) return ok_status();
  char* uri = g_filename_to_uri(real.c_str(), nullptr, nullptr);
  if (!uri) return fail("chemin refusé par l'ouvreur : " + path);
  // The file manager's own interface selects the item; without one, open
  // the folder that holds it.
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  bool shown = false;
  if (bus) {
    // The "^as" format reads the array up to its null entry.
    const char* uris[] = {uri, nullptr};
    // Blocks the calling thread for at most 3000 ms. A failure or timeout returns null and leaves
    // `shown` false, which leads to the folder fallback.
    GVariant* result = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    if (result) {
      shown = true;
      g_variant_unref(result);
    }
    g_object_unref(bus);
  }
  // Set only when the session bus could not be reached; it is not reported, as the fallback still
  // runs.
  if (error) g_error_free(error);
  g_free(uri);
  if (shown) return ok_status();
  // For "/home/a/notes.md" this opens "/home/a", through the default application for folders.
  std::string folder = std::filesystem::path(real).parent_path().native();
  char* folder_uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  Status s = folder_uri ? launch(folder_uri) : fail("chemin refusé par l'ouvreur : " + path);
  g_free(folder_uri);
  return s;
}

}  // namespace velunara
