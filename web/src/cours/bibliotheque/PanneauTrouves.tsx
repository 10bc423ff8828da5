// The found-files panel every library page draws: a banner while the folder
// holds new or changed files, and the dialog "Fichiers du dossier" that
// reviews them, adopts the checked new files, re-indexes the changed ones and
// reports. Adoption and re-indexing run one file at a time; the dialog cannot
// be closed meanwhile.
//
//   closed ─"Voir"─▶ scanning ─▶ review ─"Importer"─▶ adopting ─▶ report
//                       └──failure──▶ error   └─"Réindexer"─▶ reindexing ─▶ report
import { useEffect, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router";
import { X } from "lucide-react";
import { pluriel, traduire, traduireEnElements } from "../../lib/i18n";
import { tailleAffichee } from "../../lib/tailles";
import type { FichierInconnu, FichierModifie, ScanIndexe } from "../decouverte";
import type { EtatTrouvailles, Trouvaille } from "../trouvailles";
import type { ProprietesPanneauTrouves } from "./branchements";
import "./trouvailles.css";

export interface ServicesTrouvailles {
  etatTrouvailles(): EtatTrouvailles;
  abonnerTrouvailles(f: () => void): () => void;
  demarrerTrouvailles(): void;
  chercherTrouvailles(): Promise<Trouvaille>;
  endormirTrouvailles(): void;
  retirerTrouvailles(chemins: Iterable<string>): void;
  viderModifies(): void;
  scanner(): Promise<ScanIndexe>;
  suivreLesDeplacements(scan: ScanIndexe): Promise<number>;
  findUnknownCourseFiles(scan: ScanIndexe): Promise<FichierInconnu[]>;
  adopterFichiers(f: readonly FichierInconnu[], progres: (fait: number, total: number, id: string) => void): Promise<string[]>;
  reindexChangedFile(f: FichierModifie): Promise<void>;
  reconcileCourseFiles(): Promise<number>;
  elaguerDossiersVides(dossier: string): Promise<number>;
  /** Where an adopted document now lives. */
  placeDe(id: string): { subjectId: string | null; chapterId: string | null };
  notifierChangement(): void;
}

export interface BilanTrouvailles {
  ajoutes: number;
  suivis: number;
  remis: number;
  /** Where "Voir les documents" leads, or null for "Terminé". */
  lien: string | null;
}

/** The page of the adopted documents: their one group, else their one subject, else none. */
export function lienDuBilan(places: readonly { subjectId: string | null; chapterId: string | null }[]): string | null {
  if (places.length === 0) return null;
  const groupes = new Set(places.map((p) => p.chapterId));
  const [groupe] = groupes;
  if (groupes.size === 1 && groupe) return `/library/groupe/${encodeURIComponent(groupe)}`;
  const matieres = new Set(places.map((p) => p.subjectId));
  const [matiere] = matieres;
  if (matieres.size === 1 && matiere) return `/library/matiere/${encodeURIComponent(matiere)}`;
  return null;
}

type Etape =
  | { quoi: "ferme" }
  | { quoi: "scan" }
  | { quoi: "revue" }
  | { quoi: "travail"; texte: string; fait: number; total: number }
  | { quoi: "bilan"; bilan: BilanTrouvailles }
  | { quoi: "erreur"; texte: string };

const sansCours = (rel: string): string => (rel.startsWith("Cours/") ? rel.slice("Cours/".length) : rel);
const taille = (n: number | null | undefined): string => tailleAffichee(n) ?? "";
const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));
const Code = () => <code>Cours/</code>;

