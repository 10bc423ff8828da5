// The history tab of the exam page: attempts grouped by exam, each group's
// attempts as a chain of beads with a small menu under the selected bead,
// and, below, where the student falls, chapter by chapter.
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { useNavigate } from "react-router";
import { serviceConfirmation } from "../../lib/dialogues";
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import { Chaine, poidsLien, type Maillon } from "../../lib/widgets";
import { formatDayGap } from "../rythme";
import { formatDate, formatNombre } from "./formats";
import { ecartJoursLocaux, tonPourcent, type GroupeDeCopies } from "./historique";
import { pourcentTentative, type Chute, type Tentative } from "./tentatives";

/** At most this many beads are drawn per chain: the newest. */
export const PERLES_MAX = 30;

const instant = (t: Tentative): number => (t.debutLe ? Date.parse(t.debutLe) || 0 : 0);
const dateCourte = (ms: number): string => formatDate(ms, localeIntl(), { day: "numeric", month: "short" });
const dateCopie = (ms: number): string => formatDate(ms, localeIntl(), { day: "2-digit", month: "short", year: "2-digit" });
const nombre = (n: number): string => formatNombre(n, localeIntl(), { maximumFractionDigits: 2 });

function duree(ms: number | null): string {
  if (ms === null || ms < 1000) return "—";
  if (ms < 60_000) return traduire("< 1 min");
  return traduire("{n} min", { n: Math.round(ms / 60_000) });
}

// Chains are scrolled to their newest end together, once the drawing's
// layout effects have all run and before it is painted: reading one chain's
// width after another chain was scrolled would lay the page out again, once
// for each of hundreds of chains.
const aDefiler = new Set<HTMLElement>();
function defilerAuBout(boite: HTMLElement): void {
  if (aDefiler.size === 0) {
    queueMicrotask(() => {
      const boites = [...aDefiler];
      aDefiler.clear();
      const largeurs = boites.map((b) => b.scrollWidth);
      boites.forEach((b, i) => {
        b.scrollLeft = largeurs[i]!;
      });
    });
  }
  aDefiler.add(boite);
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
  const cachees = Math.max(0, tentatives.length - max);
  const dessinees = tentatives.slice(cachees);
  const maillons: Maillon[] = [];
  if (cachees > 0) {
    maillons.push({
      cle: "avant",
      perle: "…",
      titre: pluriel(cachees, "{n} copie plus ancienne", "{n} copies plus anciennes"),
      dessous: traduire("avant"),
    });
  }
  dessinees.forEach((t, i) => {
    const pct = pourcentTentative(t);
    const ms = instant(t);
    const precedente = i > 0 ? dessinees[i - 1] : undefined;
    const jours = precedente ? ecartJoursLocaux(instant(precedente), ms) : null;
    maillons.push({
      cle: t.id,
      perle: pct,
      ton: tonPourcent(pct),
      actif: t.id === choisie,
      dessous: dateCourte(ms),
      titre: traduire("{pct} % le {date} — {justes} sur {total}", { pct, date: dateCourte(ms), justes: t.justes, total: t.questions }),
      ...(jours !== null ? { ecart: jours === 0 ? traduire("même jour") : formatDayGap(jours, traduire), poids: poidsLien(jours) } : {}),
      onChoisir: () => {
        const perle = [...document.querySelectorAll<HTMLElement>("[data-copie]")].find((e) => e.dataset.copie === t.id);
        onChoisir(t, perle ?? document.body);
      },
    });
  });
  const boite = useRef<HTMLDivElement>(null);
  const [coupee, setCoupee] = useState(false);
  // Scrolled to its newest end (with every chain of the same drawing, before it is painted).
  useLayoutEffect(() => {
    const b = boite.current;
    if (b) defilerAuBout(b);
  }, [tentatives.length]);
  return (
    <div
      ref={boite}
      className={coupee ? "qcm-chaine coupee" : "qcm-chaine"}
      onScroll={(e) => setCoupee(e.currentTarget.scrollLeft > 0)}
    >
      <Chaine maillons={maillons} label={traduire("Les copies de cette épreuve, dans l'ordre")} echelle="fixe" />
      <MarqueurPerles ids={dessinees.map((t) => t.id)} racine={boite} />
    </div>
  );
}

/** Marks the drawn beads with their attempt id, so the menu can be placed under one. */
function MarqueurPerles({ ids, racine }: { readonly ids: readonly string[]; readonly racine: React.RefObject<HTMLDivElement | null> }) {
  useLayoutEffect(() => {
    const perles = racine.current?.querySelectorAll<HTMLElement>(".chn-perle") ?? [];
    const decalage = perles.length - ids.length;
    perles.forEach((p, i) => {
      if (i >= decalage) p.dataset.copie = ids[i - decalage]!;
    });
  });
  return null;
}

/** Room the bead menu needs (its title and three items). */
const HAUTEUR_MENU = 150;

interface Menu {
  readonly tentative: Tentative;
  readonly gauche: number;
  readonly haut: number;
}

export function GroupeCopies({ groupe, matiere, services }: { readonly groupe: GroupeDeCopies; readonly matiere: string | null; readonly services: ServicesHistorique }) {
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
    <li className="qcm-groupe" data-groupe={groupe.cle}>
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
    </li>
  );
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
          {groupes.map((g) => (
            <GroupeCopies key={g.cle} groupe={g} matiere={nomMatiere(g.subjectId)} services={services} />
          ))}
        </ul>
      </section>
      {chutes.length > 0 ? (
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
              const pct = Math.round((c.justes / Math.max(1, c.posees)) * 100);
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
