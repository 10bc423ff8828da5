// The view of a workshop window: the overlay for one document, alone in a
// secondary window. The window is named after the document; it closes once
// the workshop's pending work and the window's database writes are done.
import { useEffect, useState } from "react";
import { flushLocalWrites } from "../../db";
import { fermerFenetre } from "../../lib/fenetres";
import { traduire } from "../../lib/i18n";
import { documentDeLaBase, SurcoucheAtelier } from "./SurcoucheAtelier";

export interface ProprietesFenetreAtelier {
  readonly doc: string;
  readonly page?: number;
}

/** Closes this window after its pending writes (a failure of those is ignored). */
async function fermerApresEcritures(): Promise<void> {
  await flushLocalWrites().catch((e: unknown) => console.warn("[atelier] écritures en attente non vidées", e));
  await fermerFenetre();
}

export function FenetreAtelier({ doc, page }: ProprietesFenetreAtelier) {
  const [document] = useState(() => documentDeLaBase(doc));
  const atelier = document !== null && (document.kind === "pdf" || document.kind === "image");
  useEffect(() => {
    if (atelier) window.document.title = document.title || traduire("Document");
  }, [atelier, document]);

  if (!atelier) {
    return (
      <section className="fenetre-atelier fenetre-atelier-vide" data-doc={doc}>
        <div className="at-rien" role="alert">
          <h1>{traduire("Rien à montrer ici")}</h1>
          <p>{traduire(document === null ? "Ce cours n'est plus dans la bibliothèque." : "L'atelier ne sait travailler que sur un PDF ou une image.")}</p>
          <button type="button" onClick={() => void fermerFenetre()}>
            {traduire("Fermer la fenêtre")}
          </button>
        </div>
      </section>
    );
  }
  return (
    <section className="fenetre-atelier" data-doc={doc}>
      <SurcoucheAtelier doc={doc} {...(page !== undefined ? { page } : {})} fermer={() => void fermerApresEcritures()} />
    </section>
  );
}
