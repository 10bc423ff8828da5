// The exam page at /qcm, in its first form: the series as a plain list with
// new, import, and per series edit, compose and export, the editor opened in
// place. The full page (tabs, sections, history) replaces this list and keeps
// the editor, the exchange dialog and the session navigation as they are.
import { useRef, useState } from "react";
import { useNavigate } from "react-router";
import useSWR from "swr";
import { api } from "../../api";
import { serviceSaisie } from "../../lib/dialogues";
import { pluriel, traduire } from "../../lib/i18n";
import { EchangeEpreuve, type GestesEchange } from "./EchangeEpreuve";
import { EditeurSerie, useChangements } from "./EditeurSerie";
import { epreuves } from "./index";
import "./epreuves.css";

export function QcmListe() {
  useChangements();
  const navigate = useNavigate();
  const saisir = serviceSaisie();
  const echange = useRef<GestesEchange>(null);
  const [editee, setEditee] = useState<string | null>(null);
  const { data: arbre } = useSWR("tree", () => api.tree());
  const series = epreuves.listerSeries();
  const comptes = epreuves.comptesParSerie();
  const composer = (serieId: string): void => void navigate("/qcm/session", { state: { serieId } });

  const nouvelle = async (): Promise<void> => {
    const titre = await saisir({
      title: traduire("Nouvelle série de QCM"),
      placeholder: traduire("Annales 2024, Colle du 12 septembre, Cardio — 40 questions…"),
    });
    if (titre) setEditee(await epreuves.creerSerie({ titre }));
  };

  const dialogue = <EchangeEpreuve ref={echange} store={epreuves} />;
  if (editee !== null) {
    return (
      <>
        <EditeurSerie
          serieId={editee}
          arbre={arbre}
          store={epreuves}
          onFermer={() => setEditee(null)}
          onComposer={(id) => {
            setEditee(null);
            composer(id);
          }}
        />
        {dialogue}
      </>
    );
  }

  return (
    <section className="qcm-liste">
      <header className="qcm-liste-tete">
        <h1>{traduire("QCM")}</h1>
        <button type="button" className="btn" title={traduire("Ouvrir une épreuve reçue (.qcm.json)")} onClick={() => echange.current?.importer()}>
          {traduire("Importer")}
        </button>
        <button type="button" className="btn-add" onClick={() => void nouvelle()}>
          {traduire("Série")}
        </button>
      </header>
      {series.length === 0 ? <p className="muted">{traduire("Aucune épreuve pour l'instant.")}</p> : null}
      <ul>
        {series.map((s) => {
          const c = comptes.get(s.id) ?? { total: 0, pretes: 0 };
          return (
            <li key={s.id} className="qcm-liste-ligne" data-serie={s.id}>
              <button type="button" className="qcm-liste-titre" title={traduire("Ouvrir l'éditeur")} onClick={() => setEditee(s.id)}>
                {s.titre}
              </button>
              <span className="muted">
                {pluriel(c.pretes, "{n} question", "{n} questions")}
                {c.total > c.pretes ? ` · ${traduire("{n} à finir", { n: c.total - c.pretes })}` : ""}
              </span>
              <button type="button" className="btn" onClick={() => setEditee(s.id)}>
                {traduire("Éditer")}
              </button>
              <button type="button" className="btn-add" disabled={c.pretes === 0} onClick={() => composer(s.id)}>
                {traduire("Composer")}
              </button>
              <button type="button" className="btn" onClick={() => void echange.current?.exporter(s.id)}>
                {traduire("Partager l'épreuve")}
              </button>
            </li>
          );
        })}
      </ul>
      {dialogue}
    </section>
  );
}
