// The card browser: an overlay over the deck list that lists one deck's
// notes newest first, 60 at a time, with a search, a paused-only filter,
// multiple selection and moving, and the detail of the selected note (its
// cards as the review shows them, pause, edit, delete). It reads and writes
// through the data facade; `onChange` tells the caller to read again.
//
// Writes show at once in the list (a paused row, a deleted row gone) and the
// facade call follows; a failure shows its message, then the list reloads.
import { X } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { api, type DeckResume, type NoteResume } from "../../api";
import { fermerSurEchap } from "../../lib/echap";
import { serviceConfirmation } from "../../lib/dialogues";
import { pluriel, traduire } from "../../lib/i18n";
import { ChoixListe } from "../../lib/widgets/ChoixListe";
import { NoteEditor } from "../editeurs/NoteEditor";
import { QuickAdd } from "../editeurs/QuickAdd";
import { libelleDeType, typeAffiche, champsDe } from "../notes";
import { cardPreviews, CoteCarte, htmlCarte, OcclusionCard } from "../rendu";
import { HAUTEUR_LIGNE, lignesEnVue, resumeDeNote, selectionApresClic } from "./logique";
import "./navigateur.css";

export const TAILLE_PAGE = 60;
export const DELAI_RECHERCHE = 300;

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export interface ProprietesDeckCards {
  readonly deckId: string;
  readonly deckName: string;
  readonly total: number;
  readonly onClose: () => void;
  readonly onChange?: () => void;
}

