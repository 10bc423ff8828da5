// The root's own screens: loading, the local database out of reach, and the
// render-error card of the error boundary. Their texts are fixed; the
// messages they show come from elsewhere (native failure texts are shown
// through `traduireMessageNatif`, which keeps the underlying message).
import { Component, useState, type ErrorInfo, type ReactNode } from "react";
import { initLocalDB } from "../db";
import { pickRoot, setVaultRoot } from "../lib/bridge";
import { traduire, traduireMessageNatif } from "../lib/i18n";
import { texteDErreur } from "../lib/shell";

/** A centred "Chargement…": the database opening, or a page loading on demand. */
export function Chargement() {
  return (
    <div className="center chargement" role="status">
      {traduire("Chargement…")}
    </div>
  );
}

/**
 * The local database could not be opened: its message, a retry, and a way to
 * point at the vault folder again (stored before the retry, so that the next
 * start uses it too).
 */
export function EcranErreurBase({ message }: { readonly message: string }) {
  const [echecChoix, setEchecChoix] = useState<string | null>(null);

  const retrouver = async (): Promise<void> => {
    setEchecChoix(null);
    let choisi: string | null;
    try {
      choisi = await pickRoot();
    } catch (erreur) {
      setEchecChoix(texteDErreur(erreur));
      return;
    }
    if (!choisi) return;
    setVaultRoot(choisi);
    void initLocalDB();
  };

  return (
    <div className="center">
      <div className="card erreur-base">
        <h2>{traduire("Base locale inaccessible")}</h2>
        <p className="muted">{traduireMessageNatif(message)}</p>
        <div className="actions">
          <button type="button" className="btn-add" onClick={() => void initLocalDB()}>
            {traduire("Réessayer")}
          </button>
          <button type="button" className="btn" onClick={() => void retrouver()}>
            {traduire("Retrouver mon dossier")}
          </button>
        </div>
        {echecChoix !== null && <p className="error">{traduireMessageNatif(echecChoix)}</p>}
        <p className="hint">
          {traduire(
            "Tes cours ne sont pas dans l'application : ils sont dans ton dossier Velunara, sur le disque. Le désigner ici suffit à tout retrouver.",
          )}
        </p>
      </div>
    </div>
  );
}

interface EtatBoundary {
  readonly erreur: unknown;
  readonly enErreur: boolean;
}

/**
 * Catches rendering failures below it and shows them in a card with a reload
 * button, instead of a blank window.
 */
export class ErrorBoundary extends Component<{ readonly children?: ReactNode }, EtatBoundary> {
  override state: EtatBoundary = { erreur: null, enErreur: false };

  static getDerivedStateFromError(erreur: unknown): EtatBoundary {
    return { erreur, enErreur: true };
  }

  override componentDidCatch(erreur: unknown, _info: ErrorInfo): void {
    console.error("Erreur de rendu :", erreur);
  }

  private recharger = (): void => {
    this.setState({ erreur: null, enErreur: false });
    window.location.reload();
  };

  override render(): ReactNode {
    if (!this.state.enErreur) return this.props.children;
    return (
      <div className="center">
        <div className="card erreur-rendu">
          <h2>{traduire("Oups, une erreur est survenue")}</h2>
          <p className="muted">{texteDErreur(this.state.erreur)}</p>
          <button type="button" className="btn-add" onClick={this.recharger}>
            {traduire("Recharger")}
          </button>
        </div>
      </div>
    );
  }
}
