// The files drawer of a group: its documents sorted into rangements, a
// filter, the rangement tools, and drops (a document onto another section, or
// files from the system, imported into that rangement). Anchored under its
// button; closed by Escape, its close button or a click on the veil.
import { ArrowDown, ArrowUp, CalendarDays, FileText, Image as IconeImage, Pencil, Trash2, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type DragEvent, type RefObject } from "react";
import type { DocumentResume } from "../../api";
import { serviceConfirmation, serviceSaisie } from "../../lib/dialogues";
import { traduire } from "../../lib/i18n";
import { moduleActifObserve } from "../../lib/modules";
import { ecrireStockage, lireStockageJson } from "../../lib/stockage";
import {
  creerRangement,
  dateDeSeance,
  importDansRangement,
  lirePassages,
  ordonnerRangements,
  rangementDuJour,
  rangerDocument,
  renommerRangement,
  supprimerRangement,
  textePassages,
  type Rangement,
} from "..";
import { RondsMoyens } from "../RondsPassages";
import type { TravauxGroupe } from "../suivi";
import { SANS_DOCUMENT, dateDeSeanceSaisie, sectionsDuTiroir } from "./regles";

export const CLE_DEPLIES = "corvith.chapitre.deplies";
export const CLE_PILE_REPLIEE = "corvith.chapitre.pile-repliee";

function listeStockee(cle: string): string[] {
  const v = lireStockageJson(cle);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
}

interface Proprietes {
  readonly chapterId: string;
  readonly docs: readonly DocumentResume[];
  readonly rangements: readonly Rangement[];
  readonly travaux: TravauxGroupe;
  readonly ancre: RefObject<HTMLElement | null>;
  readonly fermer: () => void;
  readonly choisir: (id: string) => void;
  readonly relire: () => void;
}

