// A page reopened by the shell after its web process ended (a crash, or
// memory taken back by the system) carries "rouverte=1" in its address. The
// mark is taken off at start-up, before the router reads the address, so that
// a later reload or a copied address is not taken for a reopening.
export const MARQUE_ROUVERTE = "rouverte";

/** Whether this load is a reopening; removes the mark from the address without a history entry. */
export function retirerMarqueRouverte(): boolean {
  const url = new URL(location.href);
  if (url.searchParams.get(MARQUE_ROUVERTE) !== "1") return false;
  url.searchParams.delete(MARQUE_ROUVERTE);
  history.replaceState(history.state, "", `${url.pathname}${url.search}${url.hash}`);
  return true;
}