export function DeckCards({ deckId, deckName, total: totalCartes, onClose, onChange }: ProprietesDeckCards) {
  const confirmer = serviceConfirmation();
  const [notes, setNotes] = useState<NoteResume[]>([]);
  const [total, setTotal] = useState(0);
  const [enPause, setEnPause] = useState(0);
  const [chargement, setChargement] = useState(true);
  const [saisie, setSaisie] = useState("");
  const [q, setQ] = useState("");
  const [seulesEnPause, setSeulesEnPause] = useState(false);
  const [choisie, setChoisie] = useState<string | null>(null);
  const [edition, setEdition] = useState(false);
  const [ajout, setAjout] = useState(false);
  const [selection, setSelection] = useState<Set<string>>(new Set());
  const ancre = useRef<number | null>(null);
  const [deplacement, setDeplacement] = useState(false);
  const [autres, setAutres] = useState<DeckResume[]>([]);
  const [erreur, setErreur] = useState<string | null>(null);
  const [cartesDuDeck, setCartesDuDeck] = useState(totalCartes);
  const demande = useRef(0);

  const charger = useCallback(
    async (offset: number) => {
      const jeton = ++demande.current;
      setChargement(true);
      try {
        const r = await api.listDeckNotes(deckId, { limit: TAILLE_PAGE, offset, q: q === "" ? undefined : q, onlySuspended: seulesEnPause });
        if (jeton !== demande.current) return;
        setTotal(r.total);
        setEnPause(r.suspended);
        if (offset === 0) {
          setNotes(r.notes);
          setChoisie((c) => (c !== null && r.notes.some((n) => n.id === c) ? c : (r.notes[0]?.id ?? null)));
          // The deck's card count comes with the deck list, which can take a
          // while after a large change: the page is ready without it.
          void api.listDecks().then(
            (l) => {
              if (jeton === demande.current) setCartesDuDeck(l.decks.find((d) => d.id === deckId)?.total ?? totalCartes);
            },
            (e: unknown) => {
              if (jeton === demande.current) setErreur(message(e));
            },
          );
        } else {
          setNotes((avant) => [...avant, ...r.notes]);
        }
      } catch (e) {
        if (jeton === demande.current) setErreur(message(e));
      } finally {
        if (jeton === demande.current) setChargement(false);
      }
    },
    [deckId, q, seulesEnPause, totalCartes],
  );
  const recharger = useCallback(() => void charger(0), [charger]);
  useEffect(recharger, [recharger]);

  // The search runs 300 ms after the last keystroke.
  useEffect(() => {
    const t = setTimeout(() => setQ(saisie.trim()), DELAI_RECHERCHE);
    return () => clearTimeout(t);
  }, [saisie]);

  useEffect(() => {
    void api.listDecks().then((r) => setAutres(r.decks.filter((d) => d.id !== deckId)), () => setAutres([]));
  }, [deckId]);

  fermerSurEchap(() => (edition ? setEdition(false) : onClose()));

  const ids = useMemo(() => notes.map((n) => n.id), [notes]);
  useEffect(() => {
    const touche = (e: KeyboardEvent) => {
      if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
      if ((e.target as Element | null)?.closest?.("input, textarea, select, [contenteditable]")) return;
      e.preventDefault();
      const i = choisie === null ? -1 : ids.indexOf(choisie);
      const j = e.key === "ArrowDown" ? Math.min(ids.length - 1, i + 1) : Math.max(0, i - 1);
      if (ids[j] !== undefined) {
        setChoisie(ids[j]);
        setEdition(false);
      }
    };
    window.addEventListener("keydown", touche);
    return () => window.removeEventListener("keydown", touche);
  }, [choisie, ids]);

  const apresEcriture = () => {
    recharger();
    onChange?.();
  };

  const echec = (e: unknown) => {
    setErreur(message(e));
    recharger();
  };

  const note = notes.find((n) => n.id === choisie) ?? null;


  const basculerPause = async (n: NoteResume) => {
    const pause = n.suspendedCount === 0;
    setNotes((l) => l.map((x) => (x.id === n.id ? { ...x, suspendedCount: pause ? x.cardCount : 0 } : x)));
    setEnPause((p) => p + (pause ? 1 : -1));
    try {
      await api.setNoteSuspended(n.id, pause);
      onChange?.();
    } catch (e) {
      echec(e);
    }
  };

  const supprimer = async (n: NoteResume) => {
    const ok = await confirmer({
      title: traduire("Supprimer cette carte ?"),
      message:
        n.cardCount > 1
          ? traduire("Cette note et ses {n} cartes seront supprimées définitivement.", { n: n.cardCount })
          : traduire("Cette carte sera supprimée définitivement."),
      okLabel: traduire("Supprimer"),
      danger: true,
    });
    if (!ok) return;
    const i = ids.indexOf(n.id);
    setNotes((l) => l.filter((x) => x.id !== n.id));
    setTotal((t) => t - 1);
    if (choisie === n.id) setChoisie(ids[i + 1] ?? ids[i - 1] ?? null);
    setSelection((s) => new Set([...s].filter((x) => x !== n.id)));
    try {
      await api.deleteNote(n.id);
      apresEcriture();
    } catch (e) {
      echec(e);
    }
  };

  const deplacer = async (cible: string | null) => {
    if (cible === null) return;
    const partantes = [...selection];
    setDeplacement(false);
    setSelection(new Set());
    setNotes((l) => l.filter((x) => !selection.has(x.id)));
    try {
      await api.moveNotes(partantes, cible);
      apresEcriture();
    } catch (e) {
      // The message first, then the list as the vault has it.
      echec(e);
    }
  };

  const idsCourants = useRef(ids);
  idsCourants.current = ids;
  const clic = useCallback((index: number, shift: boolean) => {
    setSelection((s) => selectionApresClic(s, idsCourants.current, index, ancre.current, shift));
    if (!shift) ancre.current = index;
  }, []);
  const choisir = useCallback((id: string) => {
    setChoisie(id);
    setEdition(false);
  }, []);

  const filtreVisible = enPause > 0 || seulesEnPause;
  const vide = seulesEnPause
    ? traduire("Aucune carte en pause.")
    : q !== ""
      ? traduire("Aucune carte ne correspond.")
      : traduire("Ce deck ne contient aucune carte.");

  return (
    <div className="cb-overlay" role="presentation">
      <div className="cb-panneau" role="dialog" aria-modal="true" aria-label={deckName}>
        <header className="cb-tete">
          <div>
            <h2>{deckName}</h2>
            <p className="muted">
              <span className="cb-compte-notes">{pluriel(total, "{n} note", "{n} notes")}</span> ·{" "}
              <span className="cb-compte-cartes">{pluriel(cartesDuDeck, "{n} carte", "{n} cartes")}</span>
            </p>
          </div>
          <button type="button" className="btn" onClick={() => setAjout((a) => !a)}>
            {traduire("Nouvelle carte")}
          </button>
          <button type="button" className="icon-btn" title={traduire("Fermer (Échap)")} aria-label={traduire("Fermer (Échap)")} onClick={onClose}>
            <X size={16} aria-hidden />
          </button>
        </header>
        {ajout && (
          <div className="cb-ajout">
            <QuickAdd deckId={deckId} onAdded={apresEcriture} />
          </div>
        )}
        {erreur && (
          <p className="cb-erreur" role="alert" onClick={() => setErreur(null)}>
            {erreur}
          </p>
        )}
        <div className="cb-corps">
          <div className="cb-colonne">
            <div className="cb-outils">
              <input
                type="search"
                className="cb-recherche"
                placeholder={traduire("Rechercher dans ce deck…")}
                value={saisie}
                onChange={(e) => setSaisie(e.target.value)}
              />
              {filtreVisible && (
                <div className="cb-filtre">
                  <button type="button" className={seulesEnPause ? "btn ghost" : "btn"} onClick={() => setSeulesEnPause(false)}>
                    {traduire("Toutes")}
                  </button>
                  <button type="button" className={seulesEnPause ? "btn" : "btn ghost"} onClick={() => setSeulesEnPause(true)}>
                    {traduire("En pause")} {enPause}
                  </button>
                </div>
              )}
            </div>
            {selection.size > 0 && (
              <div className="cb-selection">
                <span>{pluriel(selection.size, "{n} note sélectionnée", "{n} notes sélectionnées")}</span>
                <button
                  type="button"
                  className="btn"
                  disabled={autres.length === 0}
                  title={autres.length === 0 ? traduire("Aucun autre paquet où les mettre.") : undefined}
                  onClick={() => setDeplacement(true)}
                >
                  {traduire("Déplacer vers…")}
                </button>
                {selection.size < notes.length && (
                  <button type="button" className="btn ghost" onClick={() => setSelection(new Set(ids))}>
                    {traduire("Tout sélectionner ({n})", { n: notes.length })}
                  </button>
                )}
                <button type="button" className="btn ghost" onClick={() => setSelection(new Set())}>
                  {traduire("Annuler la sélection")}
                </button>
              </div>
            )}
            <ListeNotes notes={notes} choisie={choisie} selection={selection} onChoisir={choisir} onCocher={clic} />
            {!chargement && notes.length === 0 && <p className="cb-vide muted">{vide}</p>}
            {notes.length < total && (
              <button type="button" className="btn ghost cb-plus" disabled={chargement} onClick={() => void charger(notes.length)}>
                {chargement ? traduire("Chargement…") : traduire("Charger plus — {n}/{total}", { n: notes.length, total })}
              </button>
            )}
          </div>
          <div className="cb-detail">
            {note === null ? (
              <p className="muted">{traduire("Sélectionne une carte.")}</p>
            ) : (
              <DetailNote
                note={note}
                edition={edition}
                onEdition={setEdition}
                onPause={() => void basculerPause(note)}
                onSupprimer={() => void supprimer(note)}
                onEnregistre={() => {
                  setEdition(false);
                  apresEcriture();
                }}
              />
            )}
          </div>
        </div>
        {deplacement && (
          <div className="modal-back" onClick={() => setDeplacement(false)}>
            <div className="modal cb-deplacer" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
              <h3>{pluriel(selection.size, "Déplacer {n} note", "Déplacer {n} notes")}</h3>
              <p className="muted">{traduire("Les cartes gardent leur avancement, leur historique et leurs pauses.")}</p>
              <ChoixListe options={autres.map((d) => ({ id: d.id, nom: d.name }))} valeur={null} onChoisir={(id) => void deplacer(id)} />
              <button type="button" className="btn ghost" onClick={() => setDeplacement(false)}>
                {traduire("Annuler")}
              </button>
            </div>
          </div>
        )}
      </div>
    </div>
  );
}

