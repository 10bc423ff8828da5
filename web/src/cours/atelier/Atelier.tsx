// The workshop screen of one document: its header (title, search, page field,
// zoom, margin toggle, close), its toolbar (tools, type chips, ink colours,
// notebook and notes, undo and redo, hints), the page stack with the
// annotation layer and the active tool's layer, and the keyboard.
//
// The screen decides nothing itself: tool choice, zoom steps, boxes and bands
// are the pure rules of regles.ts, the page geometry is texte.ts, and every
// addition or deletion goes through `annotationsObservees` so that it can be
// undone. The live ink stroke is drawn outside React, point by point.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode, type RefObject } from "react";
import { traduire, traduireEnContexte } from "../../lib/i18n";
import { lireStockage, ecrireStockage } from "../../lib/stockage";
import { libelleEntree, libelleRaccourci, raccourciPresse } from "../../lib/raccourcis";
import { amorcerClavier } from "../clavier";
import { choisirModeDoigt, ecouterModeDoigt, EVENEMENT_REFUS, modeDoigt, peutTracer, signalerRefus, styletVu } from "../doigt";
import { appareilTactile } from "../../lib/appareil";
import {
  ajouterAnnotation,
  chargerTypes,
  ecouterTypes,
  listerAnnotations,
  modifierAnnotation,
  restaurerAnnotation,
  supprimerAnnotation,
  typesDeFamille,
  type Annotation,
  type FamilleType,
  type PatchAnnotation,
  type Rect,
} from "../annotations";
import { CalqueAnnotations, ColonneMarge, patchReancrage, useAnnotationsDuDocument, type AnnotationRemarque } from "../calque";
import { zoomAjuste } from "../lecteur/geometrie";
import { allerALaPage, PilePages, type CalquesPage } from "../lecteur/pages";
import { useSourceDuDocument, type AdresseDuDocument } from "../lecteur/source";
import { zoomDePage } from "../lecteur/zoom";
import { creerAnnotationsObservees, type AnnotationsObservees } from "./observees";
import {
  badge,
  bandeGardee,
  bandeSurlignage,
  boitePostit,
  COULEURS_ENCRE,
  OUTILS,
  OUTILS_GARDES,
  OUTILS_TEXTE,
  outilApresClic,
  pageSaisie,
  passage,
  pasDeZoom,
  pointGarde,
  type Outil,
} from "./regles";
import { selectionParPage, texteSelectionne } from "./texte";
import { rectsDesOccurrences, texteDePage } from "./texte-couche";
import { creerRechercheDocument, type EtatRecherche, type RechercheDocument } from "./recherche";

type VueRecherche = Pick<EtatRecherche, "motif" | "resultats" | "courant">;
import { crochetsAtelier, type BrouillonCarnet, type DocumentAtelier, type OngletLateral } from "./crochets";
import { coucheTexteOcr, preparerCoucheTexte } from "./couche";
import { gardeToucher, selectionAuStylet } from "../toucher";
import { GestionnaireTypes } from "./GestionnaireTypes";

export type { BrouillonCarnet, DocumentAtelier, OngletLateral } from "./crochets";

export const CLE_MARGE = "corvith.atelier.marge";

/** Alone in the overlay, or one of a pair: the zoom is fitted again when it changes. */
export type DispositionAtelier = "seul" | "duo";

export interface ProprietesAtelier {
  document: DocumentAtelier;
  adresseDe: AdresseDuDocument;
  subtitle?: string;
  premierePage?: number | null;
  close(): void;
  closeLabel?: string;
  /** Opens the document outside the program (the failure view). */
  ouvrirDehors?(doc: { id: string }): void;
  /** The strip's actions: open a document in this pane, beside it, in a window of its own, or pick another course. */
  ouvrirIci?(doc: DocumentAtelier): void;
  ouvrirACote?(doc: DocumentAtelier): void;
  detacher?(doc: DocumentAtelier): void;
  autreCours?(): void;
  /** Default "seul". */
  disposition?: DispositionAtelier;
  /** Only the active pane answers the keyboard; default true. */
  actif?: boolean;
}

const FAMILLE_DE: Partial<Record<Outil, FamilleType>> = { surligneur: "surlignage", postit: "postit", remarque: "remarque" };
const AUCUNE: readonly Annotation[] = [];
const signaler = (p: Promise<unknown>): void => void p.catch((e: unknown) => console.error("[atelier] annotation non enregistrée", e));

const HINTS: Partial<Record<Outil, [string, string]>> = {
  remarque: [
    "Sélectionne le passage à la souris ou au stylet : ta remarque s'écrira dans la marge",
    "Glisse le doigt sur le passage : ta remarque s'écrira en face, dans la marge",
  ],
  crayon: ["Trace à la souris ou au stylet (le doigt fait défiler)", "Trace au doigt — deux doigts pour déplacer ou zoomer"],
  postit: ["Clique sur la page à l'endroit où poser ta note", "Touche la page à l'endroit où poser ta note"],
  gomme: ["Touche une annotation pour l'effacer", "Touche une annotation pour l'effacer"],
  erreur: ["Tire un rectangle sur ce que tu as raté", "Tire un rectangle au doigt sur ce que tu as raté"],
};

/** The hint under the toolbar for a tool, in the finger mode given. */
export function indiceOutil(outil: Outil, doigtOutil: boolean, pageSansTexte: boolean): string | null {
  if (outil === "surligneur" && pageSansTexte) return "En attendant, tire une bande pour surligner";
  const h = HINTS[outil];
  return h ? h[doigtOutil ? 1 : 0] : null;
}