export function creerPanneauTrouves(services: ServicesTrouvailles) {
  return function PanneauTrouves({ surFin }: ProprietesPanneauTrouves) {
    const etat = useSyncExternalStore(services.abonnerTrouvailles, services.etatTrouvailles);
    const [etape, setEtape] = useState<Etape>({ quoi: "ferme" });
    const [decoches, setDecoches] = useState<ReadonlySet<string>>(new Set());
    const navigate = useNavigate();
    useEffect(() => services.demarrerTrouvailles(), []);

    const occupe = etape.quoi === "scan" || etape.quoi === "travail";
    const fermer = (): void => {
      if (!occupe) setEtape({ quoi: "ferme" });
    };
    useEffect(() => {
      if (etape.quoi === "ferme") return;
      const surTouche = (e: KeyboardEvent): void => {
        if (e.key === "Escape" && !occupe) {
          e.stopPropagation();
          setEtape({ quoi: "ferme" });
        }
      };
      window.addEventListener("keydown", surTouche, true);
      return () => window.removeEventListener("keydown", surTouche, true);
    }, [etape.quoi, occupe]);

    const voir = async (): Promise<void> => {
      setEtape({ quoi: "scan" });
      setDecoches(new Set());
      try {
        await services.chercherTrouvailles();
        setEtape({ quoi: "revue" });
      } catch (e) {
        setEtape({ quoi: "erreur", texte: message(e) });
      }
    };

    const t = etat.trouvaille;
    const coches = t.nouveaux.filter((f) => !decoches.has(f.rel));

    const importer = async (): Promise<void> => {
      const choisis = new Set(coches.map((f) => f.rel));
      let suivis = 0;
      const places: { subjectId: string | null; chapterId: string | null }[] = [];
      try {
        setEtape({ quoi: "travail", texte: traduire("Enregistrement ({fait} / {total})…", { fait: 0, total: choisis.size }), fait: 0, total: choisis.size });
        const scan = await services.scanner();
        suivis = await services.suivreLesDeplacements(scan);
        const aAdopter = suivis > 0 ? (await services.findUnknownCourseFiles(scan)).filter((f) => f.doublon === null && choisis.has(f.rel)) : coches;
        setEtape({ quoi: "travail", texte: traduire("Enregistrement ({fait} / {total})…", { fait: 0, total: aAdopter.length }), fait: 0, total: aAdopter.length });
        await services.adopterFichiers(aAdopter, (fait, total, id) => {
          places.push(services.placeDe(id));
          setEtape({ quoi: "travail", texte: traduire("Enregistrement ({fait} / {total})…", { fait, total }), fait, total });
        });
        services.notifierChangement();
        await services.reconcileCourseFiles();
        await services.elaguerDossiersVides("Cours").catch(() => 0);
        services.retirerTrouvailles(choisis);
        setEtape({ quoi: "bilan", bilan: { ajoutes: places.length, suivis, remis: 0, lien: lienDuBilan(places) } });
        surFin();
        void services.chercherTrouvailles().catch(() => undefined);
      } catch (e) {
        if (places.length > 0) services.notifierChangement();
        setEtape({ quoi: "erreur", texte: message(e) });
      }
    };

    const reindexer = async (): Promise<void> => {
      const liste = t.modifies;
      try {
        let fait = 0;
        for (const m of liste) {
          setEtape({ quoi: "travail", texte: traduire("Réindexation ({fait} / {total})…", { fait, total: liste.length }), fait, total: liste.length });
          await services.reindexChangedFile(m);
          fait += 1;
        }
        services.notifierChangement();
        services.viderModifies();
        setEtape({ quoi: "bilan", bilan: { ajoutes: 0, suivis: 0, remis: liste.length, lien: null } });
        surFin();
      } catch (e) {
        setEtape({ quoi: "erreur", texte: message(e) });
      }
    };

    const banniere = etape.quoi === "ferme" && !etat.sommeil && (t.nouveaux.length > 0 || t.modifies.length > 0);
    return (
      <>
        {banniere && (
          <div className="bib-trouvailles" role="status">
            <span>
              {t.nouveaux.length > 0 &&
                traduireEnElements(
                  t.nouveaux.length < 2
                    ? "{n} fichier dans le dossier {dossier} n'est pas encore dans l'app"
                    : "{n} fichiers dans le dossier {dossier} ne sont pas encore dans l'app",
                  { n: <strong key="n">{t.nouveaux.length}</strong>, dossier: <Code key="d" /> },
                )}
              {t.nouveaux.length > 0 && t.modifies.length > 0 && " · "}
              {t.modifies.length > 0 &&
                pluriel(t.modifies.length, "{n} document a été réédité à l'extérieur", "{n} documents ont été réédités à l'extérieur")}
            </span>
            <button type="button" className="btn" onClick={() => void voir()}>
              {traduire("Voir")}
            </button>
            <button type="button" className="btn ghost" onClick={services.endormirTrouvailles}>
              {traduire("Plus tard")}
            </button>
          </div>
        )}
        {etape.quoi !== "ferme" && etape.quoi !== "scan" && (
          <div className="modal-back" onClick={fermer}>
            <div className="modal bib-dossier" role="dialog" aria-modal="true" aria-label={traduire("Fichiers du dossier")} onClick={(e) => e.stopPropagation()}>
              <header className="bib-dossier-tete">
                <h2>{traduire("Fichiers du dossier")}</h2>
                {!occupe && (
                  <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={fermer}>
                    <X size={16} aria-hidden />
                  </button>
                )}
              </header>
              <div className="bib-dossier-corps">
                {etape.quoi === "revue" && (
                  <Revue t={t} decoches={decoches} setDecoches={setDecoches} reindexer={() => void reindexer()} />
                )}
                {etape.quoi === "travail" && (
                  <div className="bib-progression">
                    <p>{etape.texte}</p>
                    <progress max={Math.max(1, etape.total)} value={etape.fait} />
                  </div>
                )}
                {etape.quoi === "bilan" && <Bilan bilan={etape.bilan} />}
                {etape.quoi === "erreur" && <p className="bib-erreur">{etape.texte}</p>}
              </div>
              <footer className="bib-dossier-pied">
                {etape.quoi === "revue" && t.nouveaux.length > 0 && (
                  <>
                    <button type="button" className="btn ghost" onClick={fermer}>
                      {traduire("Annuler")}
                    </button>
                    <button type="button" className="btn primary" disabled={coches.length === 0} onClick={() => void importer()}>
                      {traduire("Importer ({n})", { n: coches.length })}
                    </button>
                  </>
                )}
                {((etape.quoi === "revue" && t.nouveaux.length === 0) || etape.quoi === "erreur") && (
                  <button type="button" className="btn" onClick={fermer}>
                    {traduire("Fermer")}
                  </button>
                )}
                {etape.quoi === "bilan" &&
                  (etape.bilan.lien ? (
                    <button
                      type="button"
                      className="btn primary"
                      onClick={() => {
                        const lien = etape.bilan.lien!;
                        setEtape({ quoi: "ferme" });
                        navigate(lien);
                      }}
                    >
                      {traduire("Voir les documents")}
                    </button>
                  ) : (
                    <button type="button" className="btn primary" onClick={fermer}>
                      {traduire("Terminé")}
                    </button>
                  ))}
              </footer>
            </div>
          </div>
        )}
      </>
    );
  };
}

