// The series editor: settings, the list of questions, the editor of one
// question and its live preview. Every write goes through the series store;
// the editor re-reads the series on every change event, and keeps only the
// field being typed as a local draft (saved when leaving it).
import { Check, ChevronDown, ChevronUp, Copy, Plus, Trash2, X } from "lucide-react";
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent as ToucheReact } from "react";
import { EVENEMENT_CHANGEMENT } from "../../db";
import { serviceConfirmation } from "../../lib/dialogues";
import { pluriel, traduire } from "../../lib/i18n";
import { normaliser, type ArbreMatieres } from "../../lib/widgets";
import {
  BAREME_CLASSIQUE,
  BAREME_EDN,
  OPTIONS_MAX,
  estEdn,
  formatDeQuestion,
  libelleFormat,
  nombreJustes,
  optionsLues,
  questionPrete,
  statutValide,
  type Bareme,
  type OptionQcm,
  type Question,
} from "../qcm";
import type { Epreuves } from "./index";
import { htmlDeTexte } from "./texte";

/** Re-renders on every change event of the local database. */
export function useChangements(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const surChangement = (): void => setVersion((v) => v + 1);
    window.addEventListener(EVENEMENT_CHANGEMENT, surChangement);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, surChangement);
  }, []);
  return version;
}

/** Enter leaves a one-line field (which saves it). */
function entreeQuitte(e: ToucheReact<HTMLInputElement>): void {
  if (e.key === "Enter") e.currentTarget.blur();
}

/** Each status that still fits its option's correctness. */
export function statutsAjustes(options: readonly OptionQcm[]): OptionQcm[] {
  return options.map((o) => {
    const statut = statutValide(o.statut, o.correct);
    return statut ? { text: o.text, correct: o.correct, statut } : { text: o.text, correct: o.correct };
  });
}

const lettre = (i: number): string => String.fromCharCode(65 + i);

export interface ProprietesEditeur {
  readonly serieId: string;
  readonly arbre: ArbreMatieres | null | undefined;
  readonly store: Epreuves;
  readonly onFermer: () => void;
  readonly onComposer: (serieId: string) => void;
}

type Filtre = "toutes" | "pretes" | "a-finir";

