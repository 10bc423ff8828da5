// Module gates: a route or a piece of page shown only while its module is on.
// A route whose modules are all off goes to "/" without a history entry, and
// the home route then goes on to the first module that is on.
import type { ReactNode } from "react";
import { Navigate } from "react-router";
import { contientModule, moduleActifObserve, modulesObserves, type ModuleId } from "../lib/modules";

export interface ProprietesGarde {
  /** One module, or a list of which at least one must be on. */
  readonly m: ModuleId | readonly ModuleId[];
  readonly children?: ReactNode;
}

/** Draws its children while one of the modules is on; otherwise replaces the address by "/". */
export function GardeModule({ m, children }: ProprietesGarde) {
  const actifs = modulesObserves();
  if (!contientModule(actifs, m)) return <Navigate to="/" replace />;
  return <>{children}</>;
}

export interface ProprietesSiModule {
  readonly m: ModuleId;
  readonly children?: ReactNode;
  /** Drawn instead while the module is off (nothing by default). */
  readonly sinon?: ReactNode;
}

/** Draws its children while the module is on, else `sinon`. */
export function SiModule({ m, children, sinon = null }: ProprietesSiModule) {
  return <>{moduleActifObserve(m) ? children : sinon}</>;
}

/** Where "/" leads when the dashboard's module is off: the first module on, in this order. */
const ACCUEILS_DE_REPLI: ReadonlyArray<readonly [ModuleId, string]> = [
  ["cours", "/library"],
  ["qcm", "/qcm"],
  ["planning", "/planning"],
  ["j", "/planning"],
];

export interface ProprietesAccueil {
  /** The home dashboard. */
  readonly tableau: ReactNode;
}

/** The home route: the dashboard while "flashcards" is on, else the first enabled module's page. */
export function RouteAccueil({ tableau }: ProprietesAccueil) {
  const actifs = modulesObserves();
  if (!actifs.includes("flashcards")) {
    const repli = ACCUEILS_DE_REPLI.find(([m]) => actifs.includes(m));
    if (repli) return <Navigate to={repli[1]} replace />;
  }
  return <>{tableau}</>;
}
