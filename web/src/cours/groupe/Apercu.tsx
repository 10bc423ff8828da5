// The preview of the selected document in "Le cours": the page stack for a
// PDF or an image, the read-only Word view, or a line saying why nothing is
// drawn. Loaded on demand: it brings the PDF renderer with it.
import { useEffect, useState, type MouseEvent } from "react";
import type { DocumentResume } from "../../api";
import { openUrl } from "../../lib/bridge";
import { traduire } from "../../lib/i18n";
import { documentUrl } from "..";
import { Visionneuse } from "../lecteur";
import { wordEnHtml } from "../word";

export default function Apercu({ doc, surErreur }: { readonly doc: DocumentResume; readonly surErreur: (texte: string | null) => void }) {
  if (doc.kind === "pdf" || doc.kind === "image") {
    return (
      <div className="eg-apercu">
        <Visionneuse doc={{ id: doc.id, kind: doc.kind }} adresseDe={documentUrl} />
      </div>
    );
  }
  if (doc.kind === "docx") return <VueWord doc={doc} surErreur={surErreur} />;
  if (doc.kind === "text") return <p className="eg-vide">{traduire("Ce document est du texte collé : il n'a pas de fichier.")}</p>;
  return <p className="eg-vide">{traduire("Ce format ne s'affiche pas ici — « Ouvrir » le passe à l'application du système.")}</p>;
}

type EtatWord = { quoi: "lecture" } | { quoi: "pret"; html: string } | { quoi: "erreur"; texte: string };

/** Links of the converted document open outside, http(s) only (the sanitiser kept no other). */
function surClic(e: MouseEvent<HTMLDivElement>): void {
  const lien = (e.target as Element).closest?.("a");
  if (!lien) return;
  e.preventDefault();
  const adresse = lien.getAttribute("href") ?? "";
  if (/^https?:\/\//i.test(adresse)) void openUrl(adresse).catch(() => undefined);
}

function VueWord({ doc, surErreur }: { readonly doc: DocumentResume; readonly surErreur: (texte: string | null) => void }) {
  const [etat, setEtat] = useState<EtatWord>({ quoi: "lecture" });
  useEffect(() => {
    let vivant = true;
    setEtat({ quoi: "lecture" });
    surErreur(null);
    documentUrl({ id: doc.id })
      .then((adresse) => wordEnHtml(adresse))
      .then(
        (html) => vivant && setEtat({ quoi: "pret", html }),
        (e: unknown) => vivant && setEtat({ quoi: "erreur", texte: e instanceof Error ? e.message : String(e) }),
      );
    return () => {
      vivant = false;
    };
  }, [doc.id, surErreur]);
  if (etat.quoi === "lecture") return <p className="muted">{traduire("Lecture du document…")}</p>;
  if (etat.quoi === "erreur") {
    return <p className="bib-erreur">{traduire("Ce Word ne s'affiche pas ici ({erreur}). « Ouvrir » le passe à Word.", { erreur: etat.texte })}</p>;
  }
  // The HTML went through the sanitiser in wordEnHtml: links http(s) only, images data only, nothing runs.
  return <div className="eg-word" onClick={surClic} dangerouslySetInnerHTML={{ __html: etat.html }} />;
}
