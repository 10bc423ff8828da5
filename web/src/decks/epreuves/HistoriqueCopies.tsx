// The history tab of the exam page: attempts grouped by exam, each group's
// attempts as a chain of beads with a small menu under the selected bead,
// and, below, where the student falls, chapter by chapter.
import { memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useNavigate } from "react-router";
import { apresLaProchaineImage } from "../../lib/dessin-progressif";
import { serviceConfirmation } from "../../lib/dialogues";
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import { Chaine, poidsLien, type Maillon } from "../../lib/widgets";
import { formatDayGap } from "../rythme";
import { formatDate, formatNombre } from "./formats";
import { ecartJoursLocaux, tonPourcent, type GroupeDeCopies } from "./historique";
import { pourcentReussite } from "../qcm";
import { pourcentTentative, type Chute, type Tentative } from "./tentatives";

/** The newest beads drawn at first per chain; older ones come a page of this size at a time. */
export const PERLES_MAX = 30;

/**
 * Groups drawn with the tab, about what a window shows (a group is some 90
 * pixels high); the others are drawn when they come near the window (a
 * history holds hundreds of groups), their places kept meanwhile.
 */
export const GROUPES_DESSINES = 8;

const instant = (t: Tentative): number => (t.debutLe ? Date.parse(t.debutLe) || 0 : 0);
const dateCourte = (ms: number): string => formatDate(ms, localeIntl(), { day: "numeric", month: "short" });
const dateCopie = (ms: number): string => formatDate(ms, localeIntl(), { day: "2-digit", month: "short", year: "2-digit" });
const nombre = (n: number): string => formatNombre(n, localeIntl(), { maximumFractionDigits: 2 });

function duree(ms: number | null): string {
  if (ms === null || ms < 1000) return "—";
  if (ms < 60_000) return traduire("< 1 min");
  return traduire("{n} min", { n: Math.round(ms / 60_000) });
}

/** A bead's least width in a chain of size "m" (`--chn-perle` in widgets.css). */
const PERLE_MIN = 22;

/**
 * How many of the last `maillons` of a chain of fixed scale can be in sight
 * in a box at most `largeur` pixels wide, scrolled to the chain's last end:
 * each step counted at its least width (its link, 14 + 17 × weight, and its
 * bead), the count stops at the first bead whose left edge is sure to be
 * past the box's left edge.
 */
export function maillonsEnVue(maillons: readonly Pick<Maillon, "poids">[], largeur: number): number {
  let droite = 0;
  for (let i = maillons.length - 1; i >= 0; i--) {
    if (droite + PERLE_MIN >= largeur) return maillons.length - i;
    droite += PERLE_MIN + 14 + 17 * (maillons[i]!.poids ?? 1);
  }
  return maillons.length;
}

export interface ServicesHistorique {
  readonly supprimerTentative: (id: string) => Promise<void>;
  readonly refaire: (t: Tentative) => void;
}

