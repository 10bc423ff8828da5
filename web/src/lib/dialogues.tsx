// The dialog service: every small modal question of the page (confirm an
// action, type a name, pick one of a few options) goes through here, never
// through the web view's own boxes, which a desktop web view may not even
// show. A caller asks and awaits the answer; it never draws the dialog.
//
// `PromptProvider` wraps a window's whole interface once; below it
// `serviceConfirmation`, `serviceSaisie` and `serviceChoix` give the three
// operations. Outside a provider they still exist and answer at once (false,
// null, null), so a screen drawn in isolation cannot hang on a question.
//
// At most one dialog of each kind is open. A second request of a kind while
// one is open replaces it, and the replaced request gets the cancel answer.
// When kinds overlap, the prompt is drawn above the confirm, and the confirm
// above the choice.
//
// Escape: the prompt's field and the choice box answer it and mark the key
// press handled (default prevented), so the page-wide Escape leaves the
// window alone; the confirm box has no key handling of its own.
import {
  createContext,
  use,
  useCallback,
  useEffect,
  useId,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type KeyboardEvent as ToucheReact,
  type MouseEvent as ClicReact,
  type ReactNode,
} from "react";
import { traduire } from "./i18n";

export interface DemandeConfirmation {
  readonly title: string;
  readonly message?: string;
  /** Default "Confirmer". */
  readonly okLabel?: string;
  /** Default "Annuler". */
  readonly cancelLabel?: string;
  /** The confirm button is drawn in the danger colour. */
  readonly danger?: boolean;
}

export interface DemandeSaisie {
  readonly title: string;
  readonly message?: string;
  readonly defaultValue?: string;
  readonly placeholder?: string;
  /** Input type; default "text". */
  readonly type?: string;
  /** Default "OK". The cancel button always reads "Annuler". */
  readonly okLabel?: string;
}

export interface OptionChoix<V> {
  readonly valeur: V;
  readonly libelle: string;
  /** Second line in small muted type. */
  readonly aide?: string;
}

export interface DemandeChoix<V> {
  readonly title: string;
  readonly message?: string;
  readonly options: readonly OptionChoix<V>[];
  /** Default "Annuler". */
  readonly cancelLabel?: string;
}

/** Confirm: a text (the title) or a record; true when confirmed. */
export type Confirmer = (demande: string | DemandeConfirmation) => Promise<boolean>;
/** Prompt: a text (the title) or a record; the trimmed text, or null when cancelled or empty. */
export type Saisir = (demande: string | DemandeSaisie) => Promise<string | null>;
/** Choice: the chosen option's value, or null. */
export type Choisir = <V>(demande: DemandeChoix<V>) => Promise<V | null>;

interface Services {
  readonly confirmer: Confirmer;
  readonly saisir: Saisir;
  readonly choisir: Choisir;
}

const SANS_FOURNISSEUR: Services = {
  confirmer: () => Promise.resolve(false),
  saisir: () => Promise.resolve(null),
  choisir: () => Promise.resolve(null),
};

const ContexteDialogues = createContext<Services>(SANS_FOURNISSEUR);

/** The confirm operation of the enclosing provider (answers false at once without one). */
export function serviceConfirmation(): Confirmer {
  return use(ContexteDialogues).confirmer;
}

/** The prompt operation of the enclosing provider (answers null at once without one). */
export function serviceSaisie(): Saisir {
  return use(ContexteDialogues).saisir;
}

/** The choice operation of the enclosing provider (answers null at once without one). */
export function serviceChoix(): Choisir {
  return use(ContexteDialogues).choisir;
}

/** The answer a prompt gives for the text in its field: trimmed, or null when nothing is left. */
export function reponseSaisie(texte: string): string | null {
  const propre = texte.trim();
  return propre === "" ? null : propre;
}

const EDITABLE = "input, textarea, select, [contenteditable]";

function champEditableActif(): boolean {
  const actif = document.activeElement;
  if (!(actif instanceof HTMLElement)) return false;
  if (actif.isContentEditable) return true;
  return actif.matches(EDITABLE) && actif.getAttribute("contenteditable") !== "false";
}