function useObservees(documentId: string): AnnotationsObservees {
  const [obs] = useState(() =>
    creerAnnotationsObservees(
      {
        lister: listerAnnotations,
        ajouter: ajouterAnnotation,
        modifier: modifierAnnotation,
        supprimer: supprimerAnnotation,
        restaurer: restaurerAnnotation,
      },
      documentId,
    ),
  );
  obs.changerDocument(documentId);
  const [, setVersion] = useState(0);
  useEffect(() => obs.ecouter(() => setVersion((v) => v + 1)), [obs]);
  return obs;
}

const pourcent = (e: { clientX: number; clientY: number }, el: Element): { x: number; y: number } => {
  const r = el.getBoundingClientRect();
  return { x: ((e.clientX - r.left) / Math.max(1, r.width)) * 100, y: ((e.clientY - r.top) / Math.max(1, r.height)) * 100 };
};
const deux = (v: number): number => Math.round(v * 100) / 100;

interface ProprietesCalqueOutil {
  outil: Outil;
  page: number;
  pageSansTexte: boolean;
  couleurEncre: string;
  couleurSurlignage: { couleur: string; cle: string };
  couleurPostit: { couleur: string; cle: string };
  obs: AnnotationsObservees;
  capturer(page: number, boite: HTMLElement, rect: { x: number; y: number; l: number; h: number }): void;
}

/** The active tool's layer over one page: ink, post-it, band and capture gestures. */
function CalqueOutil({ outil, page, pageSansTexte, couleurEncre, couleurSurlignage, couleurPostit, obs, capturer }: ProprietesCalqueOutil) {
  const racine = useRef<HTMLDivElement | null>(null);
  const ligne = useRef<SVGPolylineElement | null>(null);
  const geste = useRef<{ pointeur: number; depart: { x: number; y: number }; points: { x: number; y: number }[]; px: { x: number; y: number } } | null>(
    null,
  );
  const [cadre, setCadre] = useState<{ x: number; y: number; l: number; h: number } | null>(null);
  const actif = outil === "crayon" || outil === "postit" || outil === "erreur" || (outil === "surligneur" && pageSansTexte);
  if (!actif) return null;

  return (
    <div
      ref={racine}
      className={`calque-outil calque-outil-${outil}`}
      onPointerDown={(e) => {
        if (e.button !== 0 || geste.current) return;
        if (!peutTracer(e.pointerType)) return signalerRefus(e.pointerType);
        const el = racine.current;
        if (!el) return;
        const p = pourcent(e, el);
        // The press's default action would take the focus back from the new
        // post-it's text field a moment after it opens, before the release.
        e.preventDefault();
        if (outil === "postit") {
          amorcerClavier();
          const boite = boitePostit(deux(p.x), deux(p.y));
          signaler(obs.ajouter({ page, kind: "postit", geometrie: { boite }, couleur: couleurPostit.couleur, intention: couleurPostit.cle, texte: "" }));
          return;
        }
        try {
          el.setPointerCapture(e.pointerId);
        } catch {
          // A pointer that cannot be captured still reaches the layer while over it.
        }
        geste.current = { pointeur: e.pointerId, depart: p, points: [p], px: { x: e.clientX, y: e.clientY } };
        if (outil === "crayon") ligne.current?.setAttribute("points", `${p.x},${p.y}`);
      }}
      onPointerMove={(e) => {
        const g = geste.current;
        const el = racine.current;
        if (!g || !el || e.pointerId !== g.pointeur) return;
        const evenements = outil === "crayon" && typeof e.nativeEvent.getCoalescedEvents === "function" ? e.nativeEvent.getCoalescedEvents() : [];
        for (const ev of evenements.length > 0 ? evenements : [e.nativeEvent]) {
          const p = pourcent(ev, el);
          if (outil === "crayon") {
            if (pointGarde(g.points[g.points.length - 1], p)) g.points.push(p);
          } else g.points[1] = p;
        }
        if (outil === "crayon") ligne.current?.setAttribute("points", g.points.map((p) => `${p.x},${p.y}`).join(" "));
        else if (outil === "surligneur") setCadre(bandeSurlignage(g.depart, g.points[1] ?? g.depart));
        else {
          const a = g.depart;
          const b = g.points[1] ?? a;
          setCadre({ x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), l: Math.abs(b.x - a.x), h: Math.abs(b.y - a.y) });
        }
      }}
      onPointerUp={(e) => {
        const g = geste.current;
        const el = racine.current;
        if (!g || !el || e.pointerId !== g.pointeur) return;
        geste.current = null;
        setCadre(null);
        ligne.current?.setAttribute("points", "");
        const fin = pourcent(e, el);
        if (outil === "crayon") {
          if (g.points.length >= 2) {
            const trait = g.points.map((p) => ({ x: deux(p.x), y: deux(p.y) }));
            signaler(obs.ajouter({ page, kind: "trace", geometrie: { traits: [trait], epaisseur: 2 }, couleur: couleurEncre }));
          }
        } else if (outil === "surligneur") {
          if (bandeGardee(g.depart, fin)) {
            const r = bandeSurlignage(g.depart, fin);
            const rect = { x: deux(r.x), y: deux(r.y), l: deux(r.l), h: deux(r.h) };
            signaler(obs.ajouter({ page, kind: "surlignage", geometrie: { rects: [rect] }, couleur: couleurSurlignage.couleur, intention: couleurSurlignage.cle }));
          }
        } else if (outil === "erreur") {
          const largeur = Math.abs(e.clientX - g.px.x);
          const hauteur = Math.abs(e.clientY - g.px.y);
          if (largeur >= 10 && hauteur >= 10) {
            const a = g.depart;
            capturer(page, el, { x: Math.min(a.x, fin.x), y: Math.min(a.y, fin.y), l: Math.abs(fin.x - a.x), h: Math.abs(fin.y - a.y) });
          }
        }
      }}
      onPointerCancel={() => {
        geste.current = null;
        setCadre(null);
        ligne.current?.setAttribute("points", "");
      }}
    >
      {outil === "crayon" ? (
        <svg className="calque-encre calque-encre-vive" viewBox="0 0 100 100" preserveAspectRatio="none" aria-hidden>
          <polyline ref={ligne} fill="none" stroke={couleurEncre} strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" vectorEffect="non-scaling-stroke" />
        </svg>
      ) : null}
      {cadre ? (
        <div
          className={outil === "erreur" ? "calque-capture-cadre" : "calque-bande calque-bande-vive"}
          style={{ left: `${cadre.x}%`, top: `${cadre.y}%`, width: `${cadre.l}%`, height: `${cadre.h}%`, background: outil === "surligneur" ? couleurSurlignage.couleur : undefined }}
        />
      ) : null}
    </div>
  );
}