export function ChaineCopies({
  tentatives,
  choisie,
  onChoisir,
  max = PERLES_MAX,
}: {
  readonly tentatives: readonly Tentative[];
  readonly choisie: string | null;
  readonly onChoisir: (t: Tentative, perle: HTMLElement) => void;
  readonly max?: number;
}) {
  // Older attempts are drawn a page at a time: when the "…" bead is pressed,
  // or when the chain is scrolled back to it.
  const [pages, setPages] = useState(1);
  const cachees = Math.max(0, tentatives.length - max * pages);
  const boite = useRef<HTMLDivElement>(null);
  const rappel = useRef(onChoisir);
  useLayoutEffect(() => {
    rappel.current = onChoisir;
  });
  const plusAnciennes = useCallback(() => setPages((p) => p + 1), []);
  // The first drawing holds only the beads that can be in sight (the window
  // is the widest the box can be); the older ones, out of sight on the left,
  // come after the first frame has painted.
  const [entiere, setEntiere] = useState(false);

  const { tous, ids: tousIds } = useMemo(() => {
    const dessinees = tentatives.slice(cachees);
    const liste: Maillon[] = [];
    if (cachees > 0) {
      liste.push({
        cle: "avant",
        perle: "…",
        titre: pluriel(cachees, "{n} copie plus ancienne", "{n} copies plus anciennes"),
        dessous: traduire("avant"),
        onChoisir: plusAnciennes,
      });
    }
    let avant: number | null = null;
    for (const t of dessinees) {
      const pct = pourcentTentative(t);
      const ms = instant(t);
      const jours = avant !== null ? ecartJoursLocaux(avant, ms) : null;
      avant = ms;
      liste.push({
        cle: t.id,
        perle: pct,
        ton: tonPourcent(pct),
        actif: t.id === choisie,
        dessous: dateCourte(ms),
        titre: traduire("{pct} % le {date} — {justes} sur {total}", { pct, date: dateCourte(ms), justes: t.justes, total: t.questions }),
        ...(jours !== null ? { ecart: jours === 0 ? traduire("même jour") : formatDayGap(jours, traduire), poids: poidsLien(jours) } : {}),
        onChoisir: () => {
          const perle = [...(boite.current?.querySelectorAll<HTMLElement>("[data-copie]") ?? [])].find((e) => e.dataset.copie === t.id);
          rappel.current(t, perle ?? document.body);
        },
      });
    }
    return { tous: liste, ids: dessinees.map((t) => t.id) };
  }, [tentatives, cachees, choisie, plusAnciennes]);
  const enVue = useMemo(() => maillonsEnVue(tous, window.innerWidth), [tous]);
  const partielle = !entiere && enVue < tous.length;
  const { maillons, ids } = useMemo(
    () => (partielle ? { maillons: tous.slice(tous.length - enVue), ids: tousIds.slice(tousIds.length - enVue) } : { maillons: tous, ids: tousIds }),
    [partielle, tous, tousIds, enVue],
  );
  useEffect(() => {
    if (!partielle) return;
    return apresLaProchaineImage(() => startTransition(() => setEntiere(true)));
  }, [partielle]);

  // A chain whose first step is sure to be out of sight (wider than the
  // window) is marked cut before its first frame, not one frame later by its
  // observer: no layout read, and no second styling of the chain.
  const coupeeSure = enVue < tous.length;
  useLayoutEffect(() => {
    if (coupeeSure) boite.current?.toggleAttribute("data-coupee", true);
  }, [coupeeSure]);

  // The drawn beads carry their attempt id, so the menu can be placed under
  // one (marked here, where the box is already attached).
  useLayoutEffect(() => {
    const perles = boite.current?.querySelectorAll<HTMLElement>(".chn-perle") ?? [];
    const decalage = perles.length - ids.length;
    perles.forEach((p, i) => {
      if (i >= decalage) p.dataset.copie = ids[i - decalage]!;
    });
  }, [ids]);

  // The chain's first step, watched inside the chain's box: out of sight, the
  // chain is marked as cut; back in sight on a chain wider than its box (the
  // student scrolled back to the oldest drawn), a page of older attempts is
  // drawn. The box keeps its distance from the newest end, so the beads in
  // view stay in place. The mark is set on the element itself: no drawing.
  // Watched once the chain is drawn whole.
  const premiere = maillons[0]?.cle;
  useEffect(() => {
    if (partielle) return;
    const b = boite.current;
    const etape = b?.querySelector(".chn-etape");
    if (!b || !etape || typeof IntersectionObserver === "undefined") return;
    const observateur = new IntersectionObserver(
      ([e]) => {
        if (!e) return;
        b.toggleAttribute("data-coupee", e.intersectionRatio < 0.98);
        if (cachees > 0 && e.isIntersecting && b.scrollWidth > b.clientWidth) plusAnciennes();
      },
      { root: b, threshold: [0, 0.98] },
    );
    observateur.observe(etape);
    return () => observateur.disconnect();
  }, [premiere, cachees, plusAnciennes, partielle]);

  // Drawn in part, the chain holds only what can be in sight, with nothing to
  // scroll to: its box does not scroll until it is drawn whole (a scrolling
  // box is a layer of its own to paint and composite, eight of them in the
  // history's first frame).
  return (
    <div ref={boite} className="qcm-chaine" data-partielle={partielle ? "" : undefined}>
      <Chaine maillons={maillons} label={traduire("Les copies de cette épreuve, dans l'ordre")} echelle="fixe" />
    </div>
  );
}

