// The time grid of the day and week views: heads with the availability of
// each day, the all-day row, 24 hours of 48 px in quarters, the availability
// band, timed events and items laid side by side where they overlap, the
// current time, and the pointer gestures (gestes.ts). While a gesture runs,
// only the dragged element or the preview box is touched, through its DOM
// node: the other columns are not drawn again until the result is written.
// A crowded grid (hundreds of timed entries) has in the document only the
// entries near the scroll box's visible hours, each as light as what it
// shows allows: the web view's layout and paint of every entry, not the
// page's script, is what such a week costs.
import { Check } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent as PointeurReact } from "react";
import { flushSync } from "react-dom";
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import type { EvenementAffiche, ProprietesVue } from "./crochets";
import { hhmm, instantDuJour, jourDe, jourDeSemaine, minutesLocales, type Jour } from "./dates";
import { dispoDuJour, libelleDispo } from "./dispos";
import { GesteDessin, GesteEvenement, GesteSeance, capturer, type Geometrie, type PriseEvenement } from "./gestes";
import {
  COLONNE_HEURES_PX,
  DUREE_NOUVEAU,
  ENTREES_SANS_FENETRE,
  HEURE_PX,
  MARGE_FENETRE_PX,
  PUCES_VISIBLES,
  RAFRAICHISSEMENT_MS,
  UNE_LIGNE_PX,
  blocEvenement,
  blocSeance,
  dansLaPlage,
  defilementInitial,
  disposerEnColonnes,
  dureeReelle,
  entreesDuJour,
  evenementDeplace,
  horizontal,
  libelleGmt,
  lignesEtroites,
  minutesDesPixels,
  minutesEvenement,
  pixels,
  plageDessinee,
  plancher,
  titreSansPlace,
  type Plage,
} from "./grille";
import { jourCourt } from "./libelles";
import type { Seance } from "./seances";
import { titreEnDeux } from "./seances";

const BORD_PX = 6;

function titreSeance(s: Seance, flashcards: boolean): string {
  return flashcards && s.cartes !== null && s.cartes > 0
    ? pluriel(s.cartes, "{titre} — {n} carte à faire", "{titre} — {n} cartes à faire", { titre: s.titre })
    : s.titre;
}

export function TitreSeance({ s, flashcards }: { readonly s: Seance; readonly flashcards: boolean }) {
  const { etape, reste } = titreEnDeux(s.titre);
  return (
    <>
      <span className="pl-seance-titre">
        <b>{etape}</b>
        {reste}
      </span>
      {flashcards && !s.fait && s.cartes !== null && s.cartes > 0 && <span className="pl-cartes">{s.cartes}</span>}
    </>
  );
}

export { titreSeance };

/** The one-hour box, the drawn selection and a new draft: "HH:MM – HH:MM". */
const libellePlage = (debut: number, fin: number): string => `${hhmm(debut)} – ${hhmm(fin)}`;

function placer(el: HTMLElement | null, debut: number, fin: number, decalageX = 0): void {
  if (!el) return;
  el.style.top = `${pixels(debut)}px`;
  el.style.height = `${Math.max(20, pixels(fin - debut))}px`;
  el.style.transform = decalageX ? `translateX(${decalageX}px)` : "";
}

type AppuiEvenement = (e: PointeurReact<HTMLElement>, evt: EvenementAffiche, debut: number, fin: number) => void;

// The resize cursor over an entry's top and bottom edges, set from the
// pointer: two positioned pseudo-elements per entry did it before, each one
// more layer for the web view to lay out and paint in a crowded week.
function curseurDeBord(ev: PointeurReact<HTMLElement>): void {
  const el = ev.currentTarget;
  const r = el.getBoundingClientRect();
  const bord = ev.clientY - r.top < BORD_PX || r.bottom - ev.clientY < BORD_PX;
  const curseur = bord ? "ns-resize" : "";
  if (el.style.cursor !== curseur) el.style.cursor = curseur;
}

