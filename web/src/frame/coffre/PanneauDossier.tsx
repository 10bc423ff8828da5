// The folder panel: where the vault is, and three ways to change that.
// - "Renommer" and "Déplacer" move the folder itself: nothing is copied, the
//   native side keeps the same database open under the new path, so memory
//   stays as it is.
// - "Changer de dossier" copies everything into another folder and switches
//   to it; the old folder stays whole as a backup.
// Pending writes are flushed before any of them.
//
// The status is kept outside the component: reopening the database after a
// copy puts the whole window through its loading screen, which draws this
// panel anew, and the student must still see how the copy went.
import { useEffect, useState, useSyncExternalStore } from "react";
import { FolderOpen } from "lucide-react";
import { flushLocalWrites, initLocalDB } from "../../db";
import { currentVault, migrateVault, moveVaultTo, pickRoot, renameVault, setVaultRoot, vaultRoot } from "../../lib/bridge";
import { nomDeDossier } from "../../lib/chemins";
import { serviceConfirmation, serviceSaisie } from "../../lib/dialogues";
import { pluriel, traduire, traduireMessageNatif } from "../../lib/i18n";
import { texteDErreur } from "../../lib/shell";
import { abonnerLien, etatLien } from "../../sync";
import { fermerSurEchap } from "../../lib/echap";
import { tailleLisible } from "../../lib/tailles";
import { phrase } from "./texte";

export type StatutDossier =
  | { readonly k: "idle" }
  | { readonly k: "copying"; readonly to: string }
  | { readonly k: "done"; readonly to: string; readonly files: number; readonly bytes: number }
  | { readonly k: "deplace"; readonly to: string }
  | { readonly k: "error"; readonly message: string };

let statut: StatutDossier = { k: "idle" };
const abonnes = new Set<() => void>();

function definirStatut(s: StatutDossier): void {
  statut = s;
  for (const a of [...abonnes]) a();
}

/** Tests: back to a panel that has done nothing. */
export function oublierStatutDossier(): void {
  definirStatut({ k: "idle" });
}

function statutObserve(): StatutDossier {
  return useSyncExternalStore(
    (a) => {
      abonnes.add(a);
      return () => abonnes.delete(a);
    },
    () => statut,
  );
}

/** The last segment of a path, for the confirmation's title. */
function dernierSegment(chemin: string): string {
  return nomDeDossier(chemin) || chemin;
}

function LigneStatut({ s }: { readonly s: StatutDossier }) {
  switch (s.k) {
    case "idle":
      return null;
    case "copying":
      return (
        <p className="util-status">
          {phrase("Copie vers {chemin}… Ça peut prendre un moment sur de gros polys. Rien n'est supprimé.", {
            chemin: <code>{s.to}</code>,
          })}
        </p>
      );
    case "deplace":
      return <p className="util-status ok">{traduire("Dossier déplacé — rien n'a été copié.")}</p>;
    case "done":
      return (
        <p className="util-status ok">
          {pluriel(s.files, "{n} fichier copié — {taille}.", "{n} fichiers copiés — {taille}.", {
            taille: tailleLisible(s.bytes, "."),
          })}
        </p>
      );
    case "error":
      return (
        <p className="util-status error" role="alert">
          {traduireMessageNatif(s.message)}
        </p>
      );
  }
}

export interface ProprietesPanneauVue {
  /** Drawn inside another panel (the settings dialog) rather than as a pop-over. */
  readonly integre?: boolean;
  /** The vault lives in iCloud Drive: it is managed from the iCloud setting. */
  readonly icloud: boolean;
  /** Closes the pop-over (pop-over form only). */
  readonly onFermer?: () => void;
}