// One observer for every place of groups waiting to be drawn: told when the
// place comes within a screen of the window.
const attentes = new Map<Element, (e: IntersectionObserverEntry) => void>();
let observateurGroupes: IntersectionObserver | null = null;
function quandProche(element: Element, rappel: (e: IntersectionObserverEntry) => void): () => void {
  if (typeof IntersectionObserver === "undefined") {
    const cadre = element.getBoundingClientRect();
    rappel({ target: element, isIntersecting: true, boundingClientRect: cadre, intersectionRect: cadre } as IntersectionObserverEntry);
    return () => undefined;
  }
  const o = (observateurGroupes ??= new IntersectionObserver(
    (entrees) => {
      for (const e of entrees) {
        const r = e.isIntersecting ? attentes.get(e.target) : undefined;
        if (!r) continue;
        attentes.delete(e.target);
        o.unobserve(e.target);
        r(e);
      }
    },
    { rootMargin: "100% 0px" },
  ));
  attentes.set(element, rappel);
  o.observe(element);
  return () => {
    attentes.delete(element);
    o.unobserve(element);
  };
}

/** A group's place before it is drawn, and the gap between groups (`.qcm-groupes` in epreuves.css). */
const HAUTEUR_ATTENTE = 96;
const ECART_GROUPES = 14;
const PAS_ATTENTE = HAUTEUR_ATTENTE + ECART_GROUPES;

/**
 * Which of `nombre` places, laid one under the other from the top of
 * `entree`'s element, the part of it within its observer's zone (the window
 * and a screen on each side, clipped by the boxes that scroll) meets: the
 * first and the last, counted from 0.
 */
export function placesProches(entree: Pick<IntersectionObserverEntry, "boundingClientRect" | "intersectionRect">, nombre: number): [number, number] {
  const haut = entree.intersectionRect.top - entree.boundingClientRect.top;
  const bas = entree.intersectionRect.bottom - entree.boundingClientRect.top;
  const premiere = Math.min(nombre - 1, Math.max(0, Math.floor(haut / PAS_ATTENTE)));
  return [premiere, Math.min(nombre - 1, Math.max(premiere, Math.ceil(bas / PAS_ATTENTE) - 1))];
}

/**
 * Groups not drawn yet, one empty place of their height for the whole run
 * (a history holds hundreds of groups: one element instead of one each).
 * The groups of the run that come near the window are asked for.
 */
function PlaceEnAttente({ cles, demander }: { readonly cles: readonly string[]; readonly demander: (cles: readonly string[]) => void }) {
  const ligne = useRef<HTMLLIElement>(null);
  const courantes = useRef(cles);
  courantes.current = cles;
  const signature = cles.join("\n");
  useEffect(() => {
    const li = ligne.current;
    if (!li) return;
    return quandProche(li, (e) => {
      const [premiere, derniere] = placesProches(e, courantes.current.length);
      demander(courantes.current.slice(premiere, derniere + 1));
    });
  }, [signature, demander]);
  return <li ref={ligne} className="qcm-groupes-attente" aria-hidden style={{ height: cles.length * PAS_ATTENTE - ECART_GROUPES }} />;
}

/** Room the bead menu needs (its title and three items). */
const HAUTEUR_MENU = 150;