function DetailNote({
  note,
  edition,
  onEdition,
  onPause,
  onSupprimer,
  onEnregistre,
}: {
  readonly note: NoteResume;
  readonly edition: boolean;
  readonly onEdition: (e: boolean) => void;
  readonly onPause: () => void;
  readonly onSupprimer: () => void;
  readonly onEnregistre: () => void;
}) {
  const fields = champsDe(note.fields);
  const apercus = cardPreviews(note.type, fields);
  return (
    <div className="cb-note">
      <div className="cb-note-tete">
        <span className="cb-badge">{edition ? traduire("Modification") : traduire(libelleDeType(typeAffiche(note.type, fields)))}</span>
        <span className="cb-note-cartes">{pluriel(note.cardCount, "{n} carte", "{n} cartes")}</span>
        {note.suspendedCount > 0 && <span className="cb-note-pause">{traduire("{n} en pause", { n: note.suspendedCount })}</span>}
        <button type="button" className="btn ghost cb-pause" onClick={onPause}>
          {note.suspendedCount > 0 ? traduire("Reprendre") : traduire("Mettre en pause")}
        </button>
        <button type="button" className="btn ghost cb-modifier" onClick={() => onEdition(!edition)}>
          {edition ? traduire("Voir les cartes") : traduire("Modifier")}
        </button>
        <button type="button" className="btn ghost danger cb-supprimer" onClick={onSupprimer}>
          {traduire("Supprimer")}
        </button>
      </div>
      {edition ? (
        <NoteEditor note={note} onSaved={onEnregistre} onCancel={() => onEdition(false)} />
      ) : note.type === "image_occlusion" ? (
        <OcclusionCard fields={fields} templateIndex={0} revealed />
      ) : (
        <div className="cb-cartes">
          {apercus.map((a) => (
            <section key={a.index} className="cb-carte">
              {apercus.length > 1 && <h4>{a.titre}</h4>}
              <div className="cb-face-titre muted">{traduire("Question")}</div>
              <CoteCarte html={htmlCarte(a.recto)} />
              <div className="cb-face-titre muted">{traduire("Réponse")}</div>
              <CoteCarte html={htmlCarte(a.verso)} />
            </section>
          ))}
          {typeof fields.extra === "string" && fields.extra.trim() !== "" && <CoteCarte className="cb-extra" html={htmlCarte(fields.extra)} />}
        </div>
      )}
    </div>
  );
}

