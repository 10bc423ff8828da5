/*
 * Fills one table group by group; a name registered by two groups makes add throw while it is
 * built.
 */
#include "app/command.h"

namespace velunara {

CommandTable build_command_table() {
  CommandTable table;
  register_vault_commands(table);
  register_db_commands(table);
  register_fichiers_commands(table);
  register_journal_commands(table);
  register_icloud_commands(table);
  register_etrangers_commands(table);
  register_pdf_commands(table);
  return table;
}

}  // namespace velunara
