// Mid-term revision (/flashcards/partiels), the self-test page
// (/flashcards/autotest) and the self-test session (/flashcards/autotest/seance).
// A self-test reschedules nothing: it writes only its `autotests` row.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import useSWR from "swr";
import { api } from "../../api";
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import { ThemeToggle } from "../../lib/widgets";
import { useChangements } from "../epreuves/EditeurSerie";
import { resolveImageKeys } from "../images";
import { OcclusionCard, cardFaces, htmlCarte, type HtmlSur } from "../rendu";
import { ChoixLotPaquets, decksAvecCartes } from "./ChoixLotPaquets";
import { autotest, noteAutotest, paquetsParametre, tailleParametre, tailleSaisie, type AutotestStore, type CarteTiree } from "./index";
import "./autotest.css";

function useDecks() {
  const { data: listes } = useSWR("decks", () => api.listDecks());
  const { data: arbre } = useSWR("tree", () => api.tree());
  return { decks: listes?.decks ?? [], arbre };
}

/** The size bar: preset choices, "ou", and a typed size kept within 1..500. */
function BarreTaille({ libelle, choix, valeur, onValeur, champ }: { readonly libelle: string; readonly choix: readonly number[]; readonly valeur: number; readonly onValeur: (n: number) => void; readonly champ: string }) {
  const [texte, setTexte] = useState(String(valeur));
  useEffect(() => setTexte(String(valeur)), [valeur]);
  return (
    <div className="lot-barre">
      <span>{libelle}</span>
      {choix.map((n) => (
        <button key={n} type="button" className={valeur === n ? "btn on" : "btn"} aria-pressed={valeur === n} onClick={() => onValeur(n)}>
          {n}
        </button>
      ))}
      <span className="muted">{traduire("ou")}</span>
      <input
        type="number"
        aria-label={champ}
        min={1}
        max={500}
        value={texte}
        onChange={(e) => setTexte(e.target.value)}
        onBlur={() => onValeur(tailleSaisie(texte))}
        onKeyDown={(e) => {
          if (e.key === "Enter") onValeur(tailleSaisie(texte));
        }}
      />
    </div>
  );
}

function useChoix(decks: readonly { id: string; total: number }[]) {
  const [choisis, setChoisis] = useState<Set<string>>(new Set());
  const totalChoisi = decks.filter((d) => choisis.has(d.id)).reduce((s, d) => s + d.total, 0);
  return { choisis, setChoisis, totalChoisi };
}

export function Partiels() {
  const navigate = useNavigate();
  const { decks, arbre } = useDecks();
  const { choisis, setChoisis, totalChoisi } = useChoix(decks);
  const [taille, setTaille] = useState(300);
  const n = Math.min(totalChoisi, taille);
  return (
    <section className="lot-page">
      <Link to="/flashcards">{traduire("Retour aux flashcards")}</Link>
      <h1>{traduire("Réviser partiels")}</h1>
      <p className="muted">{traduire("Plusieurs decks mélangés en une session unique, sans échéance — comme le jour du partiel.")}</p>
      <div className="lot-actions">
        <button type="button" className="btn" onClick={() => setChoisis(new Set(decksAvecCartes(decks)))}>
          {traduire("Tout sélectionner")}
        </button>
        <button type="button" className="btn" onClick={() => setChoisis(new Set())}>
          {traduire("Tout désélectionner")}
        </button>
      </div>
      <ChoixLotPaquets decks={decks} arbre={arbre} choisis={choisis} onChange={setChoisis} />
      <BarreTaille libelle={traduire("Taille de la session")} choix={[100, 200, 300, 400]} valeur={taille} onValeur={setTaille} champ={traduire("Taille personnalisée")} />
      <button
        type="button"
        className="btn-add"
        disabled={choisis.size === 0}
        onClick={() => void navigate(`/flashcards/mix?decks=${encodeURIComponent([...choisis].join(","))}&size=${taille}`)}
      >
        {pluriel(n, "Mélanger {n} carte", "Mélanger {n} cartes")}
      </button>
      <p className="muted">{pluriel(choisis.size, "{n} deck · {total} au total", "{n} decks · {total} au total", { total: totalChoisi })}</p>
    </section>
  );
}