interface ProprietesListe {
  readonly notes: readonly NoteResume[];
  readonly choisie: string | null;
  readonly selection: ReadonlySet<string>;
  readonly onChoisir: (id: string) => void;
  readonly onCocher: (index: number, shift: boolean) => void;
}

/** A row's type label and summary, read once per note as the facade answered it. */
const textesDesLignes = new WeakMap<NoteResume, { type: string; resume: string }>();
function textesDeLigne(n: NoteResume): { type: string; resume: string } {
  let t = textesDesLignes.get(n);
  if (!t) {
    t = { type: traduire(libelleDeType(typeAffiche(n.type, champsDe(n.fields)))), resume: resumeDeNote(n.type, n.fields, traduire) };
    textesDesLignes.set(n, t);
  }
  return t;
}

/**
 * The loaded rows, of which only those in view (and a margin) are drawn, each
 * placed by a transform in a box of the whole list's height: scrolling inside
 * a block of rows renders nothing, leaving one moves the drawn range, and a
 * row is drawn again only when its note, choice or check changes.
 */
const ListeNotes = memo(function ListeNotes({ notes, choisie, selection, onChoisir, onCocher }: ProprietesListe) {
  const liste = useRef<HTMLDivElement>(null);
  const total = notes.length;
  const [plage, setPlage] = useState<readonly [number, number]>(() => lignesEnVue(total, 0, 0));
  const mesurer = useCallback(() => {
    const el = liste.current;
    if (!el) return;
    const [debut, fin] = lignesEnVue(total, el.scrollTop, el.clientHeight);
    setPlage((p) => (p[0] === debut && p[1] === fin ? p : [debut, fin]));
  }, [total]);
  useLayoutEffect(() => {
    const el = liste.current;
    if (!el) return;
    mesurer();
    const observateur = typeof ResizeObserver === "function" ? new ResizeObserver(mesurer) : null;
    observateur?.observe(el);
    return () => observateur?.disconnect();
  }, [mesurer]);

  // The chosen row (arrow keys) is brought into view.
  const ids = useMemo(() => notes.map((n) => n.id), [notes]);
  useEffect(() => {
    const el = liste.current;
    const i = choisie === null ? -1 : ids.indexOf(choisie);
    if (!el || i < 0) return;
    const haut = i * HAUTEUR_LIGNE;
    if (haut < el.scrollTop) el.scrollTop = haut;
    else if (el.clientHeight > 0 && haut + HAUTEUR_LIGNE > el.scrollTop + el.clientHeight) el.scrollTop = haut + HAUTEUR_LIGNE - el.clientHeight;
  }, [choisie, ids]);
  // Until the layout effect measures a list that changed size, what is left of the range.
  const debut = Math.min(plage[0], total);
  const fin = Math.min(plage[1], total);
  const lignes = [];
  for (let i = debut; i < fin; i++) {
    const n = notes[i] as NoteResume;
    lignes.push(<LigneNote key={n.id} note={n} index={i} choisie={n.id === choisie} cochee={selection.has(n.id)} onChoisir={onChoisir} onCocher={onCocher} />);
  }
  return (
    <div ref={liste} className="cb-defile" onScroll={mesurer}>
      <ul className="cb-liste" data-lignes={total} style={{ height: total * HAUTEUR_LIGNE }}>
        {lignes}
      </ul>
    </div>
  );
});

