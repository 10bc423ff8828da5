// Names and paths made from text. Pure: no command, no React. A name given
// by the user becomes a valid file or folder name; a path gives its last part.

const INTERDITS = /[/\\:*?"<>|]/g;
const LONGUEUR_NOM = 120;

/**
 * A file or folder name made from user text: NFC; / \ : * ? " < > | become
 * "-"; runs of white space become one space; dots at the very start go; then
 * trimmed and cut to 120 UTF-16 code units. The cut never splits a surrogate
 * pair (half a character is not a valid name), and the result is trimmed again
 * so a cut after a space leaves no trailing space. Empty gives "sans-nom".
 */
export function safeName(texte: string): string {
  let nom = texte
    .normalize("NFC")
    .replace(INTERDITS, "-")
    .replace(/\s+/gu, " ")
    .replace(/^\.+/, "")
    .trim();
  if (nom.length > LONGUEUR_NOM) {
    let fin = LONGUEUR_NOM;
    const code = nom.charCodeAt(fin - 1);
    if (code >= 0xd800 && code <= 0xdbff) fin -= 1; // a high surrogate whose pair lies beyond the cut
    nom = nom.slice(0, fin).trim();
  }
  return nom === "" ? "sans-nom" : nom;
}

/** The last component of a path, slashes or backslashes; "" for a path of separators only. */
export function nomDeDossier(chemin: string): string {
  const morceaux = chemin.replace(/[/\\]+$/, "").split(/[/\\]/);
  return morceaux[morceaux.length - 1] ?? "";
}
