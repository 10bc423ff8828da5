// The widget of unreachable items in the home page's head: documents in no
// subject or group, notes whose deck is gone, orphan tree nodes. Deleting is
// for good, so the widget stays hidden while files may still be arriving from
// another device (adoption not allowed), the confirmation is marked
// dangerous, and the purge receives exactly the items that confirmation
// listed. The search walks every card and note: the first one waits until
// the home screen is drawn.
import { AlertTriangle } from "lucide-react";
import { useState, useSyncExternalStore } from "react";
import useSWR, { useSWRConfig } from "swr";
import { api } from "../../api";
import { ATTENTE_DEMARRAGE_MS, apresAffichage } from "../../lib/affichage";
import { serviceConfirmation } from "../../lib/dialogues";
import { pluriel, traduire } from "../../lib/i18n";
import { abonnerLien, adoptionPermise } from "../../sync";
import { nettoyageBranche, type EchecPurge, type Invisibles } from "./branchements";
import { tailleAffichee } from "../../lib/tailles";

const RIEN: Invisibles = { documents: [], notes: [], noeuds: [] };

export const totalInvisibles = (i: Invisibles): number => i.documents.length + i.notes.length + i.noeuds.length;

let affiche: Promise<void> | null = null;
/** Settled once the screen that first asked is drawn. */
const apresPremierAffichage = (): Promise<void> => (affiche ??= new Promise((fin) => apresAffichage(fin, ATTENTE_DEMARRAGE_MS)));

const nElements = (n: number): string => pluriel(n, "{n} élément inaccessible", "{n} éléments inaccessibles");

