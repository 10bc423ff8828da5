// velunara-harness: the command dispatcher over standard input and output,
// for the page's tests. One JSON request a line, {"cmd": NAME, "args": {...}}
// with an optional "id" echoed back, answered by one line {"ok": VALUE} or
// {"err": TEXT}. Requests are answered in order. HOME and the XDG folders
// come from the environment, so each test gives it its own.
#include <iostream>
#include <string>

#include "app/dispatch.h"
#include "app/request_line.h"

using namespace velunara;

int main() {
  configure_sqlite();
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
    if (!request) {
      answer_err("requête illisible");
    } else {
      std::string name = request->cmd;
      std::string args = take_args(std::move(line), request->args);
      bool found = dispatcher.dispatch(name, std::move(args), [&](Outcome outcome) {
        if (outcome) {
          std::cout << prefix << "\"ok\":" << (outcome->bytes ? bytes_json_text(outcome->text) : outcome->text)
                    << "}\n";
        } else {
          answer_err(outcome.error());
        }
      });
      if (!found) answer_err(not_found_text(name));
    }
    std::cout.flush();
  }
  return 0;
}
