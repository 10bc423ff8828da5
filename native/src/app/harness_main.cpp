// velunara-harness: the command dispatcher over standard input and output,
// for the page's tests. One JSON request a line, {"cmd": NAME, "args": {...}}
// with an optional "id" echoed back, answered by one line {"ok": VALUE} or
// {"err": TEXT}. Requests are answered in order. HOME and the XDG folders
// come from the environment, so each test gives it its own. A request may
// name its window ("fenetre", a string) so that a test stands for several;
// {"cmd": "harness:fenetre_fermee", "fenetre": …} closes one.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/dispatch.h"
#include "app/request_line.h"
#include "vault/database.h"

using namespace velunara;

// The harness's own request (no command of the program): the window named by
// the request's "fenetre" is gone, as when the shell sees a window close.
constexpr const char* kFenetreFermee = "harness:fenetre_fermee";

// A test setting of the harness alone: the page's SQL time limit in
// milliseconds, so that a test can run past it quickly.
void appliquer_limite_sql() {
  const char* texte = std::getenv("VELUNARA_TEST_LIMITE_SQL");
  if (!texte || !*texte) return;
  char* fin = nullptr;
  long ms = std::strtol(texte, &fin, 10);
  if (fin && *fin == '\0' && ms > 0) set_page_sql_time_limit(std::chrono::milliseconds(ms));
}

int main() {
  configure_sqlite();
  appliquer_limite_sql();
  std::ios::sync_with_stdio(false);
  Vault vault;
  AppHandle app;
  CommandTable table = build_command_table();
  InlineExecutor inline_executor;
  Dispatcher dispatcher(table, Context{vault, app}, inline_executor, inline_executor);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = split_request_line(line);
    std::string prefix = "{";
    if (request && !request->id.empty()) prefix += "\"id\":" + std::string(request->id) + ",";
    auto answer_err = [&](const std::string& text) {
      std::cout << prefix << "\"err\":" << json(text).dump(-1, ' ', false, json::error_handler_t::replace) << "}\n";
    };
    std::string fenetre;
    if (request && !request->fenetre.empty()) {
      auto j = json::parse(request->fenetre, nullptr, false);
      if (j.is_string()) fenetre = j.get<std::string>();
    }
    if (!request) {
      answer_err("requête illisible");
    } else if (request->cmd == kFenetreFermee) {
      // What the shell does when a window closes or its page goes.
      dispatcher.window_gone(fenetre);
      std::cout << prefix << "\"ok\":null}\n";
    } else {
      std::string name = request->cmd;
      std::string args = take_args(std::move(line), request->args);
      bool found = dispatcher.dispatch(name, std::move(args), [&](Outcome outcome) {
        if (outcome) {
          std::cout << prefix << "\"ok\":" << json_text(*outcome) << "}\n";
        } else {
          answer_err(outcome.error());
        }
      }, fenetre);
      if (!found) answer_err(not_found_text(name));
    }
    std::cout.flush();
  }
  return 0;
}