export function WidgetNettoyage() {
  const nettoyage = nettoyageBranche();
  const adoption = useSyncExternalStore(abonnerLien, () => adoptionPermise().ok);
  const { mutate } = useSWRConfig();
  const { data: trouve } = useSWR(nettoyage ? "invisibles" : null, async () => {
    await apresPremierAffichage();
    try {
      return await nettoyage!.findInvisible();
    } catch {
      return RIEN;
    }
  });
  const { data: decks } = useSWR("decks", () => api.listDecks());
  const confirmer = serviceConfirmation();
  const [ouvert, setOuvert] = useState(false);
  const [choix, setChoix] = useState<string | null>(null);
  const [occupe, setOccupe] = useState<"rattacher" | "supprimer" | null>(null);
  const [rattachees, setRattachees] = useState<number | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const [echecs, setEchecs] = useState<readonly EchecPurge[] | null>(null);

  if (rattachees !== null) {
    return (
      <span className="nettoyage-badge" title={traduire("Cartes rattachées")}>
        {pluriel(rattachees, "{n} note rattachée", "{n} notes rattachées")}
      </span>
    );
  }
  if (!nettoyage || !adoption || !trouve) return null;
  const total = totalInvisibles(trouve);
  if (total === 0 && !echecs) return null;

  const tailles = trouve.documents.map((d) => d.sizeBytes).filter((s): s is number => typeof s === "number");
  const taille = tailles.length ? tailleAffichee(tailles.reduce((a, b) => a + b, 0)) : null;
  const cartes = trouve.notes.reduce((s, n) => s + n.cartes, 0);
  const listeDecks = decks?.decks ?? [];
  const deck = choix ?? listeDecks[0]?.id ?? null;

  const rattacher = async (): Promise<void> => {
    if (!deck) return;
    setOccupe("rattacher");
    setErreur(null);
    try {
      const n = await nettoyage.reattachNotes(
        trouve.notes.map((x) => x.id),
        deck,
      );
      await mutate("decks");
      await mutate("invisibles");
      setRattachees(n);
    } catch (e) {
      setErreur(traduire("Rattachement impossible : {erreur}", { erreur: e instanceof Error ? e.message : String(e) }));
    } finally {
      setOccupe(null);
    }
  };

  const nettoyer = async (): Promise<void> => {
    const liste = trouve; // exactly what the confirmation names
    const ok = await confirmer({
      title: pluriel(total, "Supprimer définitivement {n} élément ?", "Supprimer définitivement {n} éléments ?"),
      message: traduire(
        "{docs} et {notes} ({cartes}) seront effacés de cet ordinateur, fichiers compris. Ils ne sont accessibles nulle part dans l'app, et il n'en existe aucune autre copie. Action IRRÉVERSIBLE.",
        {
          docs: pluriel(liste.documents.length, "{n} document", "{n} documents"),
          notes: pluriel(liste.notes.length, "{n} note", "{n} notes"),
          cartes: pluriel(cartes, "{n} carte", "{n} cartes"),
        },
      ),
      okLabel: traduire("Supprimer définitivement"),
      danger: true,
    });
    if (!ok) return;
    setOccupe("supprimer");
    try {
      const r = await nettoyage.purgeInvisible(liste);
      setEchecs(r.length ? r : null);
      if (!r.length) setOuvert(false);
      await mutate("invisibles");
    } finally {
      setOccupe(null);
    }
  };

  return (
    <div className="nettoyage">
      {total > 0 && (
        <button type="button" className="nettoyage-bouton" title={nElements(total)} onClick={() => setOuvert((o) => !o)}>
          <AlertTriangle size={14} aria-hidden /> {total}
        </button>
      )}
      {ouvert && (
        <div className="nettoyage-panneau" role="region" aria-label={nElements(total)}>
          <header>
            <strong>{nElements(total)}</strong>
            {taille && <span> · {taille}</span>}
            <button type="button" onClick={() => setOuvert(false)}>
              {traduire("Fermer")}
            </button>
          </header>
          <p>
            {traduire(
              "Visibles nulle part : documents sans matière ni groupe, cartes dont le deck n'existe plus, nœuds d'arborescence orphelins.",
            )}
          </p>
          <ul>
            {trouve.documents.map((d) => (
              <li key={`d${d.id}`}>
                {d.title || d.id} — {traduire(d.surDisque ? "sur le disque" : "fichier introuvable")}
                {d.sizeBytes !== null && ` · ${tailleAffichee(d.sizeBytes)}`}
              </li>
            ))}
            {trouve.notes.map((n) => (
              <li key={`n${n.id}`}>
                {traduire("Carte {type} — deck supprimé", { type: n.type })} · {pluriel(n.cartes, "{n} carte", "{n} cartes")}
                {n.images > 0 && ` · ${pluriel(n.images, "{n} image", "{n} images")}`}
              </li>
            ))}
            {trouve.noeuds.map((x) => (
              <li key={`x${x.id}`}>
                {x.name || x.id} — {traduire(x.genre)}
              </li>
            ))}
          </ul>
          {trouve.notes.length > 0 && listeDecks.length > 0 && (
            <div className="nettoyage-rattacher">
              <p>
                {cartes < 2
                  ? traduire("Cette carte n'est pas perdue : son contenu est intact, seul son deck a disparu. Rattache-la plutôt que de la supprimer.")
                  : traduire(
                      "Ces {n} cartes ne sont pas perdues : leur contenu est intact, seul leur deck a disparu. Rattache-les plutôt que de les supprimer.",
                      { n: cartes },
                    )}
              </p>
              <select value={deck ?? ""} onChange={(e) => setChoix(e.target.value)} aria-label={traduire("Paquet")}>
                {listeDecks.map((d) => (
                  <option key={d.id} value={d.id}>
                    {d.name}
                  </option>
                ))}
              </select>
              <button type="button" disabled={occupe !== null} onClick={() => void rattacher()}>
                {occupe === "rattacher" ? traduire("Rattachement…") : traduire("Rattacher")}
              </button>
              {erreur && <p className="erreur">{erreur}</p>}
            </div>
          )}
          <button type="button" className="btn-danger" disabled={occupe !== null} onClick={() => void nettoyer()}>
            {occupe === "supprimer" ? traduire("Suppression…") : traduire("Nettoyer")}
          </button>
          {echecs && (
            <ul className="nettoyage-echecs">
              {echecs.map((e) => (
                <li key={e.element}>
                  {e.element} — {e.raison}
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