interface Ouvert<D, R> {
  /** Distinguishes successive requests: a new one draws its box afresh. */
  readonly numero: number;
  readonly demande: D;
  readonly resoudre: (reponse: R) => void;
}

/**
 * One kind of dialog: the open request and its resolver. Opening over an open
 * request answers that one with `annule` first; answering resolves once and
 * closes.
 */
function useEmplacement<D, R>(annule: R) {
  const [ouvert, setOuvert] = useState<Ouvert<D, R> | null>(null);
  const courant = useRef<Ouvert<D, R> | null>(null);
  const numero = useRef(0);
  const ouvrir = useCallback(
    (demande: D) =>
      new Promise<R>((resoudre) => {
        const precedent = courant.current;
        const suivant = { numero: ++numero.current, demande, resoudre };
        courant.current = suivant;
        setOuvert(suivant);
        precedent?.resoudre(annule);
      }),
    [annule],
  );
  const repondre = useCallback((reponse: R) => {
    const present = courant.current;
    if (!present) return;
    courant.current = null;
    setOuvert(null);
    present.resoudre(reponse);
  }, []);
  // A provider that goes away cancels what it still shows.
  useEffect(() => () => courant.current?.resoudre(annule), [annule]);
  return [ouvert, ouvrir, repondre] as const;
}

export function PromptProvider({ children }: { readonly children?: ReactNode }) {
  const [confirmation, ouvrirConfirmation, repondreConfirmation] = useEmplacement<DemandeConfirmation, boolean>(false);
  const [saisie, ouvrirSaisie, repondreSaisie] = useEmplacement<DemandeSaisie, string | null>(null);
  const [choix, ouvrirChoix, repondreChoix] = useEmplacement<DemandeChoix<unknown>, unknown>(null);

  // The kind of the last pointer press: on a finger or a pen the prompt must
  // take the focus inside the user's gesture, or the on-screen keyboard stays shut.
  const dernierPointeur = useRef<string>("mouse");
  const champRelais = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const surPointeur = (e: PointerEvent): void => {
      dernierPointeur.current = e.pointerType;
    };
    window.addEventListener("pointerdown", surPointeur, true);
    return () => window.removeEventListener("pointerdown", surPointeur, true);
  }, []);

  const services = useMemo<Services>(
    () => ({
      confirmer: (demande) => ouvrirConfirmation(typeof demande === "string" ? { title: demande } : demande),
      saisir: (demande) => {
        const tactile = dernierPointeur.current === "touch" || dernierPointeur.current === "pen";
        if (tactile && !champEditableActif()) champRelais.current?.focus({ preventScroll: true });
        return ouvrirSaisie(typeof demande === "string" ? { title: demande } : demande);
      },
      choisir: <V,>(demande: DemandeChoix<V>) => ouvrirChoix(demande) as Promise<V | null>,
    }),
    [ouvrirConfirmation, ouvrirSaisie, ouvrirChoix],
  );

  return (
    <ContexteDialogues value={services}>
      {children}
      {/* Holds the focus (and so the on-screen keyboard) between the gesture and the box. */}
      <input
        ref={champRelais}
        className="prompt-relais"
        aria-hidden="true"
        tabIndex={-1}
        style={{ position: "fixed", top: 0, left: 0, width: 1, height: 1, opacity: 0, padding: 0, border: 0, pointerEvents: "none" }}
      />
      {choix && <BoiteChoix key={`choix-${choix.numero}`} demande={choix.demande} repondre={repondreChoix} />}
      {confirmation && (
        <BoiteConfirmation key={`confirmation-${confirmation.numero}`} demande={confirmation.demande} repondre={repondreConfirmation} />
      )}
      {saisie && <BoiteSaisie key={`saisie-${saisie.numero}`} demande={saisie.demande} repondre={repondreSaisie} />}
    </ContexteDialogues>
  );
}