const dateHeure = (iso: string): string => {
  const d = new Date(iso);
  const date = d.toLocaleDateString(localeIntl(), { day: "2-digit", month: "short" });
  const heure = d.toLocaleTimeString(localeIntl(), { hour: "2-digit", minute: "2-digit" });
  return traduire("{date} à {heure}", { date, heure });
};

function HistoriqueAutotests({ store }: { readonly store: AutotestStore }) {
  const version = useChangements();
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const liste = useMemo(() => store.listerAutotests(), [store, version]);
  if (liste.length === 0) {
    return (
      <p className="muted">
        {traduire("Aucune séance pour l'instant. Les notes s'accumulent ici, et elles ne comptent que pour vous : elles n'entrent dans aucune statistique de révision.")}
      </p>
    );
  }
  return (
    <ul className="autotest-historique">
      {liste.map((t) => {
        const note = noteAutotest(t.justes, t.total);
        const duree =
          t.dureeMs !== null && t.dureeMs >= 1000
            ? ` · ${t.dureeMs < 60_000 ? traduire("moins d'une minute") : traduire("{n} min", { n: Math.round(t.dureeMs / 60_000) })}`
            : "";
        const noms = t.paquets.map((p) => p.nom).filter((n) => n !== "");
        return (
          <li key={t.id} className="autotest-ligne" data-autotest={t.id}>
            <b title={traduire("{pct} %", { pct: note.pourcent })}>{note.sur20.toLocaleString(localeIntl())}/20</b>
            <span>
              {t.justes} / {t.total}
            </span>
            <span className="muted">
              {t.fin ? dateHeure(t.fin) : ""}
              {duree}
            </span>
            <span className="muted">{noms.length > 0 ? noms.join(", ") : pluriel(t.paquets.length, "{n} paquet", "{n} paquets")}</span>
            <button type="button" className="btn ghost" title={traduire("Oublier cette séance")} aria-label={traduire("Oublier cette séance")} onClick={() => void store.oublierAutotest(t.id)}>
              ×
            </button>
          </li>
        );
      })}
    </ul>
  );
}

export function AutoTest() {
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const onglet = params.get("onglet") === "historique" ? "historique" : "nouvelle";
  const { decks, arbre } = useDecks();
  const { choisis, setChoisis, totalChoisi } = useChoix(decks);
  const [taille, setTaille] = useState(40);
  const n = Math.min(totalChoisi, taille);
  const changer = (o: "nouvelle" | "historique"): void => setParams(o === "historique" ? { onglet: "historique" } : {}, { replace: true });
  return (
    <section className="lot-page">
      <Link to="/flashcards">{traduire("Retour aux flashcards")}</Link>
      <h1>{traduire("S'auto-tester")}</h1>
      <p className="muted">{traduire("Un lot de cartes, vrai ou faux à annoncer, une note à la fin. Rien n'est reprogrammé : ni échéance, ni statistique de révision.")}</p>
      <div className="qcm-onglets" role="tablist">
        <button type="button" role="tab" aria-selected={onglet === "nouvelle"} className={onglet === "nouvelle" ? "actif" : ""} onClick={() => changer("nouvelle")}>
          {traduire("Nouvelle séance")}
        </button>
        <button type="button" role="tab" aria-selected={onglet === "historique"} className={onglet === "historique" ? "actif" : ""} onClick={() => changer("historique")}>
          {traduire("Historique")}
        </button>
      </div>
      {onglet === "historique" ? (
        <HistoriqueAutotests store={autotest} />
      ) : (
        <>
          <div className="lot-actions">
            <button type="button" className="btn" onClick={() => setChoisis(new Set(decksAvecCartes(decks)))}>
              {traduire("Tout sélectionner")}
            </button>
            <button type="button" className="btn" onClick={() => setChoisis(new Set())}>
              {traduire("Tout désélectionner")}
            </button>
          </div>
          <ChoixLotPaquets decks={decks} arbre={arbre} choisis={choisis} onChange={setChoisis} />
          <BarreTaille libelle={traduire("Nombre de questions")} choix={[20, 40, 60, 100]} valeur={taille} onValeur={setTaille} champ={traduire("Nombre personnalisé")} />
          <button
            type="button"
            className="btn-add"
            disabled={choisis.size === 0}
            onClick={() => void navigate(`/flashcards/autotest/seance?decks=${encodeURIComponent([...choisis].join(","))}&size=${taille}`)}
          >
            {pluriel(n, "Se tester sur {n} carte", "Se tester sur {n} cartes")}
          </button>
          <p className="muted">
            {pluriel(choisis.size, "{n} paquet", "{n} paquets")} · {traduire("{n} au total", { n: totalChoisi })}
          </p>
        </>
      )}
    </section>
  );
}