interface Menu {
  readonly tentative: Tentative;
  readonly gauche: number;
  readonly haut: number;
}

export const GroupeCopies = memo(DessinGroupe, (a, b) => a.matiere === b.matiere && a.services === b.services && memeGroupe(a.groupe, b.groupe));

// A change event makes every group again; a group whose figures and attempts
// read the same is not drawn again.
function memeGroupe(a: GroupeDeCopies, b: GroupeDeCopies): boolean {
  if (a === b) return true;
  if (a.cle !== b.cle || a.titre !== b.titre || a.subjectId !== b.subjectId || a.progression !== b.progression || a.meilleure !== b.meilleure) return false;
  if (a.tentatives.length !== b.tentatives.length) return false;
  return a.tentatives.every((t, i) => memeTentative(t, b.tentatives[i]!));
}

function memeTentative(a: Tentative, b: Tentative): boolean {
  return (
    a === b ||
    (a.id === b.id &&
      a.debutLe === b.debutLe &&
      a.justes === b.justes &&
      a.questions === b.questions &&
      a.score === b.score &&
      a.scoreMax === b.scoreMax &&
      a.dureeMs === b.dureeMs &&
      a.titre === b.titre &&
      a.serieId === b.serieId)
  );
}

function DessinGroupe({ groupe, matiere, services }: { readonly groupe: GroupeDeCopies; readonly matiere: string | null; readonly services: ServicesHistorique }) {
  return (
    <li className="qcm-groupe" data-groupe={groupe.cle}>
      <ContenuGroupe groupe={groupe} matiere={matiere} services={services} />
    </li>
  );
}