export function TiroirFichiers({ chapterId, docs, rangements, travaux, ancre, fermer, choisir, relire }: Proprietes) {
  const [filtre, setFiltre] = useState("");
  const [deplies, setDeplies] = useState(() => new Set(listeStockee(CLE_DEPLIES)));
  const [repliees, setRepliees] = useState(() => new Set(listeStockee(CLE_PILE_REPLIEE)));
  const [place, setPlace] = useState<{ top: number; right: number } | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const champ = useRef<HTMLInputElement>(null);
  const saisir = serviceSaisie();
  const confirmer = serviceConfirmation();
  const cartes = moduleActifObserve("flashcards");
  const importer = importDansRangement(chapterId, relire);

  useLayoutEffect(() => {
    const aligner = (): void => {
      const b = ancre.current;
      const bloc = b?.closest(".eg-cours");
      if (!b || !bloc) return;
      const rb = b.getBoundingClientRect();
      const rc = bloc.getBoundingClientRect();
      setPlace({ top: rb.bottom - rc.top + 6, right: Math.max(6, rc.right - rb.right) });
    };
    aligner();
    window.addEventListener("resize", aligner);
    return () => window.removeEventListener("resize", aligner);
  }, [ancre]);
  useEffect(() => champ.current?.focus(), []);
  useEffect(() => {
    const surTouche = (e: KeyboardEvent): void => {
      if (e.key !== "Escape" || document.querySelector(".prompt-overlay")) return;
      e.stopPropagation();
      if (document.activeElement === champ.current && champ.current?.value) setFiltre("");
      else fermer();
    };
    window.addEventListener("keydown", surTouche, true);
    return () => window.removeEventListener("keydown", surTouche, true);
  }, [fermer]);

  const agir = async (travail: Promise<unknown>): Promise<void> => {
    setErreur(null);
    try {
      await travail;
    } catch (e) {
      setErreur(e instanceof Error ? e.message : String(e));
    } finally {
      relire();
    }
  };

  const filtrant = filtre.trim() !== "";
  const sections = sectionsDuTiroir(rangements, docs, filtre, { sansRangement: traduire("Sans rangement"), tous: traduire("Tous les documents") });
  const cleSans = `${chapterId}:__sans-rangement__`;
  const ouverte = (id: string | null): boolean => filtrant || (id === null ? !repliees.has(cleSans) : deplies.has(id));
  const basculer = (id: string | null): void => {
    if (id === null) {
      const s = new Set(repliees);
      if (s.has(cleSans)) s.delete(cleSans);
      else s.add(cleSans);
      setRepliees(s);
      ecrireStockage(CLE_PILE_REPLIEE, JSON.stringify([...s]));
    } else {
      const s = new Set(deplies);
      if (s.has(id)) s.delete(id);
      else s.add(id);
      setDeplies(s);
      ecrireStockage(CLE_DEPLIES, JSON.stringify([...s]));
    }
  };
  const aDater = docs.filter((d) => d.courseDate && (d.groupId === null || !rangements.some((r) => r.id === d.groupId)));
  const rangerParSeance = async (): Promise<void> => {
    for (const d of aDater) {
      const id = await rangementDuJour(chapterId, d.courseDate);
      if (id !== null) await rangerDocument(d.id, id);
    }
  };
  const nouveau = async (): Promise<void> => {
    const nom = await saisir({ title: traduire("Nom du rangement"), placeholder: traduire("Cours magistral 3, Annales, TD…") });
    if (nom) await agir(creerRangement(chapterId, nom));
  };
  const deplacer = (i: number, sens: -1 | 1): void => {
    const ids = rangements.map((r) => r.id);
    const j = i + sens;
    if (j < 0 || j >= ids.length) return;
    [ids[i], ids[j]] = [ids[j] as string, ids[i] as string];
    void agir(ordonnerRangements(ids));
  };
  const dater = async (r: Rangement): Promise<void> => {
    const t = await saisir({ title: traduire("Date de la séance"), placeholder: traduire("AAAA-MM-JJ (vide pour retirer)"), defaultValue: r.dateSeance ?? "" });
    if (t !== null) await agir(dateDeSeance(r.id, dateDeSeanceSaisie(t)));
  };
  const renommer = async (r: Rangement): Promise<void> => {
    const nom = await saisir({ title: traduire("Nom du rangement"), defaultValue: r.nom });
    if (nom) await agir(renommerRangement(r.id, nom));
  };
  const retirer = async (r: Rangement): Promise<void> => {
    const oui = await confirmer({
      title: traduire("Supprimer le rangement « {nom} » ?", { nom: r.nom }),
      message: traduire("Les documents qu'il contient ne sont PAS supprimés : ils reviennent dans « Sans rangement »."),
      okLabel: traduire("Supprimer le rangement"),
      danger: true,
    });
    if (oui) await agir(supprimerRangement(r.id));
  };
  const deposer = (e: DragEvent, rangementId: string | null): void => {
    e.preventDefault();
    const doc = e.dataTransfer.getData("application/x-velunara-doc");
    if (doc) return void agir(rangerDocument(doc, rangementId));
    const fichiers = [...e.dataTransfer.files];
    if (fichiers.length > 0) void agir(importer.importer(fichiers, rangementId));
  };

  return (
    <>
      <div className="eg-voile" onClick={fermer} />
      <aside className="eg-tiroir" role="dialog" aria-label={traduire("Fichiers")} style={place ? { top: place.top, right: place.right } : undefined}>
        <header className="eg-tiroir-tete">
          <strong>{traduire("Fichiers")}</strong> <span className="eg-compte">{docs.length}</span>
          {aDater.length > 0 && (
            <button type="button" className="btn ghost" onClick={() => void agir(rangerParSeance())}>
              {traduire("Ranger par séance les {n} document(s) datés et non rangés", { n: aDater.length })}
            </button>
          )}
          <button type="button" className="btn ghost" onClick={() => void nouveau()}>
            {traduire("Nouveau rangement")}
          </button>
          <button type="button" className="icon-btn" title={traduire("Fermer le tiroir")} aria-label={traduire("Fermer le tiroir")} onClick={fermer}>
            <X size={15} aria-hidden />
          </button>
        </header>
        <input ref={champ} className="eg-filtre" value={filtre} placeholder={traduire("Filtrer les documents")} aria-label={traduire("Filtrer les documents")} onChange={(e) => setFiltre(e.target.value)} />
        {erreur && <p className="bib-erreur">{erreur}</p>}
        {travaux.sansDocument > 0 && (
          <button type="button" className="eg-entree" onClick={() => choisir(SANS_DOCUMENT)}>
            <span className="eg-entree-titre">{traduire("Erreurs hors poly")}</span>
            <span className="eg-pilule-rouge">{travaux.sansDocument}</span>
          </button>
        )}
        {sections.map((s, i) => {
          const r = s.id === null ? null : (rangements.find((x) => x.id === s.id) ?? null);
          const ouvertes = s.docs.reduce((n, d) => n + (travaux.parDocument.get(d.id)?.erreursOuvertes ?? 0), 0);
          const vide = docs.length === 0 && s.id === null;
          return (
            <section key={s.id ?? "sans"} className="eg-section" onDragOver={(e) => e.preventDefault()} onDrop={(e) => deposer(e, s.id)}>
              <div className="eg-section-tete">
                <button type="button" className="eg-section-nom" aria-expanded={ouverte(s.id)} onClick={() => basculer(s.id)}>
                  {s.nom} <span className="eg-compte">{s.docs.length}</span>
                  {ouvertes > 0 && <span className="eg-pilule-rouge">{ouvertes}</span>}
                </button>
                {r && (
                  <span className="eg-outils">
                    <button type="button" className="icon-btn" title={traduire("Monter")} aria-label={traduire("Monter")} disabled={i === 0} onClick={() => deplacer(i, -1)}>
                      <ArrowUp size={13} aria-hidden />
                    </button>
                    <button type="button" className="icon-btn" title={traduire("Descendre")} aria-label={traduire("Descendre")} disabled={i === rangements.length - 1} onClick={() => deplacer(i, 1)}>
                      <ArrowDown size={13} aria-hidden />
                    </button>
                    <button type="button" className="icon-btn" title={traduire("Date de la séance")} aria-label={traduire("Date de la séance")} onClick={() => void dater(r)}>
                      <CalendarDays size={13} aria-hidden />
                    </button>
                    <button type="button" className="icon-btn" title={traduire("Renommer le rangement")} aria-label={traduire("Renommer le rangement")} onClick={() => void renommer(r)}>
                      <Pencil size={13} aria-hidden />
                    </button>
                    <button
                      type="button"
                      className="icon-btn"
                      title={traduire("Supprimer le rangement (les documents sont conservés)")}
                      aria-label={traduire("Supprimer le rangement (les documents sont conservés)")}
                      onClick={() => void retirer(r)}
                    >
                      <Trash2 size={13} aria-hidden />
                    </button>
                  </span>
                )}
              </div>
              {ouverte(s.id) && (
                <ul className="eg-entrees">
                  {s.docs.length === 0 && (
                    <li className="muted">
                      {vide
                        ? traduire("Aucun document. « Importer » ajoute un PDF, un DOCX ou une image — ou glisse des fichiers ici.")
                        : traduire("Vide — glisse un document ici, ou des fichiers depuis le Finder.")}
                    </li>
                  )}
                  {s.docs.map((d) => (
                    <li key={d.id}>
                      <EntreeDocument doc={d} travaux={travaux} cartes={cartes} choisir={choisir} />
                    </li>
                  ))}
                </ul>
              )}
            </section>
          );
        })}
      </aside>
    </>
  );
}

