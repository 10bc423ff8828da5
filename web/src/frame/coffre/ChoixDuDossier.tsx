// First run: where the vault folder goes. One button opens the folder picker;
// the chosen folder is remembered and the local database opened on it. The
// screen stays, with the failure text, until the database is ready (the root
// keeps it on screen while the opening runs), so the student can choose
// again.
import { useState } from "react";
import { initLocalDB } from "../../db";
import { pickRoot, setVaultRoot } from "../../lib/bridge";
import { traduire, traduireMessageNatif } from "../../lib/i18n";
import { texteDErreur } from "../../lib/shell";
import { Logo } from "../../lib/widgets";
import { phrase } from "./texte";

export interface ProprietesChoix {
  /** The database is ready on the chosen folder. */
  readonly onReady: () => void;
}

export function ChoixDuDossier({ onReady }: ProprietesChoix) {
  const [travail, setTravail] = useState(false);
  const [erreur, setErreur] = useState<string | null>(null);

  const choisir = async (): Promise<void> => {
    let dossier: string | null;
    try {
      dossier = await pickRoot();
    } catch (echec) {
      setErreur(traduireMessageNatif(texteDErreur(echec)));
      return;
    }
    if (!dossier) return;
    setTravail(true);
    setErreur(null);
    try {
      setVaultRoot(dossier);
      const etat = await initLocalDB();
      if (etat.status === "ready") {
        onReady();
        return;
      }
      setErreur(etat.status === "error" ? traduireMessageNatif(etat.message) : traduire("dossier inutilisable"));
    } finally {
      setTravail(false);
    }
  };

  return (
    <div className="center vault-setup">
      <div className="vault-card">
        <Logo size={180} />
        <h1>{traduire("Où ranger tes cours ?")}</h1>
        <p>
          {traduire(
            "Velunara garde tout sur ton disque : la base de révision, tes polys et tes decks. Tu peux réviser, créer des cartes et lire tes documents sans connexion.",
          )}
        </p>
        <button type="button" className="btn-add" disabled={travail} onClick={() => void choisir()}>
          {travail ? traduire("Préparation…") : traduire("Choisir le dossier")}
        </button>
        {erreur !== null && (
          <p className="error" role="alert">
            {erreur}
          </p>
        )}
        <p className="hint">
          {phrase(
            "Le dossier contiendra {db}, {cours} et {decks}. Tu pourras le sauvegarder ou le déplacer comme n'importe quel dossier.",
            { db: <code>velunara.db</code>, cours: <code>Cours/</code>, decks: <code>Decks/</code> },
          )}
        </p>
        <p className="hint">
          {phrase(
            "Tu utilisais {ancien} ? Choisis ton dossier {dossier} existant : tout y est repris tel quel, rien n'est effacé ni renommé.",
            { ancien: <strong>CORVITH</strong>, dossier: <code>CORVITH</code> },
          )}
        </p>
      </div>
    </div>
  );
}