function Revue({
  t,
  decoches,
  setDecoches,
  reindexer,
}: {
  readonly t: Trouvaille;
  readonly decoches: ReadonlySet<string>;
  readonly setDecoches: (s: ReadonlySet<string>) => void;
  readonly reindexer: () => void;
}) {
  if (t.nouveaux.length === 0 && t.doublons.length === 0 && t.modifies.length === 0) {
    return <p>{traduireEnElements("Rien de nouveau ni de modifié dans {dossier}. Tout ce qui est sur le disque est dans l'app, et à jour.", { dossier: <Code key="d" /> })}</p>;
  }
  const basculer = (rel: string): void => {
    const s = new Set(decoches);
    if (s.has(rel)) s.delete(rel);
    else s.add(rel);
    setDecoches(s);
  };
  const nD = t.doublons.length;
  return (
    <>
      {t.nouveaux.length > 0 && (
        <section>
          <p>
            {pluriel(
              t.nouveaux.length,
              "{n} fichier trouvé dans le dossier. Il sera rangé dans tes cours, et les matières ou groupes qui manquent seront créés (marqués « nouveau »).",
              "{n} fichiers trouvés dans le dossier. Ils seront rangés dans tes cours, et les matières ou groupes qui manquent seront créés (marqués « nouveau »).",
            )}
          </p>
          <ul className="bib-dossier-liste">
            {t.nouveaux.map((f) => (
              <li key={f.rel}>
                <label>
                  <input type="checkbox" checked={!decoches.has(f.rel)} onChange={() => basculer(f.rel)} />
                  <span className="bib-dossier-nom">{f.name}</span>
                  <span className="muted">
                    {f.destLabel}
                    {Object.keys(f.create).length > 0 && <span className="bib-nouveau"> {traduire("nouveau")}</span>}
                  </span>
                  <span className="muted">{taille(f.size)}</span>
                </label>
              </li>
            ))}
          </ul>
        </section>
      )}
      {nD > 0 && (
        <section>
          <p>
            {traduireEnElements(
              nD < 2
                ? "{n} fichier déjà dans l'app, {ignore} : même nom et même taille, au bit près, qu'un document existant. Les importer ferait un second exemplaire."
                : "{n} fichiers déjà dans l'app, {ignore} : même nom et même taille, au bit près, qu'un document existant. Les importer ferait un second exemplaire.",
              { n: String(nD), ignore: <strong key="i">{traduire(nD < 2 ? "ignoré" : "ignorés")}</strong> },
            )}
          </p>
          {t.doublons.some((f) => f.doublon?.genre === "égaré") && (
            <p>
              {traduireEnElements(
                "Ceux marqués {egare} sont le fichier même d'un document de l'app, déplacé ou renommé dans le dossier. Ils seront {remis} : c'est elle qui fait foi.",
                { egare: <strong key="e">{traduire("égaré")}</strong>, remis: <strong key="r">{traduire("remis à la place que l'app indique")}</strong> },
              )}
            </p>
          )}
          <ul className="bib-dossier-liste">
            {t.doublons.map((f) => (
              <li key={f.rel}>
                <span className="bib-dossier-nom">{f.name}</span>
                <span className="muted">
                  {traduire(f.doublon?.genre === "copie" ? "copie de : {chemin}" : f.doublon?.genre === "égaré" ? "égaré : {chemin}" : "déjà : {chemin}", {
                    chemin: sansCours(f.doublon?.rel ?? ""),
                  })}
                </span>
                <span className="muted">{taille(f.size)}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {t.modifies.length > 0 && (
        <section>
          <p>
            {pluriel(
              t.modifies.length,
              "{n} document modifié depuis leur import. Leur texte indexé — celui que la recherche interroge — est resté sur l'ancienne version.",
              "{n} documents modifiés depuis leur import. Leur texte indexé — celui que la recherche interroge — est resté sur l'ancienne version.",
            )}
          </p>
          <ul className="bib-dossier-liste">
            {t.modifies.map((m) => (
              <li key={m.docId}>
                <span className="bib-dossier-nom">{m.title}</span>
                <span className="muted">{sansCours(m.rel)}</span>
                <span className="muted">{m.knownSize !== null && m.knownSize !== m.size ? `${taille(m.knownSize)} → ${taille(m.size)}` : taille(m.size)}</span>
              </li>
            ))}
          </ul>
          <button type="button" className="btn" onClick={reindexer}>
            {traduire("Réindexer ({n})", { n: t.modifies.length })}
          </button>
        </section>
      )}
    </>
  );
}

function Bilan({ bilan }: { readonly bilan: BilanTrouvailles }) {
  const rien = bilan.ajoutes + bilan.suivis + bilan.remis === 0;
  return (
    <div className="bib-bilan">
      {rien && <p>{traduire("Le dossier est d'accord avec l'app.")}</p>}
      {bilan.ajoutes > 0 && <p>{pluriel(bilan.ajoutes, "{n} document ajouté", "{n} documents ajoutés")}</p>}
      {bilan.suivis > 0 && (
        <p>
          {pluriel(
            bilan.suivis,
            "{n} fichier retrouvé après un déplacement dans le dossier, et remis en place",
            "{n} fichiers retrouvés après un déplacement dans le dossier, et remis en place",
          )}
        </p>
      )}
      {bilan.remis > 0 && (
        <p>
          {pluriel(bilan.remis, "{n} document remis à jour", "{n} documents remis à jour")}{" "}
          <span className="muted">{traduire("Leur taille et leur nombre de pages ont été relus sur cet ordinateur.")}</span>
        </p>
      )}
    </div>
  );
}
