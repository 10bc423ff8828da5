// The occlusion editor: masks drawn on a picture with a mouse, a pen or a
// finger, undone and redone, put in groups, given an answer and a hint, and
// saved as an occlusion note (a new one, or an edit of its masks and mode).
// Positions are fractions of the picture's displayed box.
import { Check, ChevronLeft, ChevronRight, Redo2, Trash2, Undo2, X } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type PointerEvent as EvPointeur } from "react";
import { api } from "../../api";
import { imageDuPressePapiers, imageDuTransfert } from "../../cours/carnetEcrans/images";
import { serviceConfirmation } from "../../lib/dialogues";
import { pluriel, traduire } from "../../lib/i18n";
import { libelleCommande, libelleRaccourci, raccourciPresse } from "../../lib/raccourcis";
import { ecrireStockage, lireStockage } from "../../lib/stockage";
import { cartesDesMasques, groupesAffiches, rectangleDuTrace } from "../edition";
import type { Masque, ModeOcclusion } from "../notes";
import { ZoomControl, groupColour, imageZoomable, maskBox, newMaskId } from "../rendu";
import { EntreeImage } from "../../lib/widgets/EntreeImage";

const CLE_MODE = "corvith.occMode";

export interface ImageOcclusion {
  readonly key: string;
  readonly url: string;
}

export function modeRetenu(): ModeOcclusion {
  const m = lireStockage(CLE_MODE);
  return m === "hideOne" || m === "group" ? m : "hideAll";
}

const MODES: readonly (readonly [ModeOcclusion, string, string])[] = [
  ["hideAll", "Tout caché", "Tous les masques cachés, on en révèle un — apprentissage exhaustif"],
  ["hideOne", "Un seul caché", "Seul le masque testé est caché, le reste sert de contexte — rapports spatiaux"],
  ["group", "Groupement", "Plusieurs masques forment une seule carte (schéma numéroté + légende)"],
];

const PIEDS: Readonly<Record<ModeOcclusion, string>> = {
  hideAll: "Chaque masque devient une carte, tous les autres restés cachés.",
  hideOne: "Chaque masque devient une carte, les autres visibles en contexte.",
  group: "Chaque GROUPE devient une carte : tous ses masques s'ouvrent ensemble.",
};

/** Whether the focus is in a field where keys are typed. */
function dansUnChamp(): boolean {
  const a = document.activeElement;
  return a instanceof HTMLElement && (a.isContentEditable || a instanceof HTMLTextAreaElement || a instanceof HTMLSelectElement || (a instanceof HTMLInputElement && a.type !== "button" && a.type !== "checkbox"));
}

/**
 * The drawn masks. While a rectangle is being drawn the editor is drawn again
 * at every pointer move; the masks are not, unless they changed.
 */
const CoucheMasques = memo(function CoucheMasques({
  masques,
  mode,
  edite,
  onChoisir,
  onSupprimer,
}: {
  readonly masques: readonly Masque[];
  readonly mode: ModeOcclusion;
  readonly edite: string | null;
  readonly onChoisir: (id: string | null) => void;
  readonly onSupprimer: (id: string) => void;
}) {
  return (
    <>
      {masques.map((m, i) => {
        const couleur = mode === "group" ? groupColour(m.g ?? 0) : null;
        return (
          <div
            key={m.id}
            className={m.id === edite ? "occ-masque on" : "occ-masque"}
            style={{ ...maskBox(m), ...(couleur ? { background: couleur, borderColor: couleur } : {}) }}
            onPointerDown={(e) => e.stopPropagation()}
            onClick={() => onChoisir(m.id ?? null)}
          >
            <span className="occ-etiquette">{mode === "group" && m.g ? `G${m.g}` : i + 1}</span>
            <button
              type="button"
              className="icon-btn occ-suppr"
              title={traduire("Supprimer")}
              aria-label={traduire("Supprimer")}
              onClick={(e) => {
                e.stopPropagation();
                onSupprimer(m.id!);
              }}
            >
              <Trash2 size={11} aria-hidden />
            </button>
          </div>
        );
      })}
    </>
  );
});