// An entry is drawn again only when what it shows changes: scrolling the band
// of drawn hours or hiding a type leaves the others' elements alone.
const EvenementGrille = memo(function EvenementGrille(x: {
  readonly e: EvenementAffiche;
  readonly debut: number;
  readonly fin: number;
  readonly col: number;
  readonly cols: number;
  /** The day column's width when measured, else null. */
  readonly largeurJour: number | null;
  readonly appui: AppuiEvenement;
}) {
  const { e, debut, fin } = x;
  const bloc = blocEvenement(debut, fin);
  const place = horizontal(x);
  const finReelle = e.endsAt ? hhmm(minutesLocales(new Date(e.endsAt))) : hhmm(fin);
  const uneLigne = bloc.hauteur < UNE_LIGNE_PX;
  // A title line with no width shows nothing: its text is left out (a line of
  // text costs the web view far more than a box), its height kept by the
  // "etroit" padding, and the hour goes in as bare text (its span has no
  // style of its own); the entry's tooltip, read by screen readers too, then
  // names it. On one line the title flows before the hour and shows.
  const etroit = !uneLigne && x.largeurJour !== null && titreSansPlace(x.largeurJour, x.cols);
  const heures = `${hhmm(debut)} – ${finReelle}${e.location ? `, ${e.location}` : ""}`;
  const lignes = etroit ? lignesEtroites(hhmm(debut), finReelle, e.location) : null;
  return (
    <div
      className={uneLigne ? "pl-evt une-ligne" : lignes ? "pl-evt etroit en-lignes" : etroit ? "pl-evt etroit" : "pl-evt"}
      data-evenement={e.id}
      style={{ top: bloc.top, height: bloc.hauteur, ...place, background: e.couleurAffichee }}
      title={etroit ? `${e.title}\n${traduire("Glisser pour déplacer · bords haut/bas pour changer la durée")}` : traduire("Glisser pour déplacer · bords haut/bas pour changer la durée")}
      onPointerDown={(ev) => x.appui(ev, e, debut, fin)}
      onPointerMove={curseurDeBord}
    >
      {etroit ? (
        (lignes?.join("\n") ?? heures)
      ) : (
        <>
          <span className="pl-evt-titre">{e.title}</span>
          {uneLigne ? <span className="pl-evt-heure"> {hhmm(debut)}</span> : <span className="pl-evt-heure">{heures}</span>}
        </>
      )}
    </div>
  );
});

const SeanceGrille = memo(function SeanceGrille(x: {
  readonly s: Seance;
  readonly col: number;
  readonly cols: number;
  readonly flashcards: boolean;
  readonly appui: (e: PointeurReact<HTMLElement>, s: Seance) => void;
}) {
  const { s } = x;
  const bloc = blocSeance(s);
  const place = horizontal(x);
  return (
    <div
      className={["pl-seance", "pl-seance-grille", s.fait ? "fait" : "", s.epinglee ? "epinglee" : ""].join(" ").trim()}
      data-seance={s.id}
      style={{ top: bloc.top, height: bloc.hauteur, ...place, borderColor: s.couleur ?? "#8e24aa" }}
      title={`${hhmm(s.debut ?? 0)} · ${titreSeance(s, x.flashcards)}\n${s.fait ? traduire("Fait : cliquer pour décocher") : traduire("Cliquer pour cocher · glisser pour déplacer")}`}
      onPointerDown={(ev) => x.appui(ev, s)}
    >
      <TitreSeance s={s} flashcards={x.flashcards} />
    </div>
  );
});

const SEUL = { col: 0, cols: 1 } as const;

