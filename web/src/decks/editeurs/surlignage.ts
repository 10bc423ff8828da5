// The highlight colours of the editors: those of the annotations, so that a
// highlight in a card and one on a course page look the same. Until the
// annotation palette is connected, the highlight menu is not offered.
let couleurs: readonly string[] | undefined;

export function couleursSurlignage(): readonly string[] | undefined {
  return couleurs;
}

/** Connects the annotation palette's highlight colours. */
export function brancherSurlignage(palette: readonly string[]): void {
  couleurs = palette;
}
