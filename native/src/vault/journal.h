// The device journals of a vault in iCloud Drive: one hidden folder,
// `.velunara/journal/`, with one sub-folder per device holding that device's
// zstd-compressed operation files and its presence file. The page builds and
// parses the JSON; this side only checks names, compresses, decompresses,
// lists, deletes and fingerprints.
//
// What must stay true:
//  1. Every device folder and file name passes `nom_sur` before it reaches
//     the disk, so a name can never climb out of its folder or hide.
//  2. Nothing here follows a link: the folders are opened one step at a
//     time with O_NOFOLLOW below the root, files likewise. Anything that
//     writes into the synced folder (another device, a stray tool) can put
//     links there; they are left out of listings and refused when named.
//  3. A file appears whole or not at all: it is written as the hidden
//     sibling `.<nom>.part` and renamed, and a hidden name is never listed.
//  4. The Vault lock is held only to read the root; the file work runs
//     without it (another device's write does not wait for ours).
//  5. Decompression is bounded: a small file that inflates past
//     `kJournalMaxTexte` is an ordinary read failure, never a memory blow-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "vault/vault.h"

namespace velunara {

inline constexpr const char* kJournalDir = ".velunara/journal";
inline constexpr const char* kNomRefuse = "nom de journal refusé : ";
inline constexpr const char* kLienJournalRefuse = "lien refusé dans le journal : ";
inline constexpr const char* kJournalTronque = "fichier de journal tronqué : ";
inline constexpr const char* kJournalTropGros = "fichier de journal trop gros une fois décompressé : ";
inline constexpr const char* kICloudIndisponible = "iCloud n'est pas disponible";
// Far above the largest legal file (4,000,000 UTF-16 units of operations,
// at most three bytes each, plus the envelope).
inline constexpr size_t kJournalMaxTexte = size_t{256} << 20;
inline constexpr int kJournalNiveauZstd = 3;

// 1 to 120 bytes of ASCII letters, digits, ".", "-" and "_", not starting with ".".
bool nom_sur(std::string_view nom);

struct FichierJournal {
  std::string nom;
  bool pret = false;
};
struct JournalAppareil {
  std::string appareil;
  std::vector<FichierJournal> fichiers;
};
std::string journal_lister_json(const std::vector<JournalAppareil>& appareils);

// The journal's root: the open vault (after following a moved root; the
// lock is held only for that), or with `conteneur` the iCloud container.
Result<std::filesystem::path> racine_journal(Vault& vault, bool conteneur);

Status journal_ecrire(const std::filesystem::path& racine, const std::string& appareil, const std::string& nom,
                      std::string_view texte);
Result<std::string> journal_lire(const std::filesystem::path& racine, const std::string& appareil,
                                 const std::string& nom);
// Device folders with their files, both sorted bytewise; [] before any write.
std::vector<JournalAppareil> journal_lister(const std::filesystem::path& racine);
// Deletes those files of the device; answers how many were actually deleted.
Result<int64_t> journal_supprimer(const std::filesystem::path& racine, const std::string& appareil,
                                  const std::vector<std::string>& noms);
// "<name>:<mtime ns>" of every entry but `moi`, sorted and joined by "|".
std::string journal_empreinte(const std::filesystem::path& racine, const std::optional<std::string>& moi);

// zstd at the journal's level, and the bounded decoder (tests use both).
std::vector<uint8_t> compresser_journal(std::string_view texte);

}  // namespace velunara