export function EditeurSerie({ serieId: idInitial, arbre, store, onFermer, onComposer }: ProprietesEditeur) {
  useChangements();
  const [serieId] = useState(idInitial);
  const serie = store.lireSerie(serieId);
  const questions = store.listerQuestions(serieId);
  const [choisie, setChoisie] = useState<string | null>(null);
  const [reglages, setReglages] = useState(false);
  const [apercu, setApercu] = useState(true);
  const [filtre, setFiltre] = useState("");
  const [vue, setVue] = useState<Filtre>("toutes");
  const amorce = useRef(false);

  // First display: the first question, or a new one for an empty series.
  useEffect(() => {
    if (amorce.current) return;
    amorce.current = true;
    const premiere = store.listerQuestions(serieId)[0];
    if (premiere) setChoisie(premiere.id);
    else void store.ajouterQuestion(serieId).then(setChoisie);
  }, [serieId, store]);

  if (!serie) {
    return (
      <section className="qcm-editeur">
        <p>{traduire("épreuve introuvable")}</p>
        <button type="button" className="btn" onClick={onFermer}>
          {traduire("Séries")}
        </button>
      </section>
    );
  }

  const pretes = questions.filter(questionPrete).length;
  const aFinir = questions.length - pretes;
  const edn = estEdn(serie.bareme);
  const courante = questions.find((q) => q.id === choisie) ?? questions[0];
  const cle = normaliser(filtre);
  const montrees = questions
    .map((q, i) => ({ q, numero: i + 1 }))
    .filter(({ q }) => {
      if (questions.length > 6) {
        if (vue === "pretes" && !questionPrete(q)) return false;
        if (vue === "a-finir" && questionPrete(q)) return false;
        if (cle !== "") {
          const texte = normaliser([q.enonce, ...q.options.map((o) => o.text), q.explication].join(" "));
          if (!texte.includes(cle)) return false;
        }
      }
      return true;
    });

  const ecrireBareme = (changement: Partial<Bareme>): void => {
    void store.modifierSerie(serieId, { bareme: { ...(serie.bareme ?? BAREME_CLASSIQUE), ...changement } });
  };

  return (
    <section className="qcm-editeur" data-serie={serieId}>
      <header className="qcm-editeur-tete">
        <button type="button" className="btn" onClick={onFermer}>
          {traduire("Séries")}
        </button>
        <ChampTexte
          className="qcm-editeur-titre"
          valeur={serie.titre}
          placeholder={traduire("Titre de l'épreuve")}
          onSauver={(titre) => void store.modifierSerie(serieId, { titre })}
        />
        <span className="qcm-editeur-compte">
          {pluriel(pretes, "{n} prête", "{n} prêtes")}
          {aFinir > 0 ? ` · ${traduire("{n} à finir", { n: aFinir })}` : ""}
        </span>
        <button type="button" className={reglages ? "btn on" : "btn"} aria-pressed={reglages} onClick={() => setReglages((v) => !v)}>
          {traduire("Réglages")}
        </button>
        <button
          type="button"
          className={apercu ? "btn on" : "btn"}
          aria-pressed={apercu}
          title={traduire("Voir la question telle qu'elle sera posée")}
          onClick={() => setApercu((v) => !v)}
        >
          {traduire("Aperçu")}
        </button>
        <button
          type="button"
          className="icon-btn"
          title={traduire("Dupliquer cette série")}
          aria-label={traduire("Dupliquer cette série")}
          onClick={() => void store.dupliquerSerie(serieId)}
        >
          <Copy size={16} aria-hidden />
        </button>
        <button
          type="button"
          className="btn-add"
          disabled={pretes === 0}
          title={pretes === 0 ? traduire("Aucune question prête : il faut un énoncé, deux propositions et une bonne réponse") : undefined}
          onClick={() => onComposer(serieId)}
        >
          {traduire("Composer")}
        </button>
        <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={onFermer}>
          <X size={16} aria-hidden />
        </button>
      </header>

      {reglages ? (
        <div className="qcm-reglages">
          <label>
            <span>{traduire("Matière")}</span>
            <select
              title={traduire("Rattacher à une matière")}
              value={serie.subjectId ?? ""}
              onChange={(e) => void store.modifierSerie(serieId, { subjectId: e.target.value || null, chapterId: null })}
            >
              <option value="">{traduire("— Matière —")}</option>
              {(arbre?.years ?? []).flatMap((annee) =>
                annee.semesters.map((semestre) => (
                  <optgroup key={`${annee.label}-${semestre.label}`} label={`${annee.label} · ${semestre.label}`}>
                    {semestre.subjects.map((m) => (
                      <option key={m.id} value={m.id}>
                        {m.name}
                      </option>
                    ))}
                  </optgroup>
                )),
              )}
            </select>
          </label>
          <label>
            <span>{traduire("Correction")}</span>
            <select value={serie.feedback} onChange={(e) => void store.modifierSerie(serieId, { feedback: e.target.value })}>
              <option value="end">{traduire("À la fin, comme une épreuve")}</option>
              <option value="immediate">{traduire("Après chaque question")}</option>
            </select>
          </label>
          <label>
            <span>{traduire("Minuteur")}</span>
            <ChampMinuteur
              secondes={serie.timerSec}
              onSauver={(minutes) => void store.modifierSerie(serieId, { timerSec: Math.max(0, minutes) * 60 })}
            />
            <span className="muted">{traduire("min")}</span>
          </label>
          <label>
            <span>{traduire("Notation")}</span>
            <select
              value={edn ? "edn" : "classique"}
              onChange={(e) => void store.modifierSerie(serieId, { bareme: e.target.value === "edn" ? BAREME_EDN : BAREME_CLASSIQUE })}
            >
              <option value="classique">{traduire("Classique, points réglables")}</option>
              <option value="edn">{traduire("EDN, pour la médecine")}</option>
            </select>
          </label>
          {edn ? (
            <div className="qcm-regles-edn">
              <strong>{traduire("Règles des EDN de médecine : 1 point par question, jamais de points négatifs")}</strong>
              <ul>
                <li>
                  <b>QRU</b> {traduire("Tout ou rien.")}
                </li>
                <li>
                  <b>QRM</b> {traduire("1 point sans discordance, 0,5 pour une, 0,2 pour deux, 0 au-delà.")}
                </li>
                <li>
                  <b>QRP</b> {traduire("Bonnes réponses cochées sur réponses attendues.")}
                </li>
                <li>
                  <b>{traduire("Annulation")}</b> {traduire("Une proposition indispensable oubliée ou inacceptable cochée donne 0.")}
                </li>
              </ul>
            </div>
          ) : (
            <div className="qcm-bareme">
              {(
                [
                  ["correct", "Bonne réponse"],
                  ["wrong", "Mauvaise réponse"],
                  ["blank", "Sans réponse"],
                ] as const
              ).map(([champ, libelle]) => (
                <label key={champ}>
                  <span>{traduire(libelle)}</span>
                  <input
                    type="number"
                    step={0.25}
                    value={(serie.bareme ?? BAREME_CLASSIQUE)[champ]}
                    onChange={(e) => {
                      const n = Number(e.target.value);
                      if (e.target.value !== "" && Number.isFinite(n)) ecrireBareme({ [champ]: n });
                    }}
                  />
                </label>
              ))}
              <label>
                <span>{traduire("QRM")}</span>
                <select
                  value={(serie.bareme ?? BAREME_CLASSIQUE).qrm}
                  onChange={(e) => ecrireBareme({ qrm: e.target.value === "allOrNothing" ? "allOrNothing" : "partial" })}
                >
                  <option value="partial">{traduire("Note partielle")}</option>
                  <option value="allOrNothing">{traduire("Tout ou rien")}</option>
                </select>
              </label>
            </div>
          )}
        </div>
      ) : null}

      <div className="qcm-editeur-corps">
        <nav className="qcm-editeur-liste">
          {questions.length > 6 ? (
            <div className="qcm-editeur-filtre">
              <input
                type="search"
                value={filtre}
                placeholder={traduire("Filtrer (énoncé, réponse)")}
                onChange={(e) => setFiltre(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === "Escape") {
                    e.stopPropagation();
                    setFiltre("");
                  }
                }}
              />
              <div className="qcm-choix" role="radiogroup">
                {(
                  [
                    ["toutes", "Toutes"],
                    ["pretes", "Prêtes"],
                    ["a-finir", "À finir"],
                  ] as const
                ).map(([valeur, libelle]) => (
                  <button key={valeur} type="button" role="radio" aria-checked={vue === valeur} className={vue === valeur ? "on" : ""} onClick={() => setVue(valeur)}>
                    {traduire(libelle)}
                  </button>
                ))}
              </div>
            </div>
          ) : null}
          <ListeQuestions entrees={montrees} courante={courante?.id ?? null} onChoisir={setChoisie} />
          {montrees.length === 0 && questions.length > 0 ? <p className="muted">{traduire("Aucune question ne correspond.")}</p> : null}
          <button type="button" className="btn" onClick={() => void store.ajouterQuestion(serieId).then(setChoisie)}>
            <Plus size={14} aria-hidden /> {traduire("Question")}
          </button>
        </nav>
        <div className="qcm-editeur-question">
          {courante ? (
            <QuestionEditeur
              key={courante.id}
              question={courante}
              questions={questions}
              store={store}
              edn={edn}
              apercu={apercu}
              onChoisir={setChoisie}
            />
          ) : (
            <p className="muted">{traduire("Ajoute une première question.")}</p>
          )}
        </div>
      </div>
    </section>
  );
}