function EntreeDocument({
  doc,
  travaux,
  cartes,
  choisir,
}: {
  readonly doc: DocumentResume;
  readonly travaux: TravauxGroupe;
  readonly cartes: boolean;
  readonly choisir: (id: string) => void;
}) {
  const t = travaux.parDocument.get(doc.id) ?? { erreursOuvertes: 0, erreurs: 0, notes: 0, pieces: 0, cartes: 0 };
  const passes = lirePassages(doc.id);
  const travail = t.notes + t.pieces + (cartes ? t.cartes : 0);
  const details = [
    traduire("{n} erreur(s)", { n: t.erreurs }),
    traduire("{n} note(s)", { n: t.notes }),
    traduire("{n} pièce(s)", { n: t.pieces }),
    ...(cartes ? [traduire("{n} carte(s)", { n: t.cartes })] : []),
  ].join(", ");
  const quelqueChose = t.erreurs + t.notes + t.pieces + (cartes ? t.cartes : 0) > 0;
  return (
    <button
      type="button"
      className="eg-entree"
      draggable
      title={quelqueChose ? details : doc.title}
      onDragStart={(e) => e.dataTransfer.setData("application/x-velunara-doc", doc.id)}
      onClick={() => choisir(doc.id)}
    >
      {doc.kind === "image" ? <IconeImage size={14} aria-hidden /> : <FileText size={14} aria-hidden />}
      <span className="eg-entree-titre">{doc.title}</span>
      <RondsMoyens valeur={passes.length} titre={textePassages(passes)} />
      {t.erreursOuvertes > 0 && <span className="eg-pilule-rouge">{t.erreursOuvertes}</span>}
      {travail > 0 && <span className="eg-pilule">{travail}</span>}
    </button>
  );
}