/** Cuts an area of a page's canvas (page percent) as a PNG data address; null under 8 × 8 canvas pixels. */
export function decouperCanvas(canvas: HTMLCanvasElement, r: { x: number; y: number; l: number; h: number }): string | null {
  const x = Math.round((r.x / 100) * canvas.width);
  const y = Math.round((r.y / 100) * canvas.height);
  const l = Math.round((r.l / 100) * canvas.width);
  const h = Math.round((r.h / 100) * canvas.height);
  if (l < 8 || h < 8) return null;
  const sortie = document.createElement("canvas");
  sortie.width = l;
  sortie.height = h;
  sortie.getContext("2d")?.drawImage(canvas, x, y, l, h, 0, 0, l, h);
  return sortie.toDataURL("image/png");
}

function useTypes(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    void chargerTypes().then(() => setVersion((v) => v + 1));
    return ecouterTypes(() => setVersion((v) => v + 1));
  }, []);
  return version;
}

/**
 * The open search of the header: its own subscriber to the search, so that
 * the indexing's progress draws the field again and not the page stack.
 */
function ChampRecherche({ recherche, champ, fermer }: { recherche: RechercheDocument; champ: RefObject<HTMLInputElement | null>; fermer(): void }) {
  const etat = useSyncExternalStore(recherche.ecouter, recherche.etat, recherche.etat);
  return (
    <div className="atelier-recherche">
      <input
        ref={champ}
        type="search"
        autoFocus
        value={etat.motif}
        placeholder={traduire("Chercher dans le document…")}
        onChange={(e) => recherche.saisir(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          if (e.shiftKey) recherche.precedent();
          else recherche.suivant();
        }}
      />
      {etat.progres ? (
        <span className="atelier-recherche-progres">
          {etat.progres.faites} / {etat.progres.total}
          <button type="button" onClick={() => recherche.arreter()}>
            {traduire("Arrêter")}
          </button>
        </span>
      ) : etat.attendFeuVert ? (
        <span className="atelier-recherche-feu">
          {etat.pages === 1
            ? traduire("{n} page à parcourir", { n: etat.pages })
            : traduire("{n} pages à parcourir", { n: etat.pages })}
          <button type="button" onClick={() => recherche.feuVert()}>
            {traduire("Chercher")}
          </button>
        </span>
      ) : etat.pret && etat.motif.trim() ? (
        <span className="atelier-recherche-rang">
          <span className="atelier-rang">
            {etat.rangAffiche} / {etat.resultats.length}
          </span>
          <button type="button" className="atelier-precedent" title={traduire("Précédent ({touche})", { touche: libelleEntree(true) })} onClick={() => recherche.precedent()}>
            ‹
          </button>
          <button type="button" className="atelier-suivant" title={traduire("Suivant ({touche})", { touche: libelleEntree() })} onClick={() => recherche.suivant()}>
            ›
          </button>
        </span>
      ) : null}
      <button type="button" className="atelier-fermer-recherche" onClick={fermer}>
        {traduire("Fermer la recherche")}
      </button>
    </div>
  );
}