// Only the entries in view are drawn (a series may hold thousands of
// questions); each entry has the same height, and unchanged entries are not
// drawn again after a write.
const HAUTEUR_ENTREE = 34;
const MARGE_ENTREES = 15;

function ListeQuestions(p: {
  readonly entrees: readonly { q: Question; numero: number }[];
  readonly courante: string | null;
  readonly onChoisir: (id: string) => void;
}) {
  const boite = useRef<HTMLDivElement>(null);
  const [haut, setHaut] = useState(0);
  const [hauteur, setHauteur] = useState(600);
  useEffect(() => {
    const b = boite.current;
    if (!b) return;
    const mesurer = (): void => setHauteur(b.clientHeight || 600);
    mesurer();
    const obs = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(mesurer);
    obs?.observe(b);
    return () => obs?.disconnect();
  }, []);
  const debut = Math.max(0, Math.floor(haut / HAUTEUR_ENTREE) - MARGE_ENTREES);
  const fin = Math.min(p.entrees.length, Math.ceil((haut + hauteur) / HAUTEUR_ENTREE) + MARGE_ENTREES);
  return (
    <div className="qcm-editeur-defile" ref={boite} onScroll={(e) => setHaut(e.currentTarget.scrollTop)}>
      <ol style={{ paddingTop: debut * HAUTEUR_ENTREE, paddingBottom: (p.entrees.length - fin) * HAUTEUR_ENTREE }}>
        {p.entrees.slice(debut, fin).map(({ q, numero }) => (
          <EntreeQuestion key={q.id} q={q} numero={numero} active={q.id === p.courante} onChoisir={p.onChoisir} />
        ))}
      </ol>
    </div>
  );
}