interface ProprietesLigne {
  readonly note: NoteResume;
  readonly index: number;
  readonly choisie: boolean;
  readonly cochee: boolean;
  readonly onChoisir: (id: string) => void;
  readonly onCocher: (index: number, shift: boolean) => void;
}

const LigneNote = memo(function LigneNote({ note: n, index, choisie, cochee, onChoisir, onCocher }: ProprietesLigne) {
  const { type, resume } = textesDeLigne(n);
  return (
    <li
      className={["cb-ligne", choisie ? "choisie" : "", n.suspendedCount > 0 ? "en-pause" : ""].filter(Boolean).join(" ")}
      style={{ transform: `translateY(${index * HAUTEUR_LIGNE}px)` }}
      data-note={n.id}
      onClick={() => onChoisir(n.id)}
    >
      <input
        type="checkbox"
        className="cb-coche"
        title={traduire("Sélectionner (Maj+clic : jusqu'ici)")}
        checked={cochee}
        onClick={(e) => {
          e.stopPropagation();
          e.preventDefault();
          onCocher(index, e.shiftKey);
        }}
        readOnly
      />
      <span className="cb-type">{type}</span>
      <span className="cb-resume">{resume}</span>
      <span className="cb-nb muted">{n.cardCount}</span>
      {n.suspendedCount > 0 && <span className="cb-marque-pause">{traduire("En pause")}</span>}
    </li>
  );
});