/** A drawn card's two sides, made safe, with their pictures resolved. */
function useFaces(carte: CarteTiree | undefined): { recto: HtmlSur; verso: HtmlSur } | null {
  const [faces, setFaces] = useState<{ id: string; recto: HtmlSur; verso: HtmlSur } | null>(null);
  useEffect(() => {
    if (!carte || carte.noteType === "image_occlusion") return;
    let vivant = true;
    const f = cardFaces(carte.noteType, carte.fields as never, carte.templateIndex);
    // Shown at once without pictures, then with their resolved addresses.
    setFaces({ id: carte.cardId, recto: htmlCarte(f.recto), verso: htmlCarte(f.verso) });
    void Promise.all([resolveImageKeys(f.recto), resolveImageKeys(f.verso)]).then(([r, v]) => {
      if (vivant) setFaces({ id: carte.cardId, recto: htmlCarte(r), verso: htmlCarte(v) });
    });
    return () => {
      vivant = false;
    };
  }, [carte]);
  return faces && carte && faces.id === carte.cardId ? faces : null;
}

// Stable across renders: the session draws again whenever one of these changes.
const listerPaquets = async (): Promise<readonly { id: string; name: string }[]> => (await api.listDecks()).decks;
const aleatoire = (): number => Math.random();
const maintenant = (): number => Date.now();

export function AutoTestSeance() {
  return <SeanceAutotest store={autotest} listerPaquets={listerPaquets} aleatoire={aleatoire} maintenant={maintenant} />;
}