const EntreeQuestion = memo(function EntreeQuestion(p: {
  readonly q: Question;
  readonly numero: number;
  readonly active: boolean;
  readonly onChoisir: (id: string) => void;
}) {
  const { q } = p;
  return (
    <li>
      <button type="button" className={p.active ? "qcm-entree on" : "qcm-entree"} onClick={() => p.onChoisir(q.id)}>
        <span className="qcm-entree-n">{p.numero}</span>
        <span className="qcm-entree-texte">{q.enonce.trim() === "" ? traduire("Question vide") : q.enonce}</span>
        {questionPrete(q) ? (
          <Check size={14} aria-label={traduire("Prête")} />
        ) : (
          <span className="qcm-a-finir" title={traduire("Il manque un énoncé, deux propositions ou la bonne réponse")}>
            {traduire("à finir")}
          </span>
        )}
      </button>
    </li>
  );
});

/** A one-line text saved when leaving it, if changed; follows the stored value while not being typed in. */
function ChampTexte(p: { className?: string; valeur: string; placeholder: string; onSauver: (v: string) => void }) {
  const [brouillon, setBrouillon] = useState<string | null>(null);
  return (
    <input
      className={p.className}
      value={brouillon ?? p.valeur}
      placeholder={p.placeholder}
      onFocus={() => setBrouillon(p.valeur)}
      onChange={(e) => setBrouillon(e.target.value)}
      onKeyDown={entreeQuitte}
      onBlur={() => {
        if (brouillon !== null && brouillon !== p.valeur) p.onSauver(brouillon);
        setBrouillon(null);
      }}
    />
  );
}