function ContenuGroupe({ groupe, matiere, services }: { readonly groupe: GroupeDeCopies; readonly matiere: string | null; readonly services: ServicesHistorique }) {
  const navigate = useNavigate();
  const confirmer = serviceConfirmation();
  const derniere = groupe.tentatives[groupe.tentatives.length - 1]!;
  const [choisieId, setChoisie] = useState<string>(derniere.id);
  const choisie = groupe.tentatives.find((t) => t.id === choisieId) ?? derniere;
  const [menu, setMenu] = useState<Menu | null>(null);
  const refMenu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!menu) return;
    const fermer = (): void => setMenu(null);
    const presse = (e: PointerEvent): void => {
      if (!refMenu.current?.contains(e.target as Node)) fermer();
    };
    const touche = (e: KeyboardEvent): void => {
      if (e.key === "Escape") fermer();
    };
    window.addEventListener("pointerdown", presse, true);
    window.addEventListener("keydown", touche);
    window.addEventListener("scroll", fermer, true);
    return () => {
      window.removeEventListener("pointerdown", presse, true);
      window.removeEventListener("keydown", touche);
      window.removeEventListener("scroll", fermer, true);
    };
  }, [menu]);

  const ouvrir = (t: Tentative, perle: HTMLElement): void => {
    setChoisie(t.id);
    const r = perle.getBoundingClientRect();
    const gauche = Math.max(8, Math.min(window.innerWidth - 228, r.left + r.width / 2 - 110));
    // Under the bead; above it when the window has no room left below.
    const haut = r.bottom + 6 + HAUTEUR_MENU > window.innerHeight ? Math.max(8, r.top - 6 - HAUTEUR_MENU) : r.bottom + 6;
    setMenu({ tentative: t, gauche, haut });
  };
  const supprimer = async (t: Tentative): Promise<void> => {
    setMenu(null);
    const oui = await confirmer({
      title: traduire("Supprimer cette copie ?"),
      message: traduire("Le score et le détail des réponses seront perdus. L'épreuve, elle, reste."),
      okLabel: traduire("Supprimer"),
      danger: true,
    });
    if (oui) await services.supprimerTentative(t.id);
  };

  const pct = pourcentTentative(choisie);
  const p = groupe.progression;
  return (
    <>
      <div className="qcm-groupe-tete">
        <b className="qcm-groupe-titre">{groupe.titre}</b>
        {matiere ? <span className="muted">{matiere}</span> : null}
        <span className="muted">{pluriel(groupe.tentatives.length, "{n} copie", "{n} copies")}</span>
        <span className="muted">{traduire("meilleure {score}", { score: traduire("{pct} %", { pct: groupe.meilleure }) })}</span>
        {p !== null && p !== 0 ? (
          <span className={p > 0 ? "qcm-progression hausse" : "qcm-progression baisse"} title={traduire("Écart avec la fois d'avant")}>
            {traduire("{signe}{v} pts", { signe: p > 0 ? "+" : "-", v: Math.abs(p) })}
          </span>
        ) : null}
      </div>
      <ChaineCopies tentatives={groupe.tentatives} choisie={choisie.id} onChoisir={ouvrir} />
      <div className="qcm-groupe-detail" title={traduire("Copie du {date}", { date: dateCopie(instant(choisie)) })}>
        <span className={`qcm-pct ton-${tonPourcent(pct)}`}>{traduire("{pct} %", { pct })}</span>
        <span>
          {choisie.justes} / {choisie.questions}
        </span>
        <span>{traduire("{score} / {max} pts", { score: nombre(choisie.score), max: nombre(choisie.scoreMax) })}</span>
        <span>{duree(choisie.dureeMs)}</span>
      </div>
      {menu
        ? createPortal(
        <div ref={refMenu} className="qcm-menu-perle" role="menu" style={{ position: "fixed", left: menu.gauche, top: menu.haut }}>
          <p className="qcm-menu-titre">
            {traduire("Copie du {date} · {pct} %", { date: dateCopie(instant(menu.tentative)), pct: pourcentTentative(menu.tentative) })}
          </p>
          <button type="button" role="menuitem" onClick={() => void navigate(`/qcm/copie/${encodeURIComponent(menu.tentative.id)}`)}>
            {traduire("Revoir la correction")}
          </button>
          {menu.tentative.justes < menu.tentative.questions ? (
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(null);
                services.refaire(menu.tentative);
              }}
            >
              {traduire("Refaire mes ratées")}
            </button>
          ) : null}
          <hr />
          <button type="button" role="menuitem" className="danger" onClick={() => void supprimer(menu.tentative)}>
            {traduire("Supprimer cette copie")}
          </button>
        </div>,
            document.body,
          )
        : null}
    </>
  );
}

/** The groups in order, those to draw one by one, each run of the others as one waiting place. */
export function groupesEtAttentes(
  groupes: readonly GroupeDeCopies[],
  proches: ReadonlySet<string>,
): ({ readonly groupe: GroupeDeCopies } | { readonly attente: readonly string[] })[] {
  const liste: ({ readonly groupe: GroupeDeCopies } | { readonly attente: string[] })[] = [];
  let attente: string[] | null = null;
  groupes.forEach((g, i) => {
    if (i < GROUPES_DESSINES || proches.has(g.cle)) {
      attente = null;
      liste.push({ groupe: g });
    } else if (attente) attente.push(g.cle);
    else liste.push({ attente: (attente = [g.cle]) });
  });
  return liste;
}

export interface ProprietesHistorique {
  readonly groupes: readonly GroupeDeCopies[];
  readonly chutes: readonly Chute[];
  readonly nomMatiere: (id: string | null) => string | null;
  readonly nomChapitre: (id: string | null) => string | null;
  readonly services: ServicesHistorique;
  readonly onPasser: () => void;
}

