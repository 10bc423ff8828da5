#include "vault/fichiers_etrangers.h"

#include <sqlite3.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <chrono>
#include <memory>
#include <vector>

#include "vault/database.h"
#include "vault/vault_files.h"

namespace velunara {

Result<std::string> zstd_decode(std::span<const uint8_t> entree, size_t max_sortie) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), &ZSTD_freeDCtx);
  if (!ctx) return fail(std::string(kZstdEchec) + ZSTD_getErrorString(ZSTD_error_memory_allocation));
  std::vector<char> tampon(ZSTD_DStreamOutSize());
  std::string sortie;
  ZSTD_inBuffer in{entree.data(), entree.size(), 0};
  // What the decoder still expects of the current frame, as of the last call
  // that consumed or produced anything (a call with nothing left to do only
  // asks for the next frame's header).
  size_t reste = 0;
  for (;;) {
    ZSTD_outBuffer out{tampon.data(), tampon.size(), 0};
    size_t avant = in.pos;
    size_t r = ZSTD_decompressStream(ctx.get(), &out, &in);
    if (ZSTD_isError(r)) return fail(std::string(kZstdEchec) + ZSTD_getErrorName(r));
    if (out.pos > max_sortie - sortie.size()) return fail(std::string(kZstdEchec) + kZstdTropGrand);
    sortie.append(tampon.data(), out.pos);
    bool bouge = in.pos != avant || out.pos != 0;
    if (bouge) reste = r;
    if (!bouge || (in.pos == in.size && out.pos < out.size)) break;
  }
  if (reste != 0) return fail(std::string(kZstdEchec) + ZSTD_getErrorString(ZSTD_error_srcSize_wrong));
  return sortie;
}

namespace {

using Connexion = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

// Reads and function calls; nothing that writes, attaches, or changes settings.
int lecture_seule(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

struct Echeance {
  std::chrono::steady_clock::time_point fin;
};

int trop_long(void* p) {
  return std::chrono::steady_clock::now() > static_cast<Echeance*>(p)->fin ? 1 : 0;
}

}  // namespace

Result<std::string> sqlite_query_file(Vault& vault, std::string_view rel, const std::string& sql,
                                      const nlohmann::json& params) {
  // The lock is held only while the path is resolved.
  auto chemin = vault_path(vault, rel);
  if (!chemin) return chemin.failure();

  sqlite3* brut = nullptr;
  int rc = sqlite3_open_v2(chemin->c_str(), &brut, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
  Connexion db(brut, &sqlite3_close);
  if (rc != SQLITE_OK) {
    std::string raison = brut ? sqlite3_errmsg(brut) : sqlite3_errstr(rc);
    return fail("ouverture de " + *chemin + " impossible : " + raison);
  }
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db.get(), SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_set_authorizer(db.get(), lecture_seule, nullptr);
  Echeance echeance{std::chrono::steady_clock::now() + page_sql_time_limit()};
  sqlite3_progress_handler(db.get(), 1000, trop_long, &echeance);

  auto lignes = query_rows_json(db.get(), sql, params);
  if (!lignes && sqlite3_errcode(db.get()) == SQLITE_INTERRUPT) return fail(kPageSqlTooLong);
  return lignes;
}

}  // namespace velunara