/** The panel's content; `PanneauDossier` gives it the iCloud state. */
export function PanneauDossierVue({ integre = false, icloud, onFermer }: ProprietesPanneauVue) {
  const confirmer = serviceConfirmation();
  const saisir = serviceSaisie();
  const s = statutObserve();
  const [racine, setRacine] = useState<string | null>(() => vaultRoot());
  const copie = s.k === "copying";

  useEffect(() => {
    let vivant = true;
    currentVault().then(
      (actuelle) => {
        if (vivant && actuelle) setRacine(actuelle);
      },
      () => undefined, // the remembered root stays shown
    );
    return () => {
      vivant = false;
    };
  }, []);

  const changerDeDossier = async (): Promise<void> => {
    let choisi: string | null;
    try {
      choisi = await pickRoot();
    } catch {
      return;
    }
    if (!choisi || choisi === racine) return;
    const ok = await confirmer({
      title: traduire("Utiliser « {nom} » ?", { nom: dernierSegment(choisi) }),
      message: traduire(
        "Tout est COPIÉ vers {chemin} : base de révision, polys et decks. L'ancien dossier n'est pas touché et te sert de sauvegarde — tu pourras le supprimer toi-même plus tard, une fois rassuré.",
        { chemin: choisi },
      ),
      okLabel: traduire("Copier et utiliser ce dossier"),
    });
    if (!ok) return;
    definirStatut({ k: "copying", to: choisi });
    try {
      await flushLocalWrites();
      const rapport = await migrateVault(choisi);
      setVaultRoot(rapport.root);
      setRacine(rapport.root);
      const etat = await initLocalDB();
      if (etat.status !== "ready") throw new Error("la nouvelle base n'a pas pu être ouverte");
      definirStatut({ k: "done", to: rapport.root, files: rapport.files, bytes: rapport.bytes });
    } catch (erreur) {
      definirStatut({ k: "error", message: texteDErreur(erreur) });
    }
  };

  const deplacer = async (action: () => Promise<string>): Promise<void> => {
    try {
      await flushLocalWrites();
      const nouvelle = await action();
      setVaultRoot(nouvelle);
      setRacine(nouvelle);
      definirStatut({ k: "deplace", to: nouvelle });
    } catch (erreur) {
      definirStatut({ k: "error", message: texteDErreur(erreur) });
    }
  };

  const renommer = async (): Promise<void> => {
    if (!racine) return;
    const actuel = nomDeDossier(racine);
    const nom = await saisir({
      title: traduire("Renommer le dossier"),
      message: traduire(
        "Le dossier change de nom sur le disque, sans rien recopier. Tes cours, decks et révisions restent où ils sont.",
      ),
      defaultValue: actuel,
      okLabel: traduire("Renommer"),
    });
    if (!nom || nom === actuel) return;
    await deplacer(() => renameVault(nom));
  };

  const deplacerAilleurs = async (): Promise<void> => {
    let parent: string | null;
    try {
      parent = await pickRoot(traduire("Où déplacer le dossier Velunara ?"));
    } catch {
      return;
    }
    if (!parent) return;
    await deplacer(() => moveVaultTo(parent));
  };

  return (
    <div className={integre ? "util-integre" : "util-panneau"}>
      {!integre && (
        <div className="util-head">
          <strong>{traduire("Dossier Velunara")}</strong>
          <button type="button" className="link" onClick={onFermer}>
            {traduire("Fermer")}
          </button>
        </div>
      )}
      <code className="vault-path" title={racine ?? undefined}>
        {racine ?? "…"}
      </code>
      {icloud ? (
        <p className="util-text">
          {phrase(
            "Tes cours sont dans {icloud}, dossier {velunara} : tu les retrouves dans le Finder et dans l'app Fichiers. Ta base de révision reste sur cet appareil.",
            { icloud: <strong>iCloud Drive</strong>, velunara: <strong>Velunara</strong> },
          )}
        </p>
      ) : (
        <>
          <p className="util-text">
            {phrase(
              "Renommer ou déplacer ne {recopie} : le dossier bouge, l'application suit. Tu peux aussi le renommer depuis le Finder, elle le retrouvera.",
              { recopie: <strong>{traduire("recopie rien")}</strong> },
            )}
          </p>
          <div className="util-actions">
            <button type="button" className="btn" disabled={copie || !racine} onClick={() => void renommer()}>
              {traduire("Renommer")}
            </button>
            <button type="button" className="btn" disabled={copie || !racine} onClick={() => void deplacerAilleurs()}>
              {traduire("Déplacer")}
            </button>
          </div>
          <p className="util-text">
            {phrase(
              "Changer de dossier {copie} (base, polys, decks) : l'ancien dossier reste intact et te sert de sauvegarde. C'est le geste pour passer sur un autre disque.",
              { copie: <strong>{traduire("copie tout")}</strong> },
            )}
          </p>
          <button type="button" className="btn" disabled={copie} onClick={() => void changerDeDossier()}>
            {copie ? traduire("Copie en cours…") : traduire("Changer de dossier")}
          </button>
        </>
      )}
      <LigneStatut s={s} />
    </div>
  );
}

export interface ProprietesPanneau {
  readonly integre?: boolean;
}

/**
 * The folder panel, embedded (settings dialog) or as a title-bar button with
 * a pop-over. Whether the vault is in iCloud Drive comes from the replication
 * link state: such a folder is managed from the iCloud setting, without buttons.
 */
export function PanneauDossier({ integre = false }: ProprietesPanneau) {
  const icloud = useSyncExternalStore(abonnerLien, () => etatLien().icloud?.actif === true);
  const [ouvert, setOuvert] = useState(false);
  const copie = statutObserve().k === "copying";
  fermerSurEchap(() => setOuvert(false), ouvert && !integre);

  if (integre) return <PanneauDossierVue integre icloud={icloud} />;
  const classes = ["icon-btn", ouvert ? "on" : "", copie ? "util-busy" : ""].filter(Boolean).join(" ");
  return (
    <div className="util">
      <button
        type="button"
        className={classes}
        title={traduire("Dossier Velunara")}
        aria-label={traduire("Dossier Velunara")}
        aria-expanded={ouvert}
        onClick={() => setOuvert((o) => !o)}
      >
        <FolderOpen size={16} aria-hidden />
      </button>
      {ouvert && (
        <div className="util-pop">
          <PanneauDossierVue icloud={icloud} onFermer={() => setOuvert(false)} />
        </div>
      )}
    </div>
  );
}