export function HistoriqueCopies({ groupes, chutes, nomMatiere, nomChapitre, services, onPasser }: ProprietesHistorique) {
  // The groups get services that stay the same from drawing to drawing (and
  // call the latest ones), so that an unchanged group is not drawn again.
  const courants = useRef(services);
  useLayoutEffect(() => {
    courants.current = services;
  });
  const stables = useMemo<ServicesHistorique>(
    () => ({ supprimerTentative: (id) => courants.current.supprimerTentative(id), refaire: (t) => courants.current.refaire(t) }),
    [],
  );
  // The groups drawn beyond the first ones, once they came near the window: they stay drawn.
  const [proches, setProches] = useState<ReadonlySet<string>>(() => new Set());
  const demander = useCallback(
    (cles: readonly string[]) =>
      setProches((avant) => {
        const nouvelles = cles.filter((c) => !avant.has(c));
        return nouvelles.length === 0 ? avant : new Set([...avant, ...nouvelles]);
      }),
    [],
  );
  // "Où je chute" comes under the groups: when the places of the groups not
  // drawn yet are alone taller than the window, it is out of sight at first
  // and drawn after the first frame.
  const [chutesDessinees, setChutesDessinees] = useState(
    () => groupes.length <= GROUPES_DESSINES || (groupes.length - GROUPES_DESSINES) * PAS_ATTENTE - ECART_GROUPES < window.innerHeight,
  );
  useEffect(() => {
    if (chutesDessinees) return;
    return apresLaProchaineImage(() => startTransition(() => setChutesDessinees(true)));
  }, [chutesDessinees]);
  if (groupes.length === 0) {
    return (
      <section className="qcm-panneau qcm-historique">
        <h2>{traduire("Mes copies")}</h2>
        <p className="muted">{traduire("Aucune copie enregistrée.")}</p>
        <p className="muted">
          {traduire(
            "À partir de maintenant, chaque épreuve passée laisse une copie : le score, le temps, et question par question ce qui a été coché. C'est de là que viennent la progression d'une annale repassée et le « refaire mes ratées ».",
          )}
        </p>
        <button type="button" className="btn-add" onClick={onPasser}>
          {traduire("Passer une épreuve")}
        </button>
      </section>
    );
  }
  return (
    <>
      <section className="qcm-panneau qcm-historique">
        <h2>{traduire("Mes copies")}</h2>
        <p className="muted">{traduire("une perle = une copie (le chiffre, son score en %) · l'écart = le temps entre deux passages")}</p>
        <ul className="qcm-groupes">
          {groupesEtAttentes(groupes, proches).map((x) =>
            "attente" in x ? (
              <PlaceEnAttente key={`attente:${x.attente[0]!}`} cles={x.attente} demander={demander} />
            ) : (
              <GroupeCopies key={x.groupe.cle} groupe={x.groupe} matiere={nomMatiere(x.groupe.subjectId)} services={stables} />
            ),
          )}
        </ul>
      </section>
      {chutesDessinees && chutes.length > 0 ? (
        <section className="qcm-panneau qcm-chutes">
          <h2>
            {traduire("Où je chute")}{" "}
            <span
              className="muted"
              title={`${traduire("Le rattachement vient de l'épreuve : une série porte son groupe, un tirage sa matière.")}\n${traduire("Une copie non rattachée apparaît en « non rangé ».")}`}
            >
              {traduire("le plus bas d'abord")}
            </span>
          </h2>
          <ul>
            {chutes.map((c) => {
              const pct = pourcentReussite(c.justes, c.posees);
              return (
                <li key={`${c.chapterId ?? ""}|${c.subjectId ?? ""}`} className="qcm-chute">
                  <span className="qcm-chute-nom">{nomChapitre(c.chapterId) ?? nomMatiere(c.subjectId) ?? traduire("Non rangé")}</span>
                  <span className="qcm-barre">
                    <span className={`ton-${tonPourcent(pct)}`} style={{ width: `${pct}%` }} />
                  </span>
                  <span>{traduire("{pct} %", { pct })}</span>
                  <span className="muted">
                    {c.justes}/{c.posees}
                  </span>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}
    </>
  );
}
