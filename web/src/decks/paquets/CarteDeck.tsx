// One deck of the list: its subject rail, grip, name (a button, or a field
// while renaming), badge, menu, tag line, three counters and the review link.
// Drawn again only when what it shows changed.
import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical } from "lucide-react";
import { createContext, memo, use, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { Link } from "react-router";
import { localeIntl, traduire } from "../../lib/i18n";
import { TagMatiere, TagPartie } from "../../lib/widgets";
import { nomARenommer, type DeckDeListe } from "./regles";

/** Which deck is being renamed; each card follows only whether it is the one. */
export interface Renommage {
  readonly poser: (id: string | null) => void;
  readonly lire: () => string | null;
  readonly suivre: (rappel: () => void) => () => void;
}

export function creerRenommage(): Renommage {
  let id: string | null = null;
  const abonnes = new Set<() => void>();
  return {
    poser: (autre) => {
      if (autre === id) return;
      id = autre;
      for (const f of abonnes) f();
    },
    lire: () => id,
    suivre: (rappel) => {
      abonnes.add(rappel);
      return () => abonnes.delete(rappel);
    },
  };
}

const AUCUN_RENOMMAGE = creerRenommage();
export const ContexteRenommage = createContext<Renommage>(AUCUN_RENOMMAGE);

function useRenommage(id: string): boolean {
  const r = use(ContexteRenommage);
  return useSyncExternalStore(r.suivre, () => r.lire() === id);
}

export interface ProprietesCarteDeck {
  readonly deck: DeckDeListe;
  readonly couleur: string | null;
  readonly matiereNom: string | null;
  readonly plate: boolean;
  readonly butoir: string | null;
  /** The deck's menu; a stable function, so that the memo holds. */
  readonly menuDe: (deck: DeckDeListe) => ReactNode;
  readonly onOuvrir: (deck: DeckDeListe) => void;
  readonly onRenomme: (deck: DeckDeListe, nom: string | null) => void;
}

/** "pour le 12/06" from an ISO day. */
/** Day and month in the page's language: "06/01" in French, "01/06" in American English. */
function jourMois(jour: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(jour);
  if (!m) return jour;
  return new Intl.DateTimeFormat(localeIntl(), { day: "2-digit", month: "2-digit" }).format(new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
}

function ChampRenommage({ deck, onFini }: { readonly deck: DeckDeListe; readonly onFini: (nom: string | null) => void }) {
  const [texte, setTexte] = useState(deck.name);
  const fini = useRef(false);
  const finir = (nom: string | null) => {
    if (fini.current) return;
    fini.current = true;
    onFini(nom);
  };
  return (
    <input
      className="deck-nom-champ"
      value={texte}
      autoFocus
      aria-label={traduire("Renommer")}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setTexte(e.target.value)}
      onBlur={() => finir(nomARenommer(deck.name, texte))}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          finir(nomARenommer(deck.name, texte));
        } else if (e.key === "Escape") {
          e.preventDefault();
          finir(null);
        }
      }}
    />
  );
}

/** What the card draws inside its sortable frame: drawn again only when its own props change. */
const ContenuDeck = memo(function ContenuDeck({
  deck,
  couleur,
  matiereNom,
  plate,
  butoir,
  menuDe,
  onOuvrir,
  onRenomme,
}: ProprietesCarteDeck) {
  const renommage = useRenommage(deck.id);
  const avecTags = plate || butoir !== null;
  return (
    <>
      <span
        className="deck-rail"
        style={{ background: couleur ?? "var(--neutral)" }}
        title={matiereNom ? traduire("Matière") : traduire("Non rattaché à une matière")}
      />
      <div className="deck-tete">
        {renommage ? (
          <ChampRenommage deck={deck} onFini={(nom) => onRenomme(deck, nom)} />
        ) : (
          <button type="button" className="deck-nom" title={traduire("Voir et modifier les cartes")} onClick={() => onOuvrir(deck)}>
            {deck.name}
          </button>
        )}
        <TagPartie nom={deck.badge} couleur={deck.badgeCouleur} />
        {menuDe(deck)}
      </div>
      {avecTags && (
        <div className="deck-tags">
          {plate && <TagMatiere nom={matiereNom} couleur={couleur} />}
          {butoir !== null && (
            <span className="rng-tag deck-butoir" title={traduire("Ce paquet est à savoir pour le {date}", { date: butoir })}>
              {traduire("pour le {jour}", { jour: jourMois(butoir) })}
            </span>
          )}
        </div>
      )}
      <div className="deck-compteurs">
        <span className="deck-compteur" style={deck.due > 0 ? { color: "var(--bad)" } : undefined}>
          <b className="deck-dues">{deck.due}</b> {traduire("dues")}
        </span>
        <span className="deck-compteur" style={deck.fresh > 0 ? { color: "var(--blue)" } : undefined}>
          <b>{deck.fresh}</b> {traduire("nouvelles")}
        </span>
        <span className="deck-compteur">
          <b className="deck-total">{deck.total}</b> {traduire("cartes")}
        </span>
      </div>
      <Link className={deck.due > 0 ? "btn deck-reviser" : "btn ghost deck-reviser"} to={`/flashcards/${encodeURIComponent(deck.id)}/review`}>
        {deck.due > 0 ? traduire("Réviser") : traduire("Revoir")}
      </Link>
    </>
  );
}, memes);

/** The grip; it changes only when the drag handlers do. */
const Poignee = memo(function Poignee({ proprietes }: { readonly proprietes: Record<string, unknown> }) {
  return (
    <button type="button" className="icon-btn deck-poignee" title={traduire("Glisser pour réordonner")} aria-label={traduire("Glisser pour réordonner")} {...proprietes}>
      <GripVertical size={14} aria-hidden />
    </button>
  );
});

// The sortable frame is drawn again whenever the drag state around it moves
// (every card of the list then): it stays small, and its content is memoised.
function CarteDeckVue(p: ProprietesCarteDeck) {
  const { attributes, listeners, setNodeRef, setActivatorNodeRef, transform, transition, isDragging } = useSortable({ id: p.deck.id });
  const style = { transform: CSS.Transform.toString(transform), transition, borderLeftColor: p.couleur ?? "var(--neutral)" };
  const proprietes = useMemo(
    () => ({ ref: setActivatorNodeRef, ...attributes, ...listeners }),
    // The handlers and attributes as the sortable gives them; a change of any redraws the grip.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [setActivatorNodeRef, listeners, attributes.role, attributes.tabIndex, attributes["aria-pressed"], attributes["aria-roledescription"], attributes["aria-describedby"], attributes["aria-disabled"]],
  );
  return (
    <article ref={setNodeRef} className={isDragging ? "deck-carte glisse" : "deck-carte"} style={style} data-deck={p.deck.id}>
      <Poignee proprietes={proprietes} />
      <ContenuDeck {...p} />
    </article>
  );
}

const CHAMPS_DECK = ["id", "name", "chapterId", "subjectId", "badge", "badgeCouleur", "total", "due", "fresh"] as const;

/** Each reading of the facade gives new deck objects: a card is drawn again only when what it shows changed. */
function memes(a: ProprietesCarteDeck, b: ProprietesCarteDeck): boolean {
  for (const cle of Object.keys(a) as (keyof ProprietesCarteDeck)[]) {
    if (cle === "deck") continue;
    if (a[cle] !== b[cle]) return false;
  }
  return CHAMPS_DECK.every((c) => a.deck[c] === b.deck[c]);
}

export const CarteDeck = memo(CarteDeckVue, memes);
