// The "Importer" button of the years and subjects pages: one or more files
// ("polys") into a chosen group, or one course folder compressed as a zip
// archive into a chosen semester. The archive is planned from its directory
// alone and filed one file at a time with progress (imports.ts); the polys
// go one after the other through the facade's upload.
import { useEffect, useRef, useState, type ChangeEvent, type ReactNode } from "react";
import { useSWRConfig } from "swr";
import { api, type Arbre } from "../../api";
import { traduire } from "../../lib/i18n";
import { ecrireStockage, lireStockage } from "../../lib/stockage";
import { amorcerClavier } from "../clavier";
import { importerArchive, planDArchive, resumeDArchive, type PlanDArchive } from "../imports";
import { useArbre } from "./Cadre";
import type { ProprietesBoutonImport } from "./branchements";
import { lastSemesterId } from "./preferences";
import "./trouvailles.css";

export const CLE_DESTINATION_IMPORT = "corvith.import.destination";

export interface DestinationImport {
  readonly id: string;
  readonly label: string;
  readonly section: string;
}

/** One entry per group of the tree, in tree order, grouped by year and semester. */
export function destinationsDImport(arbre: Arbre | undefined): DestinationImport[] {
  return (arbre?.years ?? []).flatMap((a) =>
    a.semesters.flatMap((s) =>
      s.subjects.flatMap((m) => m.chapters.map((c) => ({ id: c.id, label: `${m.name} · ${c.name}`, section: `${a.label} · ${s.label}` }))),
    ),
  );
}

/** One entry per semester. */
export function semestresDImport(arbre: Arbre | undefined): { id: string; label: string }[] {
  return (arbre?.years ?? []).flatMap((a) => a.semesters.map((s) => ({ id: s.id, label: `${a.label} · ${s.label}` })));
}

/** A choice of files: one ".zip" alone is an archive; anything else is polys. */
export function estArchive(fichiers: readonly { name: string }[]): boolean {
  return fichiers.length === 1 && (fichiers[0] as { name: string }).name.toLowerCase().endsWith(".zip");
}

function sansExtension(nom: string): string {
  const i = nom.lastIndexOf(".");
  return i <= 0 ? nom : nom.slice(0, i);
}

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

type Dialogue =
  | { quoi: "polys"; fichiers: File[] }
  | { quoi: "archive"; nom: string; plan: PlanDArchive }
  | { quoi: "info"; texte: string };

export function BoutonImport({ desactive }: ProprietesBoutonImport) {
  const arbre = useArbre();
  const { mutate } = useSWRConfig();
  const entree = useRef<HTMLInputElement>(null);
  const [dialogue, setDialogue] = useState<Dialogue | null>(null);
  const [lecture, setLecture] = useState(false);
  const sansSemestre = semestresDImport(arbre).length === 0;
  const inactif = desactive || sansSemestre || lecture;

  const choisir = async (e: ChangeEvent<HTMLInputElement>): Promise<void> => {
    const fichiers = [...(e.target.files ?? [])];
    e.target.value = "";
    if (fichiers.length === 0) return;
    if (!estArchive(fichiers)) {
      if (fichiers.length === 1) amorcerClavier();
      setDialogue({ quoi: "polys", fichiers });
      return;
    }
    const archive = fichiers[0] as File;
    setLecture(true);
    try {
      const plan = await planDArchive(archive, archive.name);
      if (plan.rangements.length === 0) setDialogue({ quoi: "info", texte: traduire("Cette archive ne contient aucun document lisible.") });
      else setDialogue({ quoi: "archive", nom: plan.racine ?? archive.name, plan });
    } catch (erreur) {
      const texte = message(erreur);
      // A refused bomb says why; anything else is a damaged archive.
      const refus = texte === traduire("archive refusée : contenu décompressé trop grand");
      setDialogue({ quoi: "info", texte: refus ? texte : traduire("Cette archive n'a pas pu être ouverte. Elle est peut-être abîmée.") });
    } finally {
      setLecture(false);
    }
  };

  const fin = (): void => {
    setDialogue(null);
    void mutate(() => true);
  };

  return (
    <>
      <input ref={entree} type="file" multiple hidden onChange={(e) => void choisir(e)} data-testid="import-fichiers" />
      <button
        type="button"
        className="btn-add"
        disabled={inactif}
        title={
          sansSemestre
            ? traduire("Crée d'abord une année et un semestre : c'est là que les cours se rangent.")
            : traduire("Importer des polys, ou un dossier de cours entier (.zip)")
        }
        onClick={() => entree.current?.click()}
      >
        {traduire("Importer")}
      </button>
      {dialogue?.quoi === "polys" && <DialoguePolys fichiers={dialogue.fichiers} arbre={arbre} fermer={() => setDialogue(null)} fin={fin} />}
      {dialogue?.quoi === "archive" && (
        <DialogueArchive nom={dialogue.nom} plan={dialogue.plan} arbre={arbre} fermer={() => setDialogue(null)} fin={fin} />
      )}
      {dialogue?.quoi === "info" && (
        <Boite titre={traduire("Importer")} fermer={() => setDialogue(null)} occupe={false}>
          <p>{dialogue.texte}</p>
          <footer className="imp-pied">
            <button type="button" className="btn" onClick={() => setDialogue(null)}>
              {traduire("Fermer")}
            </button>
          </footer>
        </Boite>
      )}
    </>
  );
}

