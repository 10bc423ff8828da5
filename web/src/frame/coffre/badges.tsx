// Title-bar badges about where the data goes.
// - `BadgeErreurEcriture`: the last store write of this window failed (the
//   change stays in memory). Read when drawn, on every change event and every
//   4 s, so it shows within seconds even when nothing else happens.
// - `BadgeICloudBloque`: files or the journal could not go up to iCloud
//   Drive. Its figures come from the replication engine's upload report;
//   `BadgeICloudBloqueVue` draws them.
import { useEffect, useState, useSyncExternalStore } from "react";
import { CloudAlert, TriangleAlert } from "lucide-react";
import { EVENEMENT_CHANGEMENT, localWriteError } from "../../db";
import { nomAppareil } from "../../lib/appareil";
import type { BilanEnvois } from "../../lib/bridge";
import { pluriel, traduire, traduireMessageNatif } from "../../lib/i18n";
import { abonnerLien, controlerICloud, etatLien } from "../../sync";
import { tailleLisible } from "../../lib/tailles";
import { phrase } from "./texte";

/** How often the write error is read again without a change event. */
export const RELECTURE_ERREUR_MS = 4000;

export function BadgeErreurEcriture() {
  const [erreur, setErreur] = useState<string | null>(() => localWriteError() ?? null);

  useEffect(() => {
    const lire = (): void => setErreur(localWriteError() ?? null);
    lire();
    window.addEventListener(EVENEMENT_CHANGEMENT, lire);
    const minuteur = setInterval(lire, RELECTURE_ERREUR_MS);
    return () => {
      window.removeEventListener(EVENEMENT_CHANGEMENT, lire);
      clearInterval(minuteur);
    };
  }, []);

  if (!erreur) return null;
  return (
    <span
      className="offline-badge warn"
      title={traduire(
        "Écriture locale impossible : {erreur}. Vérifie que le dossier Velunara est bien accessible.",
        { erreur: traduireMessageNatif(erreur) },
      )}
    >
      <TriangleAlert size={14} aria-hidden />
      {traduire("Disque local inaccessible")}
    </span>
  );
}

export interface ProprietesBadgeICloud {
  /** The upload report of the link state. */
  readonly bilan: BilanEnvois;
  /** Asks the engine for a forced check. */
  readonly onVerifier: () => void;
}

const OU_REGLAGES = "Réglages Système > ton nom > iCloud";

/** The badge and its pop-over for an upload report; nothing when nothing is blocked. */
export function BadgeICloudBloqueVue({ bilan, onVerifier }: ProprietesBadgeICloud) {
  const [ouvert, setOuvert] = useState(false);
  if (bilan.bloques <= 0 && !bilan.journalBloque) return null;
  const plein = bilan.quotaPlein;
  const plusieurs = bilan.bloques > 1 || bilan.journalBloque;

  return (
    <div className="util">
      <button
        type="button"
        className="offline-badge warn"
        title={traduire("Des fichiers n'ont pas pu partir dans iCloud")}
        aria-expanded={ouvert}
        onClick={() => setOuvert((o) => !o)}
      >
        <CloudAlert size={14} aria-hidden />
        {plein ? traduire("iCloud plein") : traduire("Envoi iCloud bloqué")}
      </button>
      {ouvert && (
        <div className="util-pop">
          <p>
            {phrase("{rien} : tout est en sécurité sur {appareil}.", {
              rien: <strong>{traduire("Rien n'est perdu")}</strong>,
              appareil: nomAppareil(),
            })}
          </p>
          <p>
            {plein ? traduire("Ton iCloud est plein.") : traduire("iCloud refuse l'envoi pour l'instant.")}
            {bilan.bloques > 0 && (
              <>
                {" "}
                {pluriel(
                  bilan.bloques,
                  "{n} fichier ({taille}) n'a pas pu y partir.",
                  "{n} fichiers ({taille}) n'ont pas pu y partir.",
                  { taille: tailleLisible(bilan.octetsBloques) },
                )}
              </>
            )}
            {bilan.journalBloque && <> {traduire("Tes dernières révisions et modifications non plus.")}</>}{" "}
            {plusieurs
              ? traduire("Ton autre appareil ne les verra qu'une fois envoyés.")
              : traduire("Ton autre appareil ne les verra qu'une fois envoyé.")}
          </p>
          {!plein && bilan.message && <p className="muted">{traduire("Message d'iCloud : « {message} »", { message: bilan.message })}</p>}
          {bilan.exemples.length > 0 && (
            <ul className="util-exemples">
              {bilan.exemples.map((rel) => (
                <li key={rel}>
                  <code>{rel.replace(/^Cours\//, "")}</code>
                </li>
              ))}
            </ul>
          )}
          <p>
            {plein
              ? traduire(
                  "Pour débloquer : libère de la place dans iCloud ({ou}), ou passe à un abonnement iCloud+.",
                  { ou: traduire(OU_REGLAGES) },
                )
              : traduire("Vérifie que tu es connecté à Internet et à iCloud ({ou}).", { ou: traduire(OU_REGLAGES) })}{" "}
            {traduire("L'envoi reprendra tout seul, sans rien refaire dans Velunara.")}
          </p>
          <button type="button" className="btn" onClick={onVerifier}>
            {traduire("Vérifier à nouveau")}
          </button>
        </div>
      )}
    </div>
  );
}

/**
 * The iCloud-blocked badge of the title bar, drawn from the upload report of
 * the replication link state while iCloud is active.
 */
export function BadgeICloudBloque() {
  const etat = useSyncExternalStore(abonnerLien, etatLien);
  if (etat.icloud?.actif !== true || !etat.envois) return null;
  return <BadgeICloudBloqueVue bilan={etat.envois} onVerifier={() => void controlerICloud(true)} />;
}
