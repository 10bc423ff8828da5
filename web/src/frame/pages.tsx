// The pages of the routes, each built by its own feature. Until a feature
// lands, its route shows a page that only names itself; each feature replaces
// its line in the route table (routes.tsx) with its own page module and
// removes its entry here.
import { lazy } from "react";
import { documentUrl } from "../cours";
import { localDB } from "../db";
import { traduire } from "../lib/i18n";

// The viewer brings the PDF renderer: loaded only when a document is shown.
const VisionneuseAnnotee = lazy(async () => ({ default: (await import("../cours/calque")).VisionneuseAnnotee }));

function PageAVenir({ titre }: { readonly titre: string }) {
  return (
    <section className="page-a-venir">
      <h1>{traduire(titre)}</h1>
    </section>
  );
}

export const Dashboard = () => <PageAVenir titre="Tableau de bord" />;

/** The detached workshop of one document (a workshop window): until the workshop is there, its pages and annotations. */
export function FenetreAtelier({ doc }: { readonly doc: string; readonly page?: number }) {
  const ligne = localDB.getSync("documents", doc);
  const document = ligne && ligne.deleted_at == null ? { id: doc, kind: String(ligne.kind ?? "pdf") } : null;
  return (
    <section className="fenetre-atelier" data-doc={doc}>
      {document ? <VisionneuseAnnotee doc={document} adresseDe={documentUrl} /> : <p className="pile-chargement">{traduire("Ce document n'existe plus.")}</p>}
    </section>
  );
}