export interface ProprietesOcclusionEditor {
  readonly deckId: string | null;
  readonly image: ImageOcclusion | null;
  readonly onImage?: (fichier: Blob) => Promise<void>;
  readonly onRetirerImage?: () => void;
  readonly onAdded?: () => void;
  readonly sourceDocumentId?: string | null;
  /** Editing: the note, its masks and mode. */
  readonly noteId?: string;
  readonly masquesInitiaux?: readonly Masque[];
  readonly modeInitial?: ModeOcclusion;
  readonly onSaved?: () => void;
  readonly onCancel?: () => void;
}

interface Trace {
  readonly pointeur: number;
  readonly x0: number;
  readonly y0: number;
  x1: number;
  y1: number;
}

export function OcclusionEditor(p: ProprietesOcclusionEditor) {
  const edition = p.noteId !== undefined;
  const confirmer = serviceConfirmation();
  const [mode, setModeBrut] = useState<ModeOcclusion>(() => p.modeInitial ?? modeRetenu());
  const [masques, setMasques] = useState<Masque[]>(() => (p.masquesInitiaux ?? []).map((m) => ({ ...m, id: m.id ?? newMaskId() })));
  const [refaire, setRefaire] = useState<Masque[]>([]);
  const [groupe, setGroupe] = useState(1);
  const [edite, setEdite] = useState<string | null>(null);
  const [trace, setTrace] = useState<Trace | null>(null);
  const [enCours, setEnCours] = useState(false);
  const [message, setMessage] = useState<string | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const conteneur = useRef<HTMLDivElement>(null);
  const surface = useRef<HTMLDivElement>(null);
  const pointeurs = useRef(new Set<number>());
  const fichier = useRef<HTMLInputElement>(null);
  const zoom = imageZoomable(p.image?.url ?? null, conteneur);
  const imagePrecedente = useRef(p.image?.key ?? null);

  const setMode = (m: ModeOcclusion) => {
    setModeBrut(m);
    if (!edition) ecrireStockage(CLE_MODE, m);
  };

  // A new picture (not when editing) starts over.
  useEffect(() => {
    const cle = p.image?.key ?? null;
    if (cle === imagePrecedente.current) return;
    imagePrecedente.current = cle;
    if (edition) return;
    setMasques([]);
    setRefaire([]);
    setEdite(null);
    setGroupe(1);
  }, [p.image?.key, edition]);

  const enregistrer = async () => {
    if (enCours || !p.image || masques.length === 0 || (!edition && !p.deckId)) return;
    const fields = {
      imageKey: p.image.key,
      mode,
      occlusions: masques.map((m) => ({ id: m.id, x: m.x, y: m.y, w: m.w, h: m.h, answer: m.answer ?? "", hint: m.hint ?? "", g: m.g })),
    };
    setEnCours(true);
    setErreur(null);
    try {
      if (edition) {
        await api.updateNote(p.noteId!, fields);
        p.onSaved?.();
        return;
      }
      const { cards } = await api.createNote(p.deckId!, "image_occlusion", fields, p.sourceDocumentId ?? null);
      setMessage(pluriel(cards, "{n} carte ajoutée ✓", "{n} cartes ajoutées ✓"));
      setTimeout(() => setMessage(null), 1400);
      setMasques([]);
      setRefaire([]);
      setEdite(null);
      setGroupe(1);
      p.onAdded?.();
    } catch (e) {
      setErreur(e instanceof Error ? e.message : String(e));
    } finally {
      setEnCours(false);
    }
  };

  const annuler = () => {
    setMasques((l) => {
      if (l.length === 0) return l;
      setRefaire((r) => [...r, l[l.length - 1]!]);
      return l.slice(0, -1);
    });
  };
  const retablir = () => {
    setRefaire((r) => {
      if (r.length === 0) return r;
      setMasques((l) => [...l, r[r.length - 1]!]);
      return r.slice(0, -1);
    });
  };

  // Keys of the editor: save always; the others when no mask is being edited and no field has the focus.
  const derniers = useRef({ enregistrer, annuler, retablir, edite });
  derniers.current = { enregistrer, annuler, retablir, edite };
  useEffect(() => {
    const surTouche = (e: KeyboardEvent) => {
      const d = derniers.current;
      if (raccourciPresse(e, "save")) {
        e.preventDefault();
        void d.enregistrer();
        return;
      }
      if (d.edite !== null || dansUnChamp()) return;
      if (raccourciPresse(e, "undo")) {
        e.preventDefault();
        d.annuler();
      } else if (raccourciPresse(e, "redo")) {
        e.preventDefault();
        d.retablir();
      } else if (raccourciPresse(e, "occGroupeSuivant")) {
        e.preventDefault();
        setGroupe((g) => g + 1);
      } else if (raccourciPresse(e, "occGroupePrecedent")) {
        e.preventDefault();
        setGroupe((g) => Math.max(1, g - 1));
      }
    };
    document.addEventListener("keydown", surTouche);
    return () => document.removeEventListener("keydown", surTouche);
  }, []);

  // A picture pasted anywhere outside text fields and the course viewer becomes the background.
  useEffect(() => {
    if (edition || !p.onImage) return;
    const surCollage = (e: ClipboardEvent) => {
      const cible = e.target;
      if (dansUnChamp() || (cible instanceof Element && cible.closest(".viewer, .atelier-visionneuse"))) return;
      const f = imageDuTransfert(e.clipboardData);
      if (!f) return;
      e.preventDefault();
      void remplacer(f);
    };
    document.addEventListener("paste", surCollage);
    return () => document.removeEventListener("paste", surCollage);
  });

  const remplacer = async (f: Blob) => {
    if (!p.onImage) return;
    if (masques.length > 0) {
      const oui = await confirmer({
        title: traduire("Remplacer l'image de fond ?"),
        message: pluriel(
          masques.length,
          "Les {n} masque déjà tracé seront perdu : ils visent l'image actuelle.",
          "Les {n} masques déjà tracés seront perdus : ils visent l'image actuelle.",
        ),
        okLabel: traduire("Remplacer"),
        danger: true,
      });
      if (!oui) return;
    }
    try {
      await p.onImage(f);
    } catch (e) {
      setErreur(traduire("Échec de l'image : {erreur}", { erreur: e instanceof Error ? e.message : String(e) }));
    }
  };

  const lirePressePapier = async () => {
    try {
      const image = await imageDuPressePapiers();
      if (!image) throw new Error("vide");
      await remplacer(image);
    } catch {
      setErreur(traduire("Le presse-papier ne se laisse pas lire : fais {touche} ici.", { touche: libelleRaccourciColler() }));
    }
  };

  // ---- Drawing ----
  const fraction = (e: EvPointeur<HTMLDivElement>) => {
    const r = surface.current!.getBoundingClientRect();
    return { x: r.width > 0 ? (e.clientX - r.left) / r.width : 0, y: r.height > 0 ? (e.clientY - r.top) / r.height : 0 };
  };
  const presser = (e: EvPointeur<HTMLDivElement>) => {
    pointeurs.current.add(e.pointerId);
    if (pointeurs.current.size > 1) {
      setTrace(null);
      return;
    }
    if (e.pointerType === "mouse" && e.button !== 0) return;
    e.preventDefault();
    surface.current?.setPointerCapture?.(e.pointerId);
    const { x, y } = fraction(e);
    setEdite(null);
    setTrace({ pointeur: e.pointerId, x0: x, y0: y, x1: x, y1: y });
  };
  const bouger = (e: EvPointeur<HTMLDivElement>) => {
    if (!trace || trace.pointeur !== e.pointerId) return;
    const { x, y } = fraction(e);
    setTrace({ ...trace, x1: x, y1: y });
  };
  const relacher = (e: EvPointeur<HTMLDivElement>) => {
    pointeurs.current.delete(e.pointerId);
    if (!trace || trace.pointeur !== e.pointerId) return;
    const { x, y } = fraction(e);
    setTrace(null);
    const r = rectangleDuTrace(trace.x0, trace.y0, x, y);
    if (!r) return;
    const masque: Masque = { id: newMaskId(), ...r };
    if (mode === "group") masque.g = groupe;
    setMasques((l) => [...l, masque]);
    setRefaire([]);
  };
  const abandonner = (e: EvPointeur<HTMLDivElement>) => {
    pointeurs.current.delete(e.pointerId);
    setTrace(null);
  };

  const modifier = (id: string, patch: Partial<Masque>) => setMasques((l) => l.map((m) => (m.id === id ? { ...m, ...patch } : m)));
  const supprimer = useCallback((id: string) => {
    setMasques((l) => l.filter((m) => m.id !== id));
    setEdite((e) => (e === id ? null : e));
  }, []);

  const cartes = cartesDesMasques(masques, mode);
  const groupes = groupesAffiches(masques, groupe);
  const masqueEdite = masques.find((m) => m.id === edite) ?? null;
  const enCoursTrace = trace ? rectangleDuTrace(trace.x0, trace.y0, trace.x1, trace.y1) : null;

  const libelleBouton = enCours
    ? traduire("Enregistrement…")
    : edition
      ? traduire("Enregistrer les modifications")
      : masques.length === 0
        ? traduire("Ajouter des cartes")
        : pluriel(cartes, "Ajouter {n} carte", "Ajouter {n} cartes");

  return (
    <div className="occ-editeur">
      <div className="seg occ-modes" role="group">
        {MODES.map(([m, libelle, titre]) => (
          <button key={m} type="button" className={m === mode ? "seg-item on" : "seg-item"} aria-pressed={m === mode} title={traduire(titre)} onClick={() => setMode(m)}>
            {traduire(libelle)}
          </button>
        ))}
      </div>

      {!p.image ? (
        <div className="occ-vide">
          <p>
            {traduire("Capture une zone du poly (tire un rectangle dessus),{br}ou colle une photo — elle deviendra le fond à masquer.")
              .split("{br}")
              .map((morceau, i) => (
                <span key={i}>
                  {i > 0 && <br />}
                  {morceau}
                </span>
              ))}
          </p>
          {p.onImage && (
            <div className="occ-vide-actions">
              <button type="button" className="btn" onClick={() => void lirePressePapier()}>
                {traduire("Coller une image ({touche})", { touche: libelleRaccourciColler() })}
              </button>
              <button type="button" className="btn ghost" onClick={() => fichier.current?.click()}>
                {traduire("Choisir une image…")}
              </button>
            </div>
          )}
        </div>
      ) : (
        <>
          <div className="occ-outils">
            <button type="button" className="icon-btn" disabled={masques.length === 0} title={traduire("Annuler le dernier masque ({touche})", { touche: libelleRaccourci("undo") })} onClick={annuler}>
              <Undo2 size={15} aria-hidden />
            </button>
            <button type="button" className="icon-btn" disabled={refaire.length === 0} title={traduire("Rétablir ({touche})", { touche: libelleRaccourci("redo") })} onClick={retablir}>
              <Redo2 size={15} aria-hidden />
            </button>
            <ZoomControl zoom={zoom.zoom} setZoom={zoom.setZoom} />
            {!edition && p.onImage && (
              <button type="button" className="btn ghost" onClick={() => fichier.current?.click()}>
                {traduire("Choisir une autre image (ou colle-en une)")}
              </button>
            )}
            {!edition && p.onRetirerImage && (
              <button type="button" className="btn ghost" onClick={p.onRetirerImage}>
                {traduire("Retirer l'image")}
              </button>
            )}
          </div>

          {mode === "group" && (
            <div className="occ-groupes">
              <span className="muted">{traduire("Groupe à tracer")}</span>
              {groupes.map((g) => {
                const n = masques.filter((m) => m.g === g).length;
                return (
                  <button
                    key={g}
                    type="button"
                    className={g === groupe ? "occ-puce on" : "occ-puce"}
                    style={{ borderColor: groupColour(g) ?? undefined }}
                    title={traduire("Tracer dans le groupe {g} ({n} masque(s)) — une carte", { g, n })}
                    onClick={() => setGroupe(g)}
                  >
                    G{g} <span className="muted">{n}</span>
                  </button>
                );
              })}
              <button type="button" className="icon-btn" disabled={groupe <= 1} title={traduire("Groupe précédent ({touche})", { touche: libelleRaccourci("occGroupePrecedent") })} onClick={() => setGroupe((g) => Math.max(1, g - 1))}>
                <ChevronLeft size={14} aria-hidden />
              </button>
              <input
                className="occ-groupe-champ"
                type="number"
                min={1}
                value={groupe}
                aria-label={traduire("Numéro du groupe à tracer")}
                title={traduire("Numéro du groupe à tracer")}
                onChange={(e) => {
                  const v = Math.floor(Number(e.target.value));
                  if (Number.isFinite(v)) setGroupe(Math.max(1, v));
                }}
              />
              <button type="button" className="icon-btn" title={traduire("Groupe suivant ({touche})", { touche: libelleRaccourci("occGroupeSuivant") })} onClick={() => setGroupe((g) => g + 1)}>
                <ChevronRight size={14} aria-hidden />
              </button>
            </div>
          )}

          <div className="occ-scene" ref={conteneur}>
            <div className="occ-cadre" style={zoom.cadre ? { width: zoom.cadre.w, height: zoom.cadre.h } : undefined}>
              {zoom.url && <img className="occ-image" src={zoom.url} alt="" draggable={false} />}
              <div
                ref={surface}
                className="occ-surface"
                onPointerDown={presser}
                onPointerMove={bouger}
                onPointerUp={relacher}
                onPointerCancel={abandonner}
              >
                <CoucheMasques masques={masques} mode={mode} edite={edite} onChoisir={setEdite} onSupprimer={supprimer} />
                {enCoursTrace && <div className="occ-masque trace" style={maskBox(enCoursTrace)} />}
              </div>
            </div>
          </div>

          {masqueEdite && (
            <div className="occ-edition">
              {mode === "group" && (
                <div className="occ-edition-groupes">
                  <span className="muted">{traduire("Groupe")}</span>
                  {groupesAffiches(masques, groupe).map((g) => (
                    <button
                      key={g}
                      type="button"
                      className={masqueEdite.g === g ? "occ-puce on" : "occ-puce"}
                      title={traduire("Mettre ce masque dans le groupe {g}", { g })}
                      onClick={() => modifier(masqueEdite.id!, { g })}
                    >
                      G{g}
                    </button>
                  ))}
                </div>
              )}
              <input
                className="occ-reponse"
                autoFocus
                value={masqueEdite.answer ?? ""}
                placeholder={traduire("Note / réponse (optionnel — l'image suffit)")}
                onChange={(e) => modifier(masqueEdite.id!, { answer: e.target.value })}
                onKeyDown={(e) => {
                  if (e.key === "Enter" || e.key === "Escape") {
                    e.preventDefault();
                    e.stopPropagation();
                    setEdite(null);
                  }
                }}
              />
              <input
                className="occ-indice"
                value={masqueEdite.hint ?? ""}
                placeholder={traduire("Indice (optionnel)")}
                onChange={(e) => modifier(masqueEdite.id!, { hint: e.target.value })}
              />
              <button type="button" className="btn" onClick={() => setEdite(null)}>
                <Check size={14} aria-hidden /> {traduire("OK")}
              </button>
            </div>
          )}

          <p className="occ-compte">
            {pluriel(masques.length, "{n} masque", "{n} masques")} · {pluriel(cartes, "{n} carte", "{n} cartes")}
          </p>
          <p className="muted occ-pied">{traduire(PIEDS[mode])}</p>
        </>
      )}

      <EntreeImage ref={fichier} onImage={(f) => void remplacer(f)} />

      {erreur && <p className="editeur-erreur" role="alert">{erreur}</p>}
      <div className="editeur-pied">
        {message && <span className="editeur-ok">{message}</span>}
        {edition && p.onCancel && (
          <button type="button" className="btn ghost" onClick={p.onCancel}>
            <X size={14} aria-hidden /> {traduire("Annuler")}
          </button>
        )}
        <button
          type="button"
          className="btn occ-enregistrer"
          disabled={enCours || !p.image || masques.length === 0 || (!edition && !p.deckId)}
          onClick={() => void enregistrer()}
        >
          {libelleBouton}
        </button>
      </div>
    </div>
  );
}

const libelleRaccourciColler = (): string => libelleCommande("V");
