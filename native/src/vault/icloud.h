// Moving the vault into iCloud Drive and reporting on it.
//
// iCloud Drive is used as a plain folder that the student's other devices
// also see; this program knows its container only through
// VELUNARA_ICLOUD_ESSAI. What only a platform with real iCloud Drive can
// answer (upload states, download requests, measured progress) goes through
// `PlateformeICloud`, whose implementation here gives the neutral answers,
// so a platform that has them fills it without touching any caller.
//
// What must stay true of the move (`icloud_activer`):
//  1. The database never goes into iCloud Drive: it is copied (VACUUM INTO,
//     path bound) to the device-local file, and an older device-local file
//     is set aside under a dated name, never deleted.
//  2. Copying never follows a link and never overwrites: each file is
//     written to a hidden sibling and renamed into place without replacing,
//     so an interrupted copy leaves no truncated file for a retry to count.
//  3. A course file whose target holds other content is copied under a free
//     name and reported in `renommes`, never silently dropped.
//  4. A failure before the switch leaves the old vault open and unchanged
//     (what was already copied into the container stays).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "common/result.h"
#include "vault/app_handle.h"
#include "vault/vault.h"

namespace velunara {

inline constexpr const char* kICloudIndisponibleLong =
    "iCloud n'est pas disponible. Vérifie que tu es connecté à iCloud et qu'iCloud Drive est activé pour Velunara "
    "(Réglages > ton nom > iCloud).";
inline constexpr const char* kAncienneCopie = " (ancienne copie, avant iCloud)";
inline constexpr const char* kFichierAvis = "Ce dossier n'est plus utilisé par Velunara.txt";
extern const char* const kTexteAvis;  // the 408-byte notice

struct EtatICloud {
  bool disponible = false;
  std::optional<std::string> conteneur;
  bool actif = false;
  bool donnees_presentes = false;
  // The computer's name, for the device's journal identity ("Appareil" when unknown).
  std::string nom_appareil = "Appareil";
};
struct Renomme {
  std::string de;
  std::string vers;
};
struct RapportICloud {
  std::string root;
  uint64_t fichiers = 0;
  uint64_t octets = 0;
  uint64_t deja_la = 0;
  std::vector<Renomme> renommes;  // vault-relative: the old path, the name used in the container
};
struct BilanEnvois {
  uint64_t envoyes = 0, en_cours = 0, bloques = 0, octets_bloques = 0;
  bool quota_plein = false;
  bool journal_bloque = false;
  std::optional<std::string> message;
  std::vector<std::string> exemples;
};
struct Octets {
  uint64_t fait = 0, total = 0;
};
struct ProgressionICloud {
  Octets envoi, reception;
  bool mesure = false;
};
struct TailleCoffre {
  uint64_t fichiers = 0;
  uint64_t octets = 0;
};

nlohmann::ordered_json to_json(const EtatICloud& e);
nlohmann::ordered_json to_json(const RapportICloud& r);
nlohmann::ordered_json to_json(const BilanEnvois& b);
nlohmann::ordered_json to_json(const ProgressionICloud& p);
nlohmann::ordered_json to_json(const TailleCoffre& t);

// The platform's answers. Neutral here: nothing uploads, nothing is asked for.
class PlateformeICloud {
 public:
  virtual ~PlateformeICloud() = default;
  // Upload states of the vault's files (vault-relative, "/" separators).
  virtual BilanEnvois envois(const std::vector<std::string>& fichiers) = 0;
  // Asks for the files behind these placeholders to be downloaded.
  virtual void telecharger(const std::vector<std::filesystem::path>& attentes) = 0;
  virtual ProgressionICloud progression() = 0;
};

Result<EtatICloud> icloud_etat(Vault& vault);
Result<RapportICloud> icloud_activer(Vault& vault, AppHandle& app, const std::vector<std::string>& exclure);
Result<bool> icloud_attendre(Vault& vault, const std::string& rel, std::optional<uint64_t> secondes);
Result<BilanEnvois> icloud_envois(Vault& vault);
Result<uint64_t> icloud_tout_telecharger(Vault& vault);
ProgressionICloud icloud_progression();
Result<TailleCoffre> vault_taille(Vault& vault);

// Seams for tests: the waiting clock of icloud_attendre, and the write
// under each copied file (to make a copy fail midway).
struct ICloudOps {
  std::function<std::chrono::steady_clock::time_point()> maintenant = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> dormir;  // default: the thread sleeps
  ssize_t (*write)(int fd, const void* data, size_t size) = nullptr;  // default: ::write
};
extern ICloudOps icloud_ops;

}  // namespace velunara