export function GrilleSemaine(p: ProprietesVue) {
  const locale = localeIntl();
  const defil = useRef<HTMLDivElement>(null);
  const colonnes = useRef<HTMLDivElement>(null);
  const survol = useRef<HTMLDivElement>(null);
  const selection = useRef<HTMLDivElement>(null);
  const [deplie, setDeplie] = useState(false);
  const [maintenant, setMaintenant] = useState(() => new Date());
  const geste = useRef<{ deplacement(e: PointeurReact): void; relache(e: PointeurReact): void; annuler(): void } | null>(null);

  useEffect(() => {
    const id = setInterval(() => setMaintenant(new Date()), RAFRAICHISSEMENT_MS);
    return () => clearInterval(id);
  }, []);

  // Once a held finger has started a selection, its moves draw instead of scrolling the grid.
  useEffect(() => {
    const el = defil.current;
    if (!el) return;
    const retenir = (e: TouchEvent) => {
      if (geste.current instanceof GesteDessin && geste.current.etat === "selection") e.preventDefault();
    };
    el.addEventListener("touchmove", retenir, { passive: false });
    return () => el.removeEventListener("touchmove", retenir);
  }, []);

  const parJour = useMemo(() => {
    const m = new Map<Jour, { journee: EvenementAffiche[]; horaires: { e: EvenementAffiche; debut: number; fin: number }[]; sansHeure: Seance[]; avecHeure: Seance[] }>();
    for (const j of p.jours) m.set(j, { journee: [], horaires: [], sansHeure: [], avecHeure: [] });
    for (const e of p.evenements) {
      if (!e.startsAt) continue;
      if (e.allDay) {
        m.get(jourDe(new Date(e.startsAt)))?.journee.push(e);
        continue;
      }
      const { jour, debut, fin } = minutesEvenement(e);
      m.get(jour)?.horaires.push({ e, debut, fin });
    }
    for (const s of p.seances) {
      const c = m.get(s.jour);
      if (!c) continue;
      if (s.debut === null) {
        if (!s.fait) c.sansHeure.push(s);
      } else c.avecHeure.push(s);
    }
    return m;
  }, [p.jours, p.evenements, p.seances]);

  // The overlap columns of each day, once per change of the entries.
  const dispositions = useMemo(() => {
    const m = new Map<Jour, Map<string, { col: number; cols: number }>>();
    for (const [j, c] of parJour) m.set(j, disposerEnColonnes(entreesDuJour(c.horaires.map((h) => ({ id: h.e.id, debut: h.debut, fin: h.fin })), c.avecHeure)));
    return m;
  }, [parJour]);

  // A crowded grid draws only the entries near the visible hours (`plage`),
  // measured before the first paint and after each scroll or resize; until
  // it is measured, none. The first paint has the visible hours alone, the
  // margin comes in the task after it: the first frame then lays out only
  // what it shows. A gesture keeps the band it started with, so that the
  // element it moves stays in the document.
  let horairesAffiches = 0;
  for (const c of parJour.values()) horairesAffiches += c.horaires.length + c.avecHeure.length;
  const fenetre = horairesAffiches > ENTREES_SANS_FENETRE;
  const [mesure, setMesure] = useState<{ plage: Plage; largeurJour: number | null } | null>(null);
  // Until the entries' first paint is done, the band is the visible hours
  // alone, whatever measures it (the scroll event of the grid's own placement
  // comes before that paint). Only the grid's first band is so: later ones
  // (a type shown again, another week) would first draw and then take out the
  // margin's entries in the same task.
  const premiereBande = useRef(true);
  const avantPeinture = useRef(false);
  const mesurerPlage = useCallback((synchrone: boolean) => {
    const el = defil.current;
    if (!el || geste.current) return;
    const plage = plageDessinee(el.scrollTop, el.clientHeight, avantPeinture.current ? 0 : MARGE_FENETRE_PX);
    const largeur = colonnes.current?.querySelector(".pl-colonne")?.getBoundingClientRect().width;
    const largeurJour = largeur ? largeur : null;
    const changer = () =>
      setMesure((avant) =>
        avant && avant.plage.haut === plage.haut && avant.plage.bas === plage.bas && avant.largeurJour === largeurJour ? avant : { plage, largeurJour },
      );
    // From a scroll: drawn before the frame that shows the scroll.
    if (synchrone) flushSync(changer);
    else changer();
  }, []);
  useEffect(() => {
    const el = defil.current;
    if (!el || !fenetre) return;
    const surDefilement = () => mesurerPlage(true);
    el.addEventListener("scroll", surDefilement, { passive: true });
    const taille = new ResizeObserver(() => mesurerPlage(false));
    taille.observe(el);
    return () => {
      el.removeEventListener("scroll", surDefilement);
      taille.disconnect();
    };
  }, [fenetre, mesurerPlage]);

  // Scrolling: when the days change, to the earliest entry; once more when a first entry arrives.
  const clefJours = p.jours.join();
  const dejaPlace = useRef<{ jours: string; avecEntrees: boolean } | null>(null);
  useLayoutEffect(() => {
    const el = defil.current;
    if (!el) return;
    const debuts: number[] = [];
    for (const c of parJour.values()) {
      for (const h of c.horaires) debuts.push(h.debut);
      for (const s of c.avecHeure) debuts.push(s.debut ?? 0);
    }
    const avant = dejaPlace.current;
    if (avant && avant.jours === clefJours && (avant.avecEntrees || debuts.length === 0)) return;
    dejaPlace.current = { jours: clefJours, avecEntrees: debuts.length > 0 };
    el.scrollTop = defilementInitial(debuts, p.jours.includes(p.aujourdhui), minutesLocales(new Date()), el.clientHeight);
  }, [clefJours, parJour]);
  // After the scroll is placed (the effect above), before the first paint;
  // the margin once that paint is done (a scroll or a resize may bring it in
  // sooner).
  useLayoutEffect(() => {
    if (!fenetre) return;
    if (!premiereBande.current) {
      mesurerPlage(false);
      return;
    }
    avantPeinture.current = true;
    mesurerPlage(false);
    let minuterie: ReturnType<typeof setTimeout> | undefined;
    const image = requestAnimationFrame(() => {
      minuterie = setTimeout(() => {
        avantPeinture.current = false;
        premiereBande.current = false;
        mesurerPlage(false);
      }, 0);
    });
    return () => {
      avantPeinture.current = false;
      cancelAnimationFrame(image);
      clearTimeout(minuterie);
    };
  }, [fenetre, clefJours, mesurerPlage]);
  const plageDessin = fenetre ? (mesure?.plage ?? { haut: 0, bas: 0 }) : null;
  const largeurJour = fenetre ? (mesure?.largeurJour ?? null) : null;

  const geometrie: Geometrie = {
    minuteA: (y) => {
      const zone = defil.current?.getBoundingClientRect();
      const grille = colonnes.current?.getBoundingClientRect();
      if (!zone || !grille || y < zone.top) return null;
      return Math.min(1440, Math.max(0, minutesDesPixels(y - grille.top)));
    },
    jourA: (x) => {
      const grille = colonnes.current?.getBoundingClientRect();
      if (!grille || grille.width <= 0) return null;
      const i = Math.floor(((x - grille.left) / grille.width) * p.jours.length);
      return p.jours[Math.min(p.jours.length - 1, Math.max(0, i))] ?? null;
    },
  };
  const largeurColonne = (): number => (colonnes.current?.getBoundingClientRect().width ?? 0) / p.jours.length;
  const indexJour = (j: Jour): number => p.jours.indexOf(j);

  const suivre = (e: PointeurReact, g: NonNullable<typeof geste.current>) => {
    geste.current = g;
    capturer(e.currentTarget as Element, e.pointerId);
  };

  // ---- Drawing on an empty part of a column ----

  const surAppuiColonne = (e: PointeurReact<HTMLDivElement>) => {
    if ((e.target as Element).closest(".pl-evt, .pl-seance")) return;
    const dessin = new GesteDessin(geometrie, {
      apercu: (jour, debut, fin) => {
        const el = selection.current;
        if (!el) return;
        if (jour === null) {
          el.hidden = true;
          return;
        }
        el.hidden = false;
        el.style.left = `${indexJour(jour) * largeurColonne()}px`;
        el.style.width = `${largeurColonne()}px`;
        placer(el, debut, Math.max(fin, debut + 15));
        el.textContent = libellePlage(debut, Math.max(fin, debut + 15));
      },
      fin: (jour, debut, fin) => p.surNouvelEvenement(jour, debut, fin),
    });
    const pris = dessin.appui(e);
    if (survol.current) survol.current.hidden = true;
    geste.current = dessin;
    if (pris) capturer(e.currentTarget as Element, e.pointerId);
  };

  const surSurvol = (e: PointeurReact<HTMLDivElement>) => {
    if (geste.current) return;
    const el = survol.current;
    if (!el) return;
    if (e.pointerType !== "mouse" || (e.target as Element).closest(".pl-evt, .pl-seance")) {
      el.hidden = true;
      return;
    }
    const minute = geometrie.minuteA(e.clientY);
    const jour = geometrie.jourA(e.clientX);
    if (minute === null || jour === null) return;
    const debut = Math.min(23 * 60, plancher(minute));
    el.hidden = false;
    el.style.left = `${indexJour(jour) * largeurColonne()}px`;
    el.style.width = `${largeurColonne()}px`;
    placer(el, debut, debut + DUREE_NOUVEAU);
    el.textContent = libellePlage(debut, debut + DUREE_NOUVEAU);
  };

  const finGeste = (e: PointeurReact) => {
    const g = geste.current;
    geste.current = null;
    g?.relache(e);
    if (fenetre) mesurerPlage(false);
  };

  // ---- Events ----

  const surAppuiEvenement: AppuiEvenement = (e, evt, debut, fin) => {
    if (e.button !== 0 && e.pointerType === "mouse") return;
    e.stopPropagation();
    const el = e.currentTarget;
    const rect = el.getBoundingClientRect();
    const prise: PriseEvenement = e.clientY - rect.top < BORD_PX ? "haut" : rect.bottom - e.clientY < BORD_PX ? "bas" : "corps";
    const jour = minutesEvenement(evt).jour;
    const styleAvant = { top: el.style.top, height: el.style.height, transform: el.style.transform };
    const g = new GesteEvenement(geometrie, { jour, debut, fin, duree: Math.round(dureeReelle(evt) / 60_000) }, prise, {
      apercu: (j, d, f) => {
        el.classList.add("glisse");
        placer(el, d, f, (indexJour(j) - indexJour(jour)) * largeurColonne());
      },
      ouvrir: () => p.surOuvrirEvenement(evt),
      retablir: () => {
        el.classList.remove("glisse");
        Object.assign(el.style, styleAvant);
      },
      deplacer: (r) => {
        el.classList.remove("glisse");
        if (r.prise === "corps") {
          const { debut: d, fin: f } = evenementDeplace(evt, r.jour, r.debut);
          p.surDeplacerEvenement(evt, d, f);
        } else {
          const d = r.prise === "haut" ? instantDuJour(r.jour, r.debut).toISOString() : (evt.startsAt as string);
          const f = r.prise === "bas" ? instantDuJour(r.jour, r.fin).toISOString() : (evt.endsAt ?? evt.startsAt ?? "");
          p.surDeplacerEvenement(evt, d, f);
        }
      },
    });
    g.appui(e);
    suivre(e, g);
  };

  // ---- Items ----

  const surAppuiSeance = (e: PointeurReact<HTMLElement>, s: Seance) => {
    if (e.button !== 0 && e.pointerType === "mouse") return;
    if ((e.target as Element).closest(".pl-coche")) return;
    e.stopPropagation();
    const el = e.currentTarget;
    const styleAvant = { top: el.style.top, height: el.style.height, transform: el.style.transform, position: el.style.position };
    const depart = el.getBoundingClientRect();
    const g = new GesteSeance(geometrie, { jour: s.jour, debut: s.debut, minutes: s.minutes }, {
      apercu: (jour, debut) => {
        el.classList.add("glisse");
        if (s.debut !== null && debut !== null) {
          placer(el, debut, debut + Math.max(15, s.minutes), (indexJour(jour) - indexJour(s.jour)) * largeurColonne());
        }
      },
      cocher: (x, y) => p.surCocherSeance(s, x, y),
      retablir: () => {
        el.classList.remove("glisse");
        Object.assign(el.style, styleAvant);
      },
      deplacer: (jour, debut) => {
        el.classList.remove("glisse");
        p.surDeplacerSeance(s.id, jour, debut);
      },
    });
    g.appui(e);
    suivre(e, g);
    // An untimed chip follows the pointer itself.
    if (s.debut === null) {
      const suivrePointeur = (ev: PointerEvent) => {
        el.style.position = "relative";
        el.style.transform = `translate(${ev.clientX - depart.left - depart.width / 2}px, ${ev.clientY - depart.top - depart.height / 2}px)`;
      };
      const fin = () => {
        window.removeEventListener("pointermove", suivrePointeur);
        window.removeEventListener("pointerup", fin);
        window.removeEventListener("pointercancel", fin);
      };
      window.addEventListener("pointermove", suivrePointeur);
      window.addEventListener("pointerup", fin);
      window.addEventListener("pointercancel", fin);
    }
  };

  // The entries' handlers keep their identity across renders (the entries are
  // memoised) and call this render's functions.
  const appuis = useRef({ evenement: surAppuiEvenement, seance: surAppuiSeance });
  appuis.current = { evenement: surAppuiEvenement, seance: surAppuiSeance };
  const appuiEvenement = useCallback<AppuiEvenement>((e, evt, debut, fin) => appuis.current.evenement(e, evt, debut, fin), []);
  const appuiSeance = useCallback((e: PointeurReact<HTMLElement>, s: Seance) => appuis.current.seance(e, s), []);

  // ---- Drawing ----

  const aujourdhuiIndex = p.jours.indexOf(p.aujourdhui);
  const minuteActuelle = minutesLocales(maintenant);
  const brouillonVisible =
    p.brouillon && p.brouillon.id === null && !p.brouillon.allDay && p.jours.includes(p.brouillon.day) ? p.brouillon : null;
  const colonnesStyle = { gridTemplateColumns: `repeat(${p.jours.length}, minmax(0, 1fr))` };
  const plusGrand = Math.max(0, ...[...parJour.values()].map((c) => c.journee.length + c.sansHeure.length));

  return (
    <div
      className="pl-grille"
      data-jours={p.jours.length}
      onPointerMove={(e) => geste.current?.deplacement(e)}
      onPointerUp={finGeste}
      onPointerCancel={() => {
        geste.current?.annuler();
        geste.current = null;
        if (fenetre) mesurerPlage(false);
      }}
    >
      <div className="pl-grille-tetes" style={{ paddingLeft: COLONNE_HEURES_PX }}>
        <div className="pl-grille-colonnes" style={colonnesStyle}>
          {p.jours.map((j) => {
            const dispo = dispoDuJour(p.dispos, j, jourDeSemaine(j));
            const libelle = libelleDispo(dispo, traduire("barré"));
            const exception = p.dispos.parDate.has(j);
            return (
              <div key={j} className={j === p.aujourdhui ? "pl-tete aujourdhui" : "pl-tete"} data-jour={j}>
                <span className="pl-tete-jour">{jourCourt(j, locale)}</span>
                <button type="button" className="pl-tete-numero" title={traduire("Voir cette journée")} onClick={() => p.surOuvrirJour(j)}>
                  {Number(j.slice(8))}
                </button>
                <button
                  type="button"
                  className={["pl-dispo-bouton", libelle ? "" : "muet", dispo?.closed ? "barre" : ""].join(" ").trim()}
                  title={traduire("Régler mes disponibilités ce jour-là")}
                  onClick={() => p.surDispos(j)}
                >
                  {libelle ?? traduire("dispos")}
                  {exception && <span className="pl-dispo-exception" aria-hidden>•</span>}
                </button>
              </div>
            );
          })}
        </div>
      </div>

      <div className="pl-journee">
        <div className="pl-gmt" style={{ width: COLONNE_HEURES_PX }}>
          {libelleGmt(instantDuJour(p.jours[0] ?? p.aujourdhui, 720))}
        </div>
        <div className="pl-grille-colonnes" style={colonnesStyle}>
          {p.jours.map((j) => {
            const c = parJour.get(j)!;
            const toutes = [...c.journee.map((e) => ({ e })), ...c.sansHeure.map((s) => ({ s }))];
            const montrees = deplie ? toutes : toutes.slice(0, PUCES_VISIBLES);
            return (
              <div
                key={j}
                className="pl-journee-cellule"
                data-jour={j}
                title={traduire("Ajouter un événement sur toute la journée")}
                onClick={(e) => e.target === e.currentTarget && p.surNouvelleJournee(j)}
              >
                {montrees.map((x) =>
                  "e" in x ? (
                    <button
                      key={x.e.id}
                      type="button"
                      className="pl-bande"
                      data-evenement={x.e.id}
                      style={{ background: x.e.couleurAffichee }}
                      title={x.e.title}
                      onClick={() => p.surOuvrirEvenement(x.e)}
                    >
                      {x.e.title}
                    </button>
                  ) : (
                    <div
                      key={x.s.id}
                      className="pl-puce pl-seance"
                      data-seance={x.s.id}
                      style={{ borderColor: x.s.couleur ?? "#8e24aa" }}
                      title={`${titreSeance(x.s, p.flashcards)}\n${traduire("Glisser dans la grille pour lui donner une heure")}`}
                      onPointerDown={(e) => surAppuiSeance(e, x.s)}
                    >
                      <button type="button" className="pl-coche" title={traduire("Cocher")} aria-label={traduire("Cocher")} onClick={(e) => p.surCocherSeance(x.s, e.clientX, e.clientY)}>
                        <Check size={11} aria-hidden />
                      </button>
                      <TitreSeance s={x.s} flashcards={p.flashcards} />
                    </div>
                  ),
                )}
                {!deplie && toutes.length > PUCES_VISIBLES && (
                  <button type="button" className="pl-plus-puces" onClick={() => setDeplie(true)}>
                    +{toutes.length - PUCES_VISIBLES}
                  </button>
                )}
                {deplie && plusGrand > PUCES_VISIBLES && toutes.length > 0 && j === p.jours[0] && (
                  <button type="button" className="pl-plus-puces" onClick={() => setDeplie(false)}>
                    {traduire("Réduire")}
                  </button>
                )}
              </div>
            );
          })}
        </div>
      </div>

      <div className="pl-grille-defil" ref={defil} onPointerLeave={() => survol.current && (survol.current.hidden = true)}>
        <div className="pl-grille-corps" style={{ height: 24 * HEURE_PX }}>
          <div className="pl-heures" style={{ width: COLONNE_HEURES_PX }}>
            {Array.from({ length: 24 }, (_, h) => (
              <span key={h} className="pl-heure-libelle" style={{ top: h * HEURE_PX }}>
                {h === 0 ? "" : `${String(h).padStart(2, "0")}:00`}
              </span>
            ))}
          </div>
          <div
            className="pl-grille-colonnes pl-colonnes-heures"
            ref={colonnes}
            style={colonnesStyle}
            onPointerDown={surAppuiColonne}
            onPointerMove={surSurvol}
            onPointerLeave={(e) => {
              if (survol.current) survol.current.hidden = true;
              if (geste.current instanceof GesteDessin && e.pointerType === "mouse" && !(e.currentTarget as Element).hasPointerCapture?.(e.pointerId)) {
                geste.current.annuler();
                geste.current = null;
              }
            }}
          >
            {p.jours.map((j, i) => {
              const c = parJour.get(j)!;
              const dispo = dispoDuJour(p.dispos, j, jourDeSemaine(j));
              const disposition = dispositions.get(j);
              return (
                <div key={j} className={i === aujourdhuiIndex ? "pl-colonne aujourdhui" : "pl-colonne"} data-jour={j}>
                  {dispo && !dispo.closed && dispo.end > dispo.start && (
                    <div className="pl-bande-dispo" style={{ top: pixels(dispo.start), height: pixels(dispo.end - dispo.start) }} />
                  )}
                  {c.horaires.map(({ e, debut, fin }) => {
                    if (!dansLaPlage(blocEvenement(debut, fin), plageDessin)) return null;
                    const place = disposition?.get(e.id) ?? SEUL;
                    return <EvenementGrille key={e.id} e={e} debut={debut} fin={fin} col={place.col} cols={place.cols} largeurJour={largeurJour} appui={appuiEvenement} />;
                  })}
                  {c.avecHeure.map((s) => {
                    if (!dansLaPlage(blocSeance(s), plageDessin)) return null;
                    const place = disposition?.get(s.id) ?? SEUL;
                    return <SeanceGrille key={s.id} s={s} col={place.col} cols={place.cols} flashcards={p.flashcards} appui={appuiSeance} />;
                  })}
                  {i === aujourdhuiIndex && <div className="pl-maintenant" style={{ top: pixels(minuteActuelle) }} />}
                </div>
              );
            })}
            {brouillonVisible && (
              <div
                className="pl-boite pl-boite-brouillon"
                style={{
                  left: `${(indexJour(brouillonVisible.day) / p.jours.length) * 100}%`,
                  width: `${100 / p.jours.length}%`,
                  top: pixels(Number(brouillonVisible.start.slice(0, 2)) * 60 + Number(brouillonVisible.start.slice(3, 5))),
                  height: Math.max(
                    20,
                    pixels(
                      Number(brouillonVisible.end.slice(0, 2)) * 60 + Number(brouillonVisible.end.slice(3, 5)) -
                        (Number(brouillonVisible.start.slice(0, 2)) * 60 + Number(brouillonVisible.start.slice(3, 5))),
                    ),
                  ),
                }}
              >
                {`${brouillonVisible.start} – ${brouillonVisible.end}`}
              </div>
            )}
            <div className="pl-boite pl-survol" ref={survol} hidden />
            <div className="pl-boite pl-selection" ref={selection} hidden />
          </div>
        </div>
      </div>
    </div>
  );
}