function ChampMinuteur({ secondes, onSauver }: { secondes: number; onSauver: (minutes: number) => void }) {
  const affiche = secondes > 0 ? String(Math.round(secondes / 60)) : "";
  const [brouillon, setBrouillon] = useState<string | null>(null);
  return (
    <input
      type="number"
      min={0}
      max={300}
      placeholder={traduire("Aucun")}
      value={brouillon ?? affiche}
      onFocus={() => setBrouillon(affiche)}
      onChange={(e) => setBrouillon(e.target.value)}
      onKeyDown={entreeQuitte}
      onBlur={() => {
        if (brouillon !== null && brouillon !== affiche) {
          const n = Number(brouillon);
          onSauver(brouillon.trim() === "" || !Number.isFinite(n) ? 0 : n);
        }
        setBrouillon(null);
      }}
    />
  );
}

interface ProprietesQuestion {
  readonly question: Question;
  readonly questions: readonly Question[];
  readonly store: Epreuves;
  readonly edn: boolean;
  readonly apercu: boolean;
  readonly onChoisir: (id: string) => void;
}

export function QuestionEditeur({ question, questions, store, edn, apercu, onChoisir }: ProprietesQuestion) {
  const confirmer = serviceConfirmation();
  const stockee = store.lireQuestionStockee(question.id);
  const [enonce, setEnonce] = useState(stockee?.enonce ?? "");
  const [explication, setExplication] = useState(stockee?.explication ?? "");
  // A question without options starts with four empty ones (written with the first change).
  const [options, setOptions] = useState<OptionQcm[]>(() =>
    stockee && stockee.options.length > 0 ? stockee.options : Array.from({ length: 4 }, () => ({ text: "", correct: false })),
  );
  const [optionEnCours, setOptionEnCours] = useState<number | null>(null);
  const texteAvantFocus = useRef("");

  // Follow what others write (another window, a duplicate), except the field being typed in.
  const modifieLe = stockee?.modifieLe;
  const enSaisie = useRef<"enonce" | "explication" | null>(null);
  useEffect(() => {
    if (!stockee) return;
    if (enSaisie.current !== "enonce") setEnonce(stockee.enonce);
    if (enSaisie.current !== "explication") setExplication(stockee.explication);
    if (optionEnCours === null && stockee.options.length > 0) setOptions(stockee.options);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [modifieLe]);

  const index = questions.findIndex((q) => q.id === question.id);
  const lues = optionsLues(options);
  const format = formatDeQuestion(lues, question.qrp);
  const formatOptions = formatDeQuestion(options, question.qrp);

  const sauverOptions = (nouvelles: OptionQcm[]): void => {
    const ajustees = statutsAjustes(nouvelles);
    setOptions(ajustees);
    void store.modifierQuestion(question.id, { options: ajustees });
  };

  const deplacer = (vers: number): void => {
    const ids = questions.map((q) => q.id);
    const [moi] = ids.splice(index, 1);
    ids.splice(vers, 0, moi!);
    void store.reordonnerQuestions(ids);
  };

  return (
    <div className="qcm-qe">
      <div className="qcm-qe-tete">
        <strong>{traduire("Question {rang} / {total}", { rang: index + 1, total: questions.length })}</strong>
        <span className="qcm-format">{libelleFormat(formatOptions, edn)}</span>
        {nombreJustes(options) > 1 ? (
          <label title={traduire("Le nombre de réponses attendues est annoncé à l'élève, qui ne peut pas en cocher davantage")}>
            <input type="checkbox" checked={question.qrp} onChange={(e) => void store.modifierQuestion(question.id, { qrp: e.target.checked })} />{" "}
            {traduire("Annoncer le nombre de réponses")}
          </label>
        ) : null}
        <span className="qcm-qe-outils">
          <button
            type="button"
            className="icon-btn"
            title={traduire("Dupliquer cette question")}
            aria-label={traduire("Dupliquer cette question")}
            onClick={() => void store.dupliquerQuestion(question.id).then((id) => id && onChoisir(id))}
          >
            <Copy size={15} aria-hidden />
          </button>
          <button type="button" className="icon-btn" title={traduire("Monter")} aria-label={traduire("Monter")} disabled={index <= 0} onClick={() => deplacer(index - 1)}>
            <ChevronUp size={15} aria-hidden />
          </button>
          <button
            type="button"
            className="icon-btn"
            title={traduire("Descendre")}
            aria-label={traduire("Descendre")}
            disabled={index >= questions.length - 1}
            onClick={() => deplacer(index + 1)}
          >
            <ChevronDown size={15} aria-hidden />
          </button>
          <button
            type="button"
            className="icon-btn"
            title={traduire("Supprimer la question")}
            aria-label={traduire("Supprimer la question")}
            onClick={() =>
              void confirmer({
                title: traduire("Supprimer cette question ?"),
                message: traduire("Elle sera retirée de la série. Action irréversible."),
                okLabel: traduire("Supprimer"),
                danger: true,
              }).then((ok) => {
                if (ok) void store.supprimerQuestion(question.id);
              })
            }
          >
            <Trash2 size={15} aria-hidden />
          </button>
        </span>
      </div>

      <label className="qcm-qe-champ">
        <span>{traduire("Énoncé")}</span>
        <textarea
          rows={3}
          value={enonce}
          placeholder={traduire("Parmi les propositions suivantes, laquelle…")}
          onFocus={() => (enSaisie.current = "enonce")}
          onChange={(e) => setEnonce(e.target.value)}
          onBlur={() => {
            enSaisie.current = null;
            if (enonce !== (stockee?.enonce ?? "")) void store.modifierQuestion(question.id, { enonce });
          }}
        />
      </label>

      <div className="qcm-qe-champ">
        <span>{traduire("Propositions")}</span>
        <p className="muted">{traduire("Coche les bonnes réponses. Plusieurs bonnes réponses font une QRM.")}</p>
        <ol className="qcm-qe-options">
          {options.map((o, i) => (
            <li key={i} className={o.correct ? "juste" : ""}>
              <button
                type="button"
                className="qcm-qe-coche"
                title={o.correct ? traduire("Bonne réponse") : traduire("Marquer comme bonne réponse")}
                aria-pressed={o.correct}
                onClick={() => sauverOptions(options.map((x, j) => (j === i ? { ...x, correct: !x.correct } : x)))}
              >
                {o.correct ? <Check size={14} aria-hidden /> : lettre(i)}
              </button>
              <input
                value={o.text}
                placeholder={traduire("Proposition {lettre}", { lettre: lettre(i) })}
                onFocus={() => {
                  setOptionEnCours(i);
                  texteAvantFocus.current = o.text;
                }}
                onChange={(e) => setOptions(options.map((x, j) => (j === i ? { ...x, text: e.target.value } : x)))}
                onKeyDown={entreeQuitte}
                onBlur={() => {
                  setOptionEnCours(null);
                  if (o.text !== texteAvantFocus.current) void store.modifierQuestion(question.id, { options: statutsAjustes(options) });
                }}
              />
              {edn && format !== "qcu" ? (
                <button
                  type="button"
                  className={o.statut ? "qcm-qe-statut on" : "qcm-qe-statut"}
                  aria-pressed={Boolean(o.statut)}
                  title={
                    o.correct
                      ? traduire("Indispensable : non cochée, elle annule la question")
                      : traduire("Inacceptable : cochée, elle annule la question")
                  }
                  onClick={() =>
                    sauverOptions(
                      options.map((x, j) =>
                        j !== i ? x : x.statut ? { text: x.text, correct: x.correct } : { ...x, statut: x.correct ? "indispensable" : "inacceptable" },
                      ),
                    )
                  }
                >
                  {o.correct ? traduire("Indispensable") : traduire("Inacceptable")}
                </button>
              ) : null}
              <button
                type="button"
                className="icon-btn"
                title={traduire("Retirer cette proposition")}
                aria-label={traduire("Retirer cette proposition")}
                disabled={options.length <= 2}
                onClick={() => sauverOptions(options.filter((_, j) => j !== i))}
              >
                <X size={14} aria-hidden />
              </button>
            </li>
          ))}
        </ol>
        {options.length < OPTIONS_MAX ? (
          <button type="button" className="btn" onClick={() => sauverOptions([...options, { text: "", correct: false }])}>
            <Plus size={14} aria-hidden /> {traduire("Proposition")}
          </button>
        ) : null}
      </div>

      <label className="qcm-qe-champ">
        <span>{traduire("Explication, lue à la correction")}</span>
        <textarea
          rows={3}
          value={explication}
          placeholder={traduire("Pourquoi c'est celle-là, et le piège des autres…")}
          onFocus={() => (enSaisie.current = "explication")}
          onChange={(e) => setExplication(e.target.value)}
          onBlur={() => {
            enSaisie.current = null;
            if (explication !== (stockee?.explication ?? "")) void store.modifierQuestion(question.id, { explication });
          }}
        />
      </label>

      {apercu ? (
        <div className="qcm-apercu-bloc">
          <h3>{traduire("Tel que ce sera posé")}</h3>
          <ApercuQuestion enonce={enonce} options={options} explication={explication} qrp={question.qrp} edn={edn} />
        </div>
      ) : null}
    </div>
  );
}

/** Plain text shown as HTML, computed again only when the text changes. */
const TexteHtml = memo(function TexteHtml({ texte }: { readonly texte: string }) {
  return <span className="carte-html" dangerouslySetInnerHTML={{ __html: htmlDeTexte(texte) }} />;
});

export interface ProprietesApercu {
  readonly enonce: string;
  readonly options: readonly OptionQcm[];
  readonly explication: string;
  readonly qrp: boolean;
  readonly edn: boolean;
}

export function ApercuQuestion({ enonce, options, explication, qrp, edn }: ProprietesApercu) {
  const lues = useMemo(() => optionsLues(options), [options]);
  const format = formatDeQuestion(lues, qrp);
  const html = useMemo(() => (enonce.trim() === "" ? null : htmlDeTexte(enonce)), [enonce]);
  const explicationHtml = useMemo(() => (explication.trim() === "" ? null : htmlDeTexte(explication)), [explication]);
  return (
    <div className="qcm-apercu">
      <div className="qcm-apercu-tete">
        <span className="qcm-format">{libelleFormat(format, edn)}</span>
        {format === "qrp" ? <span>{pluriel(nombreJustes(lues), "{n} réponse attendue", "{n} réponses attendues")}</span> : null}
      </div>
      {html !== null ? (
        <div className="qcm-enonce carte-html" dangerouslySetInnerHTML={{ __html: html }} />
      ) : (
        <p className="muted">{traduire("Énoncé vide")}</p>
      )}
      <ol className="qcm-apercu-options">
        {lues.map((o, i) => (
          <li key={i} className={o.correct ? "correct" : ""}>
            <span className="qcm-lettre">{lettre(i)}</span>
            <TexteHtml texte={o.text} />
            {o.correct ? <Check size={14} aria-label={traduire("Bonne réponse")} /> : null}
            {edn && format !== "qcu" && o.statut ? <span className="qcm-statut">{traduire(o.statut)}</span> : null}
          </li>
        ))}
      </ol>
      {lues.length < 2 ? <p className="qcm-avertissement">{traduire("Il faut au moins deux propositions.")}</p> : null}
      {!lues.some((o) => o.correct) ? <p className="qcm-avertissement">{traduire("Aucune bonne réponse cochée.")}</p> : null}
      {explicationHtml !== null ? (
        <div className="qcm-apercu-explication">
          <h4>{traduire("À la correction")}</h4>
          <div className="carte-html" dangerouslySetInnerHTML={{ __html: explicationHtml }} />
        </div>
      ) : null}
    </div>
  );
}