export function Atelier({
  document: doc,
  adresseDe,
  subtitle,
  premierePage,
  close,
  closeLabel,
  ouvrirDehors,
  ouvrirIci,
  ouvrirACote,
  detacher,
  autreCours,
  disposition = "seul",
  actif: paneActif = true,
}: ProprietesAtelier) {
  const zone = useRef<HTMLDivElement | null>(null);
  const corps = useRef<HTMLDivElement | null>(null);
  const hitsParPage = useRef(new Map<number, { motif: string; couche: Element; pieces: number; rects: Rect[][] }>());
  const etat = useSourceDuDocument(doc, adresseDe);
  const source = etat.etat === "pret" ? etat.source : null;
  const enPanne = etat.etat === "erreur";
  const totalPages = source?.genre === "pdf" ? source.pages : 1;
  const { zoom, setZoom } = zoomDePage(zone, 0.5);
  const [ajuste, setAjuste] = useState(false);
  const obs = useObservees(doc.id);
  const annotations = useAnnotationsDuDocument(doc.id);
  useTypes();

  const [outil, setOutil] = useState<Outil>("lecture");
  const [gestionTypes, setGestionTypes] = useState<FamilleType | null>(null);
  const fermerGestionTypes = useCallback(() => setGestionTypes(null), []);
  const [armes, setArmes] = useState<Record<FamilleType, string>>({ surlignage: "important", postit: "remarque", remarque: "question" });
  const [encre, setEncre] = useState("#185452");
  const [marge, setMarge] = useState(() => lireStockage(CLE_MARGE) !== "0");
  const [nouvelle, setNouvelle] = useState<string | null>(null);
  const [active, setActive] = useState<string | null>(null);
  const [reancrage, setReancrage] = useState<string | null>(null);
  const [rechercheOuverte, setRechercheOuverte] = useState(false);
  const [recherche] = useState(() => creerRechercheDocument());
  // The screen follows the search's query, results and cursor, not its progress.
  const vueRecherche = useRef<VueRecherche | null>(null);
  const lireVueRecherche = useCallback((): VueRecherche => {
    const e = recherche.etat();
    const v = vueRecherche.current;
    if (v && v.motif === e.motif && v.resultats === e.resultats && v.courant === e.courant) return v;
    vueRecherche.current = { motif: e.motif, resultats: e.resultats, courant: e.courant };
    return vueRecherche.current;
  }, [recherche]);
  const etatRecherche = useSyncExternalStore(recherche.ecouter, lireVueRecherche, lireVueRecherche);
  const [saisiePage, setSaisiePage] = useState<string | null>(null);
  const [onglet, setOnglet] = useState<OngletLateral | null>(null);
  const [brouillon, setBrouillon] = useState<BrouillonCarnet | null>(null);
  const [morceaux, setMorceaux] = useState<ReadonlyMap<number, number>>(new Map());
  const [pageCourante, setPageCourante] = useState(1);
  const champRecherche = useRef<HTMLInputElement | null>(null);
  const mode = useSyncExternalStore(ecouterModeDoigt, modeDoigt, () => "defile" as const);
  const doigtOutil = mode === "outil";
  const [refus, setRefus] = useState(false);
  const [ligneMode, setLigneMode] = useState<string | null>(null);
  // A refused finger lights the toggle for 4 s.
  useEffect(() => {
    let minuteur = 0;
    const refuse = (): void => {
      setRefus(true);
      window.clearTimeout(minuteur);
      minuteur = window.setTimeout(() => setRefus(false), 4000);
    };
    window.addEventListener(EVENEMENT_REFUS, refuse);
    return () => {
      window.removeEventListener(EVENEMENT_REFUS, refuse);
      window.clearTimeout(minuteur);
    };
  }, []);
  // A change of mode shows its own line for 4 s.
  const modePrecedent = useRef(mode);
  useEffect(() => {
    if (modePrecedent.current === mode) return undefined;
    modePrecedent.current = mode;
    setLigneMode(mode === "outil" ? "Le doigt tient l'outil. Deux doigts pour déplacer ou zoomer." : "Le doigt fait défiler la page. Le stylet, lui, trace.");
    const minuteur = window.setTimeout(() => setLigneMode(null), 4000);
    return () => window.clearTimeout(minuteur);
  }, [mode]);

  // What a document switch resets: the text counts, the new remark, the re-anchoring.
  const docPrecedent = useRef(doc.id);
  if (docPrecedent.current !== doc.id) {
    docPrecedent.current = doc.id;
    setMorceaux(new Map());
    setNouvelle(null);
    setReancrage(null);
    setPageCourante(1);
    hitsParPage.current = new Map();
  }

  // The search reads the open PDF's pages (or their OCR text); another document resets it.
  const pdf = source?.genre === "pdf" ? source.pdf : null;
  useEffect(() => {
    recherche.changerDocument(
      pdf ? { pages: pdf.numPages, lirePage: (n) => texteDePage(pdf, n), texteOcr: (n) => crochetsAtelier.texteOcr(doc.id, n) } : null,
    );
  }, [pdf, recherche, doc.id]);
  const fermerRecherche = (): void => {
    setRechercheOuverte(false);
    recherche.saisir("");
  };

  const courant = etatRecherche.courant;
  useEffect(() => {
    const z = zone.current;
    if (courant && z && rechercheOuverte) allerALaPage(z, courant.page, totalPages);
  }, [courant, rechercheOuverte, totalPages]);

  const parPage = useMemo(() => {
    const pages = new Map<number, Annotation[]>();
    for (const a of annotations) {
      const l = pages.get(a.page);
      if (l) l.push(a);
      else pages.set(a.page, [a]);
    }
    return pages;
  }, [annotations]);
  // The notebook and attachment counts of the toolbar follow their changes.
  const [, setCompteurs] = useState(0);
  useEffect(() => crochetsAtelier.ecouterCompteurs(() => setCompteurs((n) => n + 1)), []);
  const remarques = annotations.filter((a) => a.kind === "remarque").length;
  const notes = annotations.filter((a) => a.kind === "remarque" || a.kind === "postit").length;
  const avecMarge = remarques > 0 && marge;
  const pageSansTexte = (morceaux.get(pageCourante) ?? -1) === 0;
  const typeArme = (famille: FamilleType): { couleur: string; cle: string } => {
    const types = typesDeFamille(famille);
    const t = types.find((x) => x.cle === armes[famille]) ?? types[0];
    return { couleur: t?.couleur ?? "#FDE68A", cle: t?.cle ?? armes[famille] };
  };

  const choisirMarge = (v: boolean): void => {
    setMarge(v);
    ecrireStockage(CLE_MARGE, v ? "1" : "0");
  };

  const creerRemarque = useCallback(
    (cle: string) => {
      const z = zone.current;
      if (!z) return;
      const pages = selectionParPage(z);
      const premiere = [...pages.keys()].sort((a, b) => a - b)[0];
      if (premiere === undefined) return;
      const texte = passage(texteSelectionne(z));
      const t = typesDeFamille("remarque").find((x) => x.cle === cle) ?? typesDeFamille("remarque")[0];
      const rects = (pages.get(premiere) ?? []).map((r) => ({ x: deux(r.x), y: deux(r.y), l: deux(r.l), h: deux(r.h) }));
      document.getSelection()?.removeAllRanges();
      amorcerClavier();
      void obs
        .ajouter({ page: premiere, kind: "remarque", geometrie: { rects, ...(texte ? { extrait: texte } : {}) }, couleur: t.couleur, intention: t.cle, texte: "" })
        .then((id) => {
          if (!id) return;
          choisirMarge(true);
          setNouvelle(id);
          setActive(id);
          setOutil("lecture");
          window.setTimeout(() => setNouvelle((n) => (n === id ? null : n)), 1500);
        }, (e: unknown) => console.error("[atelier] annotation non enregistrée", e));
    },
    [obs],
  );

  // Gestures 1 and 3: a text selection released over the pages.
  useEffect(() => {
    if (outil !== "surligneur" && outil !== "remarque" && reancrage === null) return undefined;
    const relache = (e: PointerEvent): void => {
      const z = zone.current;
      if (!z || (e.target instanceof Element && e.target.closest(".atelier-barre"))) return;
      if (reancrage !== null) return;
      if (outil === "remarque") return creerRemarque(armes.remarque);
      const pages = selectionParPage(z);
      if (pages.size === 0) return;
      const texte = passage(texteSelectionne(z));
      const t = typeArme("surlignage");
      document.getSelection()?.removeAllRanges();
      void (async () => {
        let premiere = true;
        for (const [page, rects] of [...pages].sort((a, b) => a[0] - b[0])) {
          const arrondis = rects.map((r) => ({ x: deux(r.x), y: deux(r.y), l: deux(r.l), h: deux(r.h) }));
          await obs.ajouter({ page, kind: "surlignage", geometrie: { rects: arrondis }, couleur: t.couleur, intention: t.cle, texte: premiere && texte ? texte : null });
          premiere = false;
        }
      })().catch((err: unknown) => console.error("[atelier] annotation non enregistrée", err));
    };
    document.addEventListener("pointerup", relache);
    return () => document.removeEventListener("pointerup", relache);
  });

  // The next selection released gives the remark being re-anchored its passage.
  useEffect(() => {
    if (reancrage === null) return undefined;
    const relache = (): void => {
      const z = zone.current;
      if (!z) return;
      const pages = selectionParPage(z);
      const premiere = [...pages.keys()].sort((a, b) => a - b)[0];
      if (premiere === undefined) return;
      const texte = passage(texteSelectionne(z));
      const rects = (pages.get(premiere) ?? []).map((r) => ({ x: deux(r.x), y: deux(r.y), l: deux(r.l), h: deux(r.h) }));
      signaler(obs.modifier(reancrage, patchReancrage(premiere, rects, texte)));
      document.getSelection()?.removeAllRanges();
      setReancrage(null);
    };
    document.addEventListener("pointerup", relache);
    return () => document.removeEventListener("pointerup", relache);
  }, [reancrage, obs]);

  const capturer = useCallback((page: number, calque: HTMLElement, r: { x: number; y: number; l: number; h: number }) => {
    const canvas = calque.closest("[data-page]")?.querySelector("canvas");
    const image = canvas ? decouperCanvas(canvas, r) : null;
    if (!image) return;
    setBrouillon({ page, image });
    setOnglet("carnet");
    setOutil("lecture");
  }, []);

  const choisirOutil = (presse: Outil | "capture"): void => {
    if (presse !== "capture") return setOutil((o) => outilApresClic(o, presse));
    if (outil === "erreur") return setOutil("lecture");
    const z = zone.current;
    const texte = z ? texteSelectionne(z) : "";
    if (z && texte) {
      const pages = [...selectionParPage(z).keys()].sort((a, b) => a - b);
      setBrouillon({ extrait: passage(texte), page: pages[0] ?? pageCourante });
      document.getSelection()?.removeAllRanges();
      setOnglet("carnet");
      return;
    }
    setOutil("erreur");
  };

  // The zoom is fitted to the first page of the first document shown, and again when the pane joins or leaves a pair.
  const formatConnu = useRef<number | null>(null);
  const ajuster = useCallback(
    (format: number) => {
      const z = zone.current;
      if (z) setZoom(zoomAjuste({ format, largeur: z.clientWidth, hauteur: z.clientHeight, avecMarge, largeurEcran: window.innerWidth }));
    },
    [setZoom, avecMarge],
  );
  const surFormat = useCallback(
    (format: number) => {
      formatConnu.current ??= format;
      if (ajuste) return;
      setAjuste(true);
      ajuster(format);
    },
    [ajuste, ajuster],
  );
  const dispositionPrecedente = useRef(disposition);
  useEffect(() => {
    if (dispositionPrecedente.current === disposition) return;
    dispositionPrecedente.current = disposition;
    if (formatConnu.current !== null) requestAnimationFrame(() => ajuster(formatConnu.current ?? 1));
  }, [disposition, ajuster]);

  // The first page asked is shown once the source is there.
  const pageDemandee = useRef(premierePage ?? null);
  useEffect(() => {
    const z = zone.current;
    if (!source || !z || !pageDemandee.current) return;
    const n = pageDemandee.current;
    pageDemandee.current = null;
    requestAnimationFrame(() => allerALaPage(z, n, totalPages));
  }, [source, totalPages]);

  const fermer = useCallback(() => {
    void crochetsAtelier.viderPaquetsEnAttente(doc.id).finally(close);
  }, [doc.id, close]);

  // The keyboard: Escape's cascade, search, zoom keys, undo and redo outside fields.
  useEffect(() => {
    if (!paneActif) return undefined;
    const touche = (e: KeyboardEvent): void => {
      const cible = e.target instanceof HTMLElement ? e.target : null;
      const dansChamp = !!cible && (cible.isContentEditable || cible instanceof HTMLTextAreaElement || cible instanceof HTMLInputElement || cible instanceof HTMLSelectElement);
      if (e.key === "Escape") {
        if ((cible && (cible instanceof HTMLTextAreaElement || cible.isContentEditable)) || document.querySelector("[role=dialog]")) return;
        e.preventDefault();
        if (outil !== "lecture") setOutil("lecture");
        else if (rechercheOuverte) fermerRecherche();
        else if (onglet) setOnglet(null);
        else fermer();
        return;
      }
      if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "f") {
        e.preventDefault();
        setRechercheOuverte(true);
        requestAnimationFrame(() => champRecherche.current?.focus());
        return;
      }
      if (dansChamp) return;
      if ((e.ctrlKey || e.metaKey) && (e.key === "+" || e.key === "=")) {
        e.preventDefault();
        setZoom((z) => pasDeZoom(z, 1));
      } else if ((e.ctrlKey || e.metaKey) && e.key === "-") {
        e.preventDefault();
        setZoom((z) => pasDeZoom(z, -1));
      } else if (raccourciPresse(e, "undo")) {
        e.preventDefault();
        signaler(obs.annuler());
      } else if (raccourciPresse(e, "redo")) {
        e.preventDefault();
        signaler(obs.refaire());
      }
    };
    window.addEventListener("keydown", touche);
    return () => window.removeEventListener("keydown", touche);
  }, [paneActif, outil, rechercheOuverte, onglet, fermer, obs, setZoom]);

  const surTexte = useCallback(
    (page: number, n: number) => {
      setMorceaux((m) => (m.get(page) === n ? m : new Map(m).set(page, n)));
      if (n === 0) crochetsAtelier.signalerPageVide(doc.id, page);
    },
    [doc.id],
  );

  // New OCR words draw again the page whose own words changed (it builds its text layer again), not the
  // whole workshop: a long scan's every page at each page recognised.
  const ecouterOcr = useCallback((rappel: () => void) => crochetsAtelier.ecouterOcr?.(doc.id, rappel) ?? (() => undefined), [doc.id]);

  // The touch guard for the drawing tools; stylus and finger selection for the text tools.
  useEffect(() => {
    const z = zone.current;
    return z && !enPanne ? gardeToucher(z, OUTILS_GARDES.has(outil)) : undefined;
  }, [outil, enPanne]);
  useEffect(() => {
    const z = zone.current;
    return z && !enPanne ? selectionAuStylet(z, outil === "surligneur" || outil === "remarque") : undefined;
  }, [outil, enPanne]);

  const modifier = useCallback((id: string, patch: PatchAnnotation) => signaler(obs.modifier(id, patch)), [obs]);
  const effacer = useCallback((id: string) => signaler(obs.effacer(id)), [obs]);

  let boitesDesPages: HTMLElement[] | undefined;
  const calques: CalquesPage = {
    versionOcr: (page) => crochetsAtelier.motsOcr?.(doc.id, page) ?? null,
    ecouterOcr,
    preparerTexte: preparerCoucheTexte,
    coucheOcr: (page, conteneur, hauteurPage) => {
      const mots = crochetsAtelier.motsOcr?.(doc.id, page);
      return mots && mots.length > 0 ? coucheTexteOcr(conteneur, mots, hauteurPage) : null;
    },
    annotations: (page) => (
      <CalqueAnnotations annotations={parPage.get(page) ?? AUCUNE} outil={outil} supprimer={effacer} modifier={modifier} remarqueActive={active} />
    ),
    outil: (page) => (
      <CalqueOutil
        outil={outil}
        page={page}
        pageSansTexte={(morceaux.get(page) ?? -1) === 0}
        couleurEncre={encre}
        couleurSurlignage={typeArme("surlignage")}
        couleurPostit={typeArme("postit")}
        obs={obs}
        capturer={capturer}
      />
    ),
    marge: (page) => (
      <ColonneMarge
        remarques={(parPage.get(page) ?? AUCUNE).filter((a): a is AnnotationRemarque => a.kind === "remarque")}
        active={active}
        setActive={setActive}
        nouvelle={nouvelle}
        reancrage={reancrage}
        demarrerReancrage={setReancrage}
        modifier={modifier}
        supprimer={effacer}
      />
    ),
    touches: (page) => {
      const motif = etatRecherche.motif;
      if (!rechercheOuverte || !motif.trim()) return crochetsAtelier.touches?.(page) ?? [];
      // Every page asks at each drawing: the page boxes are found once per drawing.
      boitesDesPages ??= [...(zone.current?.querySelectorAll<HTMLElement>(".page-boite[data-page]") ?? [])];
      const boite = boitesDesPages[page - 1]?.dataset.page === String(page) ? boitesDesPages[page - 1] : zone.current?.querySelector(`[data-page="${page}"]`);
      const couche = boite?.querySelector(".page-texte");
      const pieces = couche?.childElementCount ?? 0;
      if (!boite || !couche || pieces === 0) return crochetsAtelier.touches?.(page) ?? [];
      const courant = etatRecherche.courant;
      // A page's hits are measured once per query and layer: in page percent they hold through zooms and redraws.
      let connues = hitsParPage.current.get(page);
      if (!connues || connues.motif !== motif || connues.couche !== couche || connues.pieces !== pieces) {
        connues = { motif, couche, pieces, rects: rectsDesOccurrences(couche, boite, motif) };
        hitsParPage.current.set(page, connues);
      }
      return connues.rects.map((rects, rang) => ({ rects, active: courant?.page === page && courant.rang === rang }));
    },
  };

  const famille = FAMILLE_DE[outil];
  const indice = indiceOutil(outil, doigtOutil, pageSansTexte);
  const pastille = (n: number, alerte = false): ReactNode =>
    n > 0 ? <span className={alerte ? "atelier-badge atelier-badge-alerte" : "atelier-badge"}>{badge(n)}</span> : null;

  return (
    <section className="atelier" data-doc={doc.id} data-outil={outil}>
      <header className="atelier-entete">
        <div className="atelier-titre">
          <h1>{doc.title}</h1>
          {subtitle ? <p>{subtitle}</p> : null}
        </div>
        {crochetsAtelier.passes(doc.id)}
        {rechercheOuverte ? (
          <ChampRecherche recherche={recherche} champ={champRecherche} fermer={fermerRecherche} />
        ) : (
          <button type="button" className="atelier-chercher" onClick={() => setRechercheOuverte(true)}>
            {traduire("Chercher")}
          </button>
        )}
        {source?.genre === "pdf" ? (
          <span className="atelier-page">
            <input
              className="atelier-champ-page"
              inputMode="numeric"
              value={saisiePage ?? String(pageCourante)}
              onFocus={() => setSaisiePage(String(pageCourante))}
              onChange={(e) => setSaisiePage(e.target.value.replace(/\D/g, ""))}
              onKeyDown={(e) => {
                if (e.key === "Enter") e.currentTarget.blur();
                else if (e.key === "Escape") {
                  e.stopPropagation();
                  setSaisiePage(null);
                  requestAnimationFrame(() => (document.activeElement as HTMLElement | null)?.blur());
                }
              }}
              onBlur={() => {
                const n = saisiePage === null ? null : pageSaisie(saisiePage, totalPages);
                setSaisiePage(null);
                if (n !== null && zone.current) allerALaPage(zone.current, n, totalPages);
              }}
            />
            <span> / {totalPages}</span>
          </span>
        ) : null}
        <span className="atelier-zoom">
          <button type="button" title={traduireEnContexte("zoom", "Réduire")} aria-label={traduireEnContexte("zoom", "Réduire")} onClick={() => setZoom((z) => pasDeZoom(z, -1))}>
            −
          </button>
          <button type="button" className="atelier-zoom-valeur" title={traduire("Taille normale")} onClick={() => setZoom(1)}>
            {Math.round(zoom * 100)} %
          </button>
          <button type="button" title={traduire("Agrandir")} aria-label={traduire("Agrandir")} onClick={() => setZoom((z) => pasDeZoom(z, 1))}>
            +
          </button>
        </span>
        {remarques > 0 ? (
          <button type="button" className="atelier-marge" aria-pressed={marge} onClick={() => choisirMarge(!marge)}>
            {marge
              ? traduire("Replier la colonne des remarques")
              : remarques === 1
                ? traduire("Montrer la remarque dans la marge")
                : traduire("Montrer les {n} remarques dans la marge", { n: remarques })}
          </button>
        ) : null}
        {crochetsAtelier.export(doc.id)}
        <button type="button" className="atelier-fermer" onClick={fermer}>
          {closeLabel ?? traduire("Fermer (Échap)")}
        </button>
      </header>
      {crochetsAtelier.onglets?.({ document: doc, ouvrirIci, ouvrirACote, detacher, autreCours }) ?? null}
      {enPanne ? (
        <div className="atelier-panne" role="alert">
          <p>{traduire("Ce document ne s'affiche pas dans l'atelier.")}</p>
          <p className="visionneuse-erreur">{etat.erreur}</p>
          <button type="button" onClick={() => ouvrirDehors?.(doc)}>
            {traduire("Ouvrir hors de l'app")}
          </button>
        </div>
      ) : (
        <>
          <div className="atelier-barre" role="toolbar">
            {OUTILS.map((o) => (
              <button
                key={o.outil}
                type="button"
                data-outil={o.outil}
                aria-pressed={outil === o.outil}
                title={traduire(o.titre)}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choisirOutil(o.outil)}
              >
                {traduire(o.libelle)}
              </button>
            ))}
            {appareilTactile() && !(styletVu() && mode === "defile" && !refus) ? (
              <button
                type="button"
                className={refus ? "atelier-doigt atelier-doigt-refus" : "atelier-doigt"}
                aria-pressed={doigtOutil}
                title={traduire(
                  doigtOutil
                    ? "Le doigt trace. Deux doigts pour déplacer ou zoomer. Toucher pour rendre le doigt au défilement."
                    : "Le doigt fait défiler (le stylet trace). Toucher pour donner l'outil au doigt.",
                )}
                onClick={() => choisirModeDoigt(doigtOutil ? "defile" : "outil")}
              >
                ☝
              </button>
            ) : null}
            <button
              type="button"
              data-outil="erreur"
              aria-pressed={outil === "erreur"}
              title={traduire("Noter une erreur sur ce passage (carnet d'erreurs)")}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => choisirOutil("capture")}
            >
              {traduire("Noter une erreur")}
            </button>
            <button type="button" data-onglet="carnet" title={traduire("Mon carnet d'erreurs sur ce document")} onClick={() => setOnglet((o) => (o === "carnet" ? null : "carnet"))}>
              {traduire("Carnet d'erreurs")}
              {pastille(crochetsAtelier.erreursOuvertes(doc.id), true)}
            </button>
            <button type="button" data-onglet="notes" title={traduire("Mes notes et pièces jointes sur ce document")} onClick={() => setOnglet((o) => (o === "notes" ? null : "notes"))}>
              {traduire("Mes notes")}
              {pastille(notes + crochetsAtelier.pieces(doc.id))}
            </button>
            <button
              type="button"
              className="atelier-annuler"
              disabled={!obs.peutAnnuler()}
              title={traduire("Annuler la dernière action ({raccourci})", { raccourci: libelleRaccourci("undo") })}
              onClick={() => signaler(obs.annuler())}
            >
              ↶
            </button>
            <button
              type="button"
              className="atelier-refaire"
              disabled={!obs.peutRefaire()}
              title={traduire("Refaire l'action annulée ({raccourci})", { raccourci: libelleRaccourci("redo") })}
              onClick={() => signaler(obs.refaire())}
            >
              ↷
            </button>
            {famille ? (
              <span className="atelier-types">
                {typesDeFamille(famille).map((t) => (
                  <button
                    key={t.cle}
                    type="button"
                    data-type={t.cle}
                    aria-pressed={armes[famille] === t.cle}
                    style={{ background: t.couleur }}
                    onMouseDown={(e) => e.preventDefault()}
                    onPointerDown={(e) => e.preventDefault()}
                    onClick={() => {
                      setArmes((a) => ({ ...a, [famille]: t.cle }));
                      if (outil === "remarque") creerRemarque(t.cle);
                    }}
                  >
                    {t.libelle}
                  </button>
                ))}
                <button
                  type="button"
                  className="atelier-types-gerer"
                  aria-expanded={gestionTypes === famille}
                  title={traduire("Nommer, recolorer ou supprimer des types")}
                  onMouseDown={(e) => e.preventDefault()}
                  onPointerDown={(e) => e.preventDefault()}
                  onClick={() => setGestionTypes((g) => (g === famille ? null : famille))}
                >
                  …
                </button>
                {gestionTypes === famille ? (
                  <GestionnaireTypes
                    famille={famille}
                    arme={armes[famille]}
                    armer={(cle) => setArmes((a) => ({ ...a, [famille]: cle }))}
                    fermer={fermerGestionTypes}
                  />
                ) : null}
              </span>
            ) : null}
            {outil === "crayon" ? (
              <span className="atelier-encres">
                {COULEURS_ENCRE.map((c) => (
                  <button
                    key={c.couleur}
                    type="button"
                    data-couleur={c.couleur}
                    aria-pressed={encre === c.couleur}
                    title={traduire("Couleur {couleur}", { couleur: traduire(c.nom) })}
                    style={{ background: c.couleur }}
                    onClick={() => setEncre(c.couleur)}
                  />
                ))}
              </span>
            ) : null}
            {crochetsAtelier.bandeOcr(doc.id, { pdf, page: pageCourante, pageSansTexte })}
            {ligneMode ? <p className="atelier-indice atelier-mode-doigt">{traduire(ligneMode)}</p> : indice ? <p className="atelier-indice">{traduire(indice)}</p> : null}
          </div>
          <div className="atelier-corps" ref={corps}>
            <div ref={zone} className="visionneuse atelier-pages" data-zoom={zoom}>
              <PilePages
                source={source}
                zone={zone}
                zoom={zoom}
                outil={outil === "erreur" ? "capture" : outil}
                calques={calques}
                margeVisible={avecMarge}
                texteDemande={OUTILS_TEXTE.has(outil) || rechercheOuverte || reancrage !== null}
                surTexte={surTexte}
                surPageCourante={setPageCourante}
                surFormat={surFormat}
                calqueCapture={
                  <CalqueOutil
                    outil="erreur"
                    page={1}
                    pageSansTexte
                    couleurEncre={encre}
                    couleurSurlignage={typeArme("surlignage")}
                    couleurPostit={typeArme("postit")}
                    obs={obs}
                    capturer={capturer}
                  />
                }
              />
            </div>
            {onglet ? (
              <aside className="atelier-panneau" data-onglet={onglet} data-brouillon-page={brouillon?.page} data-brouillon-image={brouillon?.image ? "png" : undefined}>
                {crochetsAtelier.panneau({
                  onglet,
                  document: doc,
                  brouillon,
                  fermer: () => setOnglet(null),
                  changerOnglet: setOnglet,
                  allerALaPage: (n) => zone.current && allerALaPage(zone.current, n, totalPages),
                  armerCapture: () => setOutil("erreur"),
                  captureArmee: outil === "erreur",
                })}
              </aside>
            ) : null}
          </div>
        </>
      )}
    </section>
  );
}
