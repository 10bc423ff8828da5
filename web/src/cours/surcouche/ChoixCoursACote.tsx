// The course picker of the workshop overlay: every PDF and image of the
// library but the one excluded, filtered by a query over the title and
// "subject chapter", in sections by subject in course-tree order.
import { useEffect, useMemo, useRef, useState } from "react";
import useSWR from "swr";
import { api, type DocumentResume } from "../../api";
import { traduire } from "../../lib/i18n";
import { chapitresDansLOrdre, premierChoix, sectionsDuChoix } from "./regles";

export interface ProprietesChoixCoursACote {
  readonly exclu: string | null;
  readonly choisir: (doc: DocumentResume) => void;
  readonly fermer: () => void;
}

export function ChoixCoursACote({ exclu, choisir, fermer }: ProprietesChoixCoursACote) {
  const documents = useSWR("local:documents:tous", () => api.listDocuments());
  const arbre = useSWR("local:tree", () => api.tree());
  const [quete, setQuete] = useState("");
  const [replies, setReplies] = useState<ReadonlySet<string>>(new Set());
  const champ = useRef<HTMLInputElement | null>(null);

  const chapitres = useMemo(() => (arbre.data ? chapitresDansLOrdre(arbre.data) : []), [arbre.data]);
  const sections = useMemo(
    () =>
      sectionsDuChoix(documents.data?.documents ?? [], chapitres, quete, exclu, {
        nonClasses: traduire("Non classés"),
        sansMatiere: traduire("Sans matière"),
      }),
    [documents.data, chapitres, quete, exclu],
  );
  const lecture = !documents.data || !arbre.data;

  // Escape is taken before anything else (the workshop's own cascade included).
  const rappelFermer = useRef(fermer);
  rappelFermer.current = fermer;
  useEffect(() => {
    const touche = (e: KeyboardEvent): void => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      rappelFermer.current();
    };
    window.addEventListener("keydown", touche, true);
    return () => window.removeEventListener("keydown", touche, true);
  }, []);
  useEffect(() => champ.current?.focus(), []);

  const basculer = (cle: string): void =>
    setReplies((r) => {
      const n = new Set(r);
      if (!n.delete(cle)) n.add(cle);
      return n;
    });

  return (
    <div className="at-choix-fond" onPointerDown={(e) => e.target === e.currentTarget && fermer()}>
      <div className="at-choix" role="dialog" aria-modal="true" aria-label={traduire("Choisir un cours à comparer")}>
        <header>
          <h2>{traduire("Choisir un cours à comparer")}</h2>
          <button type="button" className="at-choix-fermer" onClick={fermer}>
            {traduire("Fermer (Échap)")}
          </button>
        </header>
        <input
          ref={champ}
          type="search"
          className="at-choix-champ"
          placeholder={traduire("Quel cours mettre à côté ?")}
          aria-label={traduire("Quel cours mettre à côté ?")}
          value={quete}
          onChange={(e) => setQuete(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            const d = premierChoix(sections, replies);
            if (d) choisir(d);
          }}
        />
        <div className="at-choix-liste">
          {sections.length === 0 ? (
            <p className="at-choix-vide">{traduire(lecture ? "Lecture de la bibliothèque…" : "Aucun cours ne correspond.")}</p>
          ) : (
            sections.map((s) => (
              <section key={s.cle} className="at-choix-section" data-replie={replies.has(s.cle) ? "1" : "0"}>
                <button type="button" className="at-choix-matiere" aria-expanded={!replies.has(s.cle)} onClick={() => basculer(s.cle)}>
                  <span>{s.matiere}</span> <span className="at-choix-compte">{s.total}</span>
                </button>
                {replies.has(s.cle)
                  ? null
                  : s.groupes.map((g) => (
                      <div key={g.chapitre ?? "-"} className="at-choix-groupe">
                        <h3>{g.nomChapitre}</h3>
                        <ul>
                          {g.documents.map((d) => (
                            <li key={d.id}>
                              <button type="button" className="at-choix-doc" data-doc={d.id} onClick={() => choisir(d)}>
                                {d.title}
                              </button>
                            </li>
                          ))}
                        </ul>
                      </div>
                    ))}
              </section>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