function Boite({ titre, fermer, occupe, children }: { titre: string; fermer: () => void; occupe: boolean; children: ReactNode }) {
  useEffect(() => {
    const surTouche = (e: KeyboardEvent): void => {
      if (e.key === "Escape" && !occupe) {
        e.stopPropagation();
        fermer();
      }
    };
    window.addEventListener("keydown", surTouche, true);
    return () => window.removeEventListener("keydown", surTouche, true);
  }, [fermer, occupe]);
  return (
    <div className="modal-back" onClick={() => !occupe && fermer()}>
      <div className="modal imp-boite" role="dialog" aria-modal="true" aria-label={titre} onClick={(e) => e.stopPropagation()}>
        <h2>{titre}</h2>
        {children}
      </div>
    </div>
  );
}

function ListeGroupee({
  options,
  valeur,
  choisir,
  libelle,
}: {
  options: readonly { id: string; label: string; section?: string }[];
  valeur: string;
  choisir: (id: string) => void;
  libelle: string;
}) {
  const sections = [...new Set(options.map((o) => o.section ?? ""))];
  return (
    <select className="imp-choix" aria-label={libelle} value={valeur} onChange={(e) => choisir(e.target.value)}>
      {sections.map((s) =>
        s === "" ? (
          options.map((o) => (
            <option key={o.id} value={o.id}>
              {o.label}
            </option>
          ))
        ) : (
          <optgroup key={s} label={s}>
            {options
              .filter((o) => o.section === s)
              .map((o) => (
                <option key={o.id} value={o.id}>
                  {o.label}
                </option>
              ))}
          </optgroup>
        ),
      )}
    </select>
  );
}

