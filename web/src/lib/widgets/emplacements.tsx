// The two layout slots: elements that the shell around the routes provides to
// the page below it, where a page puts its own navigation (in the side column)
// and its own title and tools (at the left of the title bar) through a portal.
// A slot is null when the shell does not offer it (the navigation slot in the
// compact layout, or a page drawn without the shell), and the page then simply
// leaves that piece out.
import { createContext, use, type ReactNode } from "react";

interface Emplacements {
  readonly navigation: HTMLElement | null;
  readonly barreTitre: HTMLElement | null;
}

const AUCUN: Emplacements = { navigation: null, barreTitre: null };
const ContexteEmplacements = createContext<Emplacements>(AUCUN);

/** Given by the shell: the slot elements for the page below it. */
export function FournisseurEmplacements({
  navigation,
  barreTitre,
  children,
}: {
  readonly navigation: HTMLElement | null;
  readonly barreTitre: HTMLElement | null;
  readonly children?: ReactNode;
}) {
  return <ContexteEmplacements value={{ navigation, barreTitre }}>{children}</ContexteEmplacements>;
}

/** The navigation-column slot, or null. */
export function emplacementNavigation(): HTMLElement | null {
  return use(ContexteEmplacements).navigation;
}

/** The title-bar slot, or null. */
export function emplacementBarreTitre(): HTMLElement | null {
  return use(ContexteEmplacements).barreTitre;
}