export function SeanceAutotest({
  store,
  listerPaquets,
  aleatoire,
  maintenant,
}: {
  readonly store: AutotestStore;
  readonly listerPaquets: () => Promise<readonly { id: string; name: string }[]>;
  readonly aleatoire: () => number;
  readonly maintenant: () => number;
}) {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const ids = useMemo(() => paquetsParametre(params.get("decks")), [params]);
  const taille = tailleParametre(params.get("size"));
  const [lot, setLot] = useState<CarteTiree[] | null>(null);
  const [noms, setNoms] = useState<{ id: string; nom: string }[]>([]);
  const [index, setIndex] = useState(0);
  const [revele, setRevele] = useState(false);
  const [justes, setJustes] = useState(0);
  const [tirage, setTirage] = useState(0);
  const debut = useRef(0);
  const enregistre = useRef(false);

  useEffect(() => {
    let vivant = true;
    setLot(null);
    void (async () => {
      let cartes: CarteTiree[] = [];
      let paquets: { id: string; nom: string }[] = [];
      try {
        const tous = await listerPaquets();
        paquets = ids.map((id) => ({ id, nom: tous.find((d) => d.id === id)?.name ?? "" }));
        cartes = store.tirerLot(ids, taille, aleatoire);
      } catch {
        cartes = [];
      }
      if (!vivant) return;
      setNoms(paquets);
      setIndex(0);
      setJustes(0);
      setRevele(false);
      enregistre.current = false;
      debut.current = maintenant();
      setLot(cartes);
    })();
    return () => {
      vivant = false;
    };
  }, [ids, taille, tirage, store, listerPaquets, aleatoire, maintenant]);

  const fini = lot !== null && lot.length > 0 && index >= lot.length;
  useEffect(() => {
    if (!fini || enregistre.current || !lot) return;
    enregistre.current = true;
    void store.enregistrerAutotest({ paquets: noms, total: lot.length, justes, debut: debut.current, fin: maintenant() }).catch((e: unknown) => {
      console.error("[autotest] séance non enregistrée", e);
    });
  }, [fini, lot, justes, noms, store, maintenant]);

  const repondre = useCallback(
    (savait: boolean) => {
      if (!revele) return;
      if (savait) setJustes((j) => j + 1);
      setIndex((i) => i + 1);
      setRevele(false);
    },
    [revele],
  );

  useEffect(() => {
    if (!lot || fini) return;
    const touche = (e: KeyboardEvent): void => {
      // A held key would answer a run of cards.
      if (e.defaultPrevented || e.repeat || e.metaKey || e.ctrlKey || e.altKey) return;
      if (!revele && (e.key === " " || e.key === "Enter")) {
        e.preventDefault();
        setRevele(true);
      } else if (revele && (e.key === "v" || e.key === "V")) {
        e.preventDefault();
        repondre(true);
      } else if (revele && (e.key === "f" || e.key === "F")) {
        e.preventDefault();
        repondre(false);
      }
    };
    window.addEventListener("keydown", touche);
    return () => window.removeEventListener("keydown", touche);
  }, [lot, fini, revele, repondre]);

  const carte = lot && !fini ? lot[index] : undefined;
  const faces = useFaces(carte);
  const quitter = (
    <>
      <Link className="btn" to="/flashcards/autotest">
        {traduire("Quitter")}
      </Link>
      <h1 className="autotest-titre">{traduire("S'auto-tester")}</h1>
    </>
  );

  if (lot === null) {
    return (
      <section className="autotest-seance">
        <header className="qcm-top">{quitter}</header>
        <p className="muted">{traduire("Tirage du lot…")}</p>
      </section>
    );
  }
  if (lot.length === 0) {
    return (
      <section className="autotest-seance">
        <header className="qcm-top">{quitter}</header>
        <p className="muted">{traduire("Aucune carte dans les paquets choisis. Les cartes mises de côté ne comptent pas.")}</p>
      </section>
    );
  }
  if (fini) {
    const note = noteAutotest(justes, lot.length);
    return (
      <section className="autotest-seance autotest-fin">
        <header className="qcm-top">{quitter}</header>
        <p className="autotest-note">
          <b data-testid="autotest-note">{note.sur20.toLocaleString(localeIntl())}</b> / 20
        </p>
        <p className="autotest-mention">{traduire(note.mention)}</p>
        <p>
          {pluriel(justes, "{n} juste sur {total}", "{n} justes sur {total}", { total: lot.length })} · {traduire("{pct} %", { pct: note.pourcent })}
        </p>
        <p className="muted">
          {traduire("Cet auto-test n'a rien reprogrammé : aucune carte n'a changé d'échéance, et tes statistiques de révision sont intactes.")}
        </p>
        <button type="button" className="btn-add" onClick={() => setTirage((t) => t + 1)}>
          {traduire("Refaire un tirage")}
        </button>
        <button type="button" className="btn" onClick={() => void navigate("/flashcards/autotest?onglet=historique")}>
          {traduire("Voir l'historique")}
        </button>
      </section>
    );
  }
  const c = carte!;
  return (
    <section className="autotest-seance">
      <header className="qcm-top">
        {quitter}
        <span>{traduire("{i} / {n}", { i: index + 1, n: lot.length })}</span>
        <span>{pluriel(justes, "{n} juste", "{n} justes")}</span>
        <ThemeToggle />
        <span className="autotest-progres" aria-hidden>
          <span style={{ width: `${(index / lot.length) * 100}%` }} />
        </span>
      </header>
      <article className="autotest-carte" data-carte={c.cardId}>
        {c.badge ? (
          <span className="autotest-badge" style={c.badgeCouleur ? { background: c.badgeCouleur } : undefined}>
            {c.badge}
          </span>
        ) : null}
        {c.noteType === "image_occlusion" ? (
          <OcclusionCard fields={c.fields as never} templateIndex={c.templateIndex} revealed={revele} />
        ) : faces ? (
          <>
            <div className="carte-html autotest-recto" dangerouslySetInnerHTML={{ __html: faces.recto }} />
            {revele ? (
              <>
                <hr />
                <div className="carte-html autotest-verso" dangerouslySetInnerHTML={{ __html: faces.verso }} />
              </>
            ) : null}
          </>
        ) : null}
      </article>
      <div className="autotest-actions">
        {!revele ? (
          <button type="button" className="btn-add" onClick={() => setRevele(true)}>
            {traduire("Afficher la réponse")}
          </button>
        ) : (
          <>
            <button type="button" className="btn" onClick={() => repondre(false)}>
              {traduire("Je ne savais pas")}
            </button>
            <button type="button" className="btn-add" onClick={() => repondre(true)}>
              {traduire("Je savais")}
            </button>
          </>
        )}
      </div>
    </section>
  );
}
