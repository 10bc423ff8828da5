// The card workshop's document picker: the library's PDFs and images, those
// of each chapter under "subject · chapter" in the subject tree's order, the
// others under "Sans groupe"; every word typed must occur in the title
// followed by its heading.
import { Check } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import useSWR from "swr";
import { api, type Arbre, type DocumentResume } from "../../api";
import { traduire } from "../../lib/i18n";
import { correspond } from "./regles";

export interface ProprietesDocPicker {
  readonly courant: { readonly id: string; readonly title: string } | null;
  readonly choisir: (doc: DocumentResume) => void;
}

/** The picker's sections: chapters in tree order, then the documents without a known chapter. */
export function sectionsDeDocs(documents: readonly DocumentResume[], arbre: Arbre | null | undefined, sansGroupe: string): { titre: string; docs: DocumentResume[] }[] {
  const docs = documents.filter((d) => d.kind === "pdf" || d.kind === "image");
  const sections: { titre: string; docs: DocumentResume[] }[] = [];
  const places = new Set<string>();
  for (const a of arbre?.years ?? [])
    for (const s of a.semesters)
      for (const m of s.subjects)
        for (const c of m.chapters) {
          places.add(c.id);
          const dedans = docs.filter((d) => d.chapterId === c.id);
          if (dedans.length > 0) sections.push({ titre: `${m.name} · ${c.name}`, docs: dedans });
        }
  const autres = docs.filter((d) => d.chapterId === null || !places.has(d.chapterId));
  if (autres.length > 0) sections.push({ titre: sansGroupe, docs: autres });
  return sections;
}

export function DocPicker({ courant, choisir }: ProprietesDocPicker) {
  const [ouvert, setOuvert] = useState(false);
  const [quete, setQuete] = useState("");
  const [surligne, setSurligne] = useState(0);
  const boite = useRef<HTMLDivElement | null>(null);
  const documents = useSWR(ouvert ? "studio:documents" : null, () => api.listDocuments());
  const arbre = useSWR(ouvert ? "tree" : null, () => api.tree());
  const toutes = useMemo(() => sectionsDeDocs(documents.data?.documents ?? [], arbre.data, traduire("Sans groupe")), [documents.data, arbre.data]);
  const sections = toutes.map((s) => ({ ...s, docs: s.docs.filter((d) => correspond(quete, `${d.title} ${s.titre}`)) })).filter((s) => s.docs.length > 0);
  const liste = sections.flatMap((s) => s.docs);
  const rang = Math.min(surligne, Math.max(0, liste.length - 1));

  const prendre = (d: DocumentResume): void => {
    setOuvert(false);
    setQuete("");
    choisir(d);
  };

  useEffect(() => {
    if (!ouvert) return undefined;
    const dehors = (e: PointerEvent): void => {
      if (boite.current && e.target instanceof Node && !boite.current.contains(e.target)) setOuvert(false);
    };
    document.addEventListener("pointerdown", dehors);
    return () => document.removeEventListener("pointerdown", dehors);
  }, [ouvert]);

  return (
    <div className="dp" ref={boite}>
      <button type="button" className="btn ghost dp-bouton" title={courant ? courant.title : traduire("Choisir un PDF")} onClick={() => setOuvert((o) => !o)}>
        {courant ? courant.title : traduire("Choisir un PDF…")}
      </button>
      {ouvert ? (
        <div className="dp-panneau">
          <input
            autoFocus
            type="search"
            value={quete}
            placeholder={traduire("Rechercher un poly, une matière…")}
            aria-label={traduire("Rechercher un poly, une matière…")}
            onChange={(e) => {
              setQuete(e.target.value);
              setSurligne(0);
            }}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                e.stopPropagation();
                e.nativeEvent.stopImmediatePropagation();
                setOuvert(false);
              } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
                e.preventDefault();
                setSurligne(Math.max(0, Math.min(liste.length - 1, rang + (e.key === "ArrowDown" ? 1 : -1))));
              } else if (e.key === "Enter" && liste[rang]) {
                e.preventDefault();
                prendre(liste[rang]);
              }
            }}
          />
          <div className="dp-liste">
            {toutes.length === 0 && documents.data ? (
              <p className="muted">{traduire("Aucun PDF importé pour l'instant.")}</p>
            ) : liste.length === 0 && documents.data ? (
              <p className="muted">{traduire("Aucun document ne correspond.")}</p>
            ) : (
              sections.map((s) => (
                <section key={s.titre}>
                  <h3>{s.titre}</h3>
                  <ul>
                    {s.docs.map((d) => (
                      <li key={d.id}>
                        <button type="button" className={liste[rang]?.id === d.id ? "dp-doc on" : "dp-doc"} data-doc={d.id} onClick={() => prendre(d)}>
                          {d.id === courant?.id ? <Check size={14} aria-label={traduire("Choisi")} /> : <span className="dp-vide" />}
                          {d.title}
                        </button>
                      </li>
                    ))}
                  </ul>
                </section>
              ))
            )}
          </div>
        </div>
      ) : null}
    </div>
  );
}
