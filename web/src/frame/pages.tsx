// The detached workshop of a workshop window. The routes' pages are each
// built by their own feature and named in the route table (routes.tsx).
import { lazy } from "react";
import { documentUrl, openDocument } from "../cours";
import { fermerFenetre } from "../lib/fenetres";
import { localDB } from "../db";
import { traduire } from "../lib/i18n";

// The workshop brings the PDF renderer: loaded only when a document is shown.
const Atelier = lazy(async () => ({ default: (await import("../cours/atelier")).Atelier }));

/** The detached workshop of one document (a workshop window) until the overlay's own window replaces it. */
export function FenetreAtelier({ doc, page }: { readonly doc: string; readonly page?: number }) {
  const ligne = localDB.getSync("documents", doc);
  const document =
    ligne && ligne.deleted_at == null ? { id: doc, kind: String(ligne.kind ?? "pdf"), title: String(ligne.title ?? "") } : null;
  return (
    <section className="fenetre-atelier" data-doc={doc}>
      {document ? (
        <Atelier
          document={document}
          adresseDe={documentUrl}
          premierePage={page ?? null}
          close={() => void fermerFenetre()}
          ouvrirDehors={(d) => void openDocument(d).catch((e: unknown) => console.error("[atelier] ouverture impossible", e))}
        />
      ) : (
        <p className="pile-chargement">{traduire("Ce document n'existe plus.")}</p>
      )}
    </section>
  );
}
