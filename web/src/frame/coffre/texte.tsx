// Small helpers for the vault screens' texts: sentences with pieces drawn as
// code or bold. (Byte sizes: lib/tailles.ts.)
import { Fragment, type ReactNode } from "react";
import { traduireEnElements } from "../../lib/i18n";

/** A translated sentence whose named placeholders are drawn as the given elements. */
export function phrase(cle: string, elements: Readonly<Record<string, ReactNode>>): ReactNode[] {
  return traduireEnElements(cle, elements).map((morceau, i) => <Fragment key={i}>{morceau}</Fragment>);
}
