// The pages of the routes, each built by its own feature. Until a feature
// lands, its route shows a page that only names itself; each feature replaces
// its line in the route table (routes.tsx) with its own page module and
// removes its entry here.
import { traduire } from "../lib/i18n";

function PageAVenir({ titre }: { readonly titre: string }) {
  return (
    <section className="page-a-venir">
      <h1>{traduire(titre)}</h1>
    </section>
  );
}

export const AutoTestSeance = () => <PageAVenir titre="Séance d'autotest" />;
export const QcmCopie = () => <PageAVenir titre="Copie corrigée" />;
export const Dashboard = () => <PageAVenir titre="Tableau de bord" />;
export const LibraryYears = () => <PageAVenir titre="Années" />;
export const LibrarySemesters = () => <PageAVenir titre="Semestres" />;
export const LibrarySubjects = () => <PageAVenir titre="Matières" />;
export const LibrarySubjectGroupes = () => <PageAVenir titre="Chapitres" />;
export const LibraryGroupe = () => <PageAVenir titre="Chapitre" />;
export const Partiels = () => <PageAVenir titre="Réviser partiels" />;
export const AutoTest = () => <PageAVenir titre="S'auto-tester" />;

/** The detached workshop of one document (a workshop window). */
export function FenetreAtelier({ doc }: { readonly doc: string; readonly page?: number }) {
  return (
    <section className="page-a-venir" data-doc={doc}>
      <h1>{traduire("Atelier")}</h1>
    </section>
  );
}
