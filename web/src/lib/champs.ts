// Which element of the page is a text field: the one a key press or a tap
// types into, and that would raise an on-screen keyboard.

/** Input types that raise no keyboard: the guard leaves them alone. */
const TYPES_SANS_TEXTE = new Set([
  "button", "checkbox", "color", "date", "datetime-local", "file", "hidden", "image",
  "month", "radio", "range", "reset", "submit", "time", "week",
]);

/** The nearest element around `cible` that would raise an on-screen keyboard, or null. */
export function champEditable(cible: EventTarget | null): HTMLElement | null {
  if (!(cible instanceof Element)) return null;
  const champ = cible.closest("input, textarea, [contenteditable]");
  if (!(champ instanceof HTMLElement)) return null;
  if (champ instanceof HTMLInputElement) {
    if (TYPES_SANS_TEXTE.has(champ.type) || champ.readOnly || champ.disabled) return null;
    return champ;
  }
  if (champ instanceof HTMLTextAreaElement) return champ.readOnly || champ.disabled ? null : champ;
  return zoneEditable(champ) ? champ : null;
}

/** Inside an editable area (the attribute is read too: not every DOM computes `isContentEditable`). */
export function zoneEditable(el: HTMLElement): boolean {
  return el.isContentEditable === true || el.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}