function DialoguePolys({ fichiers, arbre, fermer, fin }: { fichiers: File[]; arbre: Arbre | undefined; fermer: () => void; fin: () => void }) {
  const destinations = destinationsDImport(arbre);
  const retenue = lireStockage(CLE_DESTINATION_IMPORT);
  const [destination, setDestination] = useState(
    destinations.some((d) => d.id === retenue) ? (retenue as string) : (destinations[0]?.id ?? ""),
  );
  const seul = fichiers.length === 1 ? (fichiers[0] as File) : null;
  const nomSeul = seul ? sansExtension(seul.name) || seul.name : "";
  const [titre, setTitre] = useState(nomSeul);
  const [travail, setTravail] = useState(false);
  const [faits, setFaits] = useState(0);
  const [erreur, setErreur] = useState<string | null>(null);

  const importer = async (): Promise<void> => {
    if (!destination) return;
    setTravail(true);
    setErreur(null);
    setFaits(0);
    ecrireStockage(CLE_DESTINATION_IMPORT, destination);
    try {
      // One file at a time: only one file's bytes are held, and the count moves after each.
      for (const [i, f] of fichiers.entries()) {
        await api.uploadDocument(f, { chapterId: destination, titre: seul ? titre.trim() || null : null });
        setFaits(i + 1);
      }
      fin();
    } catch (e) {
      setErreur(message(e));
      setTravail(false);
    }
  };

  return (
    <Boite titre={seul ? traduire("Où ranger ce poly ?") : traduire("Où ranger ces {n} polys ?", { n: fichiers.length })} fermer={fermer} occupe={travail}>
      {destinations.length === 0 ? (
        <p className="muted">
          {traduire(
            "Aucun groupe où ranger : crée une matière puis un groupe, ou compresse ton dossier de cours et importe l'archive, qui les apportera.",
          )}
        </p>
      ) : (
        <ListeGroupee options={destinations} valeur={destination} choisir={setDestination} libelle={traduire("Où ranger ce poly ?")} />
      )}
      {seul ? (
        <input
          className="imp-titre"
          autoFocus
          value={titre}
          placeholder={seul.name}
          aria-label={traduire("Titre")}
          onChange={(e) => setTitre(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void importer();
          }}
        />
      ) : (
        <p className="muted">{traduire("Chacun garde le nom de son fichier. Un titre se change ensuite en cliquant dessus.")}</p>
      )}
      <p className="imp-note muted">
        {traduire(
          "Sur ordinateur, ce choix décide du dossier réel dans le dossier Velunara. Sur tablette, il range le poly dans tes cours : iOS n'accorde pas de dossier visible à une application.",
        )}
      </p>
      {travail && !seul && (
        <div className="bib-progression">
          <p>{traduire("{faits} sur {total} importés…", { faits, total: fichiers.length })}</p>
          <progress max={fichiers.length} value={faits} />
        </div>
      )}
      {erreur && <p className="bib-erreur">⚠ {erreur}</p>}
      <footer className="imp-pied">
        <button type="button" className="btn ghost" disabled={travail} onClick={fermer}>
          {traduire("Annuler")}
        </button>
        <button type="button" className="btn primary" disabled={!destination || travail} onClick={() => void importer()}>
          {traduire(travail ? "Import…" : "Importer")}
        </button>
      </footer>
    </Boite>
  );
}

function DialogueArchive({
  nom,
  plan,
  arbre,
  fermer,
  fin,
}: {
  nom: string;
  plan: PlanDArchive;
  arbre: Arbre | undefined;
  fermer: () => void;
  fin: () => void;
}) {
  const semestres = semestresDImport(arbre);
  const dernier = lastSemesterId();
  const [semestre, setSemestre] = useState(semestres.some((s) => s.id === dernier) ? (dernier as string) : (semestres[0]?.id ?? ""));
  const [progres, setProgres] = useState<{ fait: number; total: number } | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const travail = progres !== null;

  const importer = async (): Promise<void> => {
    if (!semestre) return;
    setErreur(null);
    setProgres({ fait: 0, total: plan.rangements.reduce((s, r) => s + r.fichiers.length, 0) });
    try {
      await importerArchive(plan, semestre, (fait, total) => setProgres({ fait, total }), {
        arbre: () => api.tree(),
        createSubject: (id, n) => api.createSubject(id, n),
        createChapter: (id, n) => api.createChapter(id, n),
        uploadDocument: (file, cible) => api.uploadDocument(file, cible),
      });
      fin();
    } catch (e) {
      setErreur(message(e));
      setProgres(null);
    }
  };

  return (
    <Boite titre={traduire("Importer le dossier « {nom} »", { nom })} fermer={fermer} occupe={travail}>
      <p>{resumeDArchive(plan)}</p>
      <label className="imp-champ">
        {traduire("Dans quel semestre ?")}
        <ListeGroupee options={semestres} valeur={semestre} choisir={setSemestre} libelle={traduire("Dans quel semestre ?")} />
      </label>
      <p className="muted">{traduire("Les matières et les groupes qui existent déjà sont réutilisés : rien n'est créé en double.")}</p>
      {progres && (
        <div className="bib-progression">
          <p>{traduire("{faits} sur {total} importés…", { faits: progres.fait, total: progres.total })}</p>
          <progress max={Math.max(1, progres.total)} value={progres.fait} />
        </div>
      )}
      {erreur && <p className="bib-erreur">⚠ {erreur}</p>}
      <footer className="imp-pied">
        <button type="button" className="btn ghost" disabled={travail} onClick={fermer}>
          {traduire("Annuler")}
        </button>
        <button type="button" className="btn primary" disabled={!semestre || travail} onClick={() => void importer()}>
          {traduire(travail ? "Import…" : "Importer")}
        </button>
      </footer>
    </Boite>
  );
}