function Cadre({
  titre,
  message,
  annuler,
  surTouche,
  children,
}: {
  readonly titre: string;
  readonly message?: string;
  readonly annuler: () => void;
  readonly surTouche?: (e: ToucheReact<HTMLDivElement>) => void;
  readonly children: ReactNode;
}) {
  const id = useId();
  return (
    <div className="prompt-overlay" onClick={annuler}>
      <div
        className="prompt-box"
        role="dialog"
        aria-modal="true"
        aria-labelledby={id}
        onClick={(e: ClicReact) => e.stopPropagation()}
        onKeyDown={surTouche}
      >
        <div className="prompt-titre" id={id}>
          {titre}
        </div>
        {message ? <p className="prompt-message">{message}</p> : null}
        {children}
      </div>
    </div>
  );
}

interface ProprietesBoite<D, R> {
  readonly demande: D;
  readonly repondre: (reponse: R) => void;
}

function BoiteConfirmation({ demande, repondre }: ProprietesBoite<DemandeConfirmation, boolean>) {
  const bouton = useRef<HTMLButtonElement>(null);
  useEffect(() => bouton.current?.focus({ preventScroll: true }), []);
  return (
    <Cadre titre={demande.title} message={demande.message} annuler={() => repondre(false)}>
      <div className="prompt-actions">
        <button type="button" className="link" onClick={() => repondre(false)}>
          {demande.cancelLabel ?? traduire("Annuler")}
        </button>
        <button
          type="button"
          ref={bouton}
          className={demande.danger ? "btn-add danger" : "btn-add"}
          onClick={() => repondre(true)}
        >
          {demande.okLabel ?? traduire("Confirmer")}
        </button>
      </div>
    </Cadre>
  );
}

function BoiteSaisie({ demande, repondre }: ProprietesBoite<DemandeSaisie, string | null>) {
  const [texte, setTexte] = useState(demande.defaultValue ?? "");
  const champ = useRef<HTMLInputElement>(null);
  // Without scrolling: on a tablet the page must not jump under the keyboard.
  useEffect(() => champ.current?.focus({ preventScroll: true }), []);
  const valider = (e: FormEvent): void => {
    e.preventDefault();
    repondre(reponseSaisie(texte));
  };
  return (
    <Cadre titre={demande.title} message={demande.message} annuler={() => repondre(null)}>
      <form onSubmit={valider}>
        <input
          ref={champ}
          className="prompt-champ"
          type={demande.type ?? "text"}
          value={texte}
          placeholder={demande.placeholder}
          onChange={(e) => setTexte(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== "Escape") return;
            e.preventDefault();
            repondre(null);
          }}
        />
        <div className="prompt-actions">
          <button type="button" className="link" onClick={() => repondre(null)}>
            {traduire("Annuler")}
          </button>
          <button type="submit" className="btn-add">
            {demande.okLabel ?? traduire("OK")}
          </button>
        </div>
      </form>
    </Cadre>
  );
}

function BoiteChoix({ demande, repondre }: ProprietesBoite<DemandeChoix<unknown>, unknown>) {
  const premier = useRef<HTMLButtonElement>(null);
  useEffect(() => premier.current?.focus({ preventScroll: true }), []);
  return (
    <Cadre
      titre={demande.title}
      message={demande.message}
      annuler={() => repondre(null)}
      surTouche={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        repondre(null);
      }}
    >
      <div className="prompt-choix">
        {demande.options.map((option, index) => (
          <button
            key={index}
            type="button"
            ref={index === 0 ? premier : undefined}
            className="prompt-choix-item"
            onClick={() => repondre(option.valeur)}
          >
            <span className="prompt-choix-libelle">{option.libelle}</span>
            {option.aide ? <span className="prompt-choix-aide">{option.aide}</span> : null}
          </button>
        ))}
      </div>
      <div className="prompt-actions">
        <button type="button" className="link" onClick={() => repondre(null)}>
          {demande.cancelLabel ?? traduire("Annuler")}
        </button>
      </div>
    </Cadre>
  );
}
