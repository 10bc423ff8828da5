// Image keys of card pictures and the files they name. A picture stored by
// this program is "img:" + a fresh id + "." + an extension chosen from its
// type; the key names the file of that name in the vault's `_Images`. A key
// from anywhere else (a note from another device, an import) becomes a path
// only through `cheminImage`, which never lets it leave that folder.
// Pure: ids come in as arguments.

export const IMAGES_DIR = "_Images";

/** The extension of a picture's type; the first test that matches wins. */
export function extensionImage(type: string): string {
  const t = type.toLowerCase();
  if (t.includes("png")) return "png";
  if (t.includes("jpeg") || t.includes("jpg")) return "jpg";
  if (t.includes("webp")) return "webp";
  if (t.includes("gif")) return "gif";
  if (t.includes("svg")) return "svg";
  return "bin";
}

/** Whether a key names a picture of this program's `_Images` folder. */
export function estCleLocale(cle: string): boolean {
  return cle.startsWith("img:");
}

/** A new key for a picture of this type. */
export function nouvelleCleImage(id: string, type: string): string {
  return `img:${id}.${extensionImage(type)}`;
}

/**
 * The vault-relative file of a key. A local key must name a plain file
 * (no separator, no leading dot, nothing empty); any other key is turned into
 * a safe file name. Null for a local key that is not a plain file name.
 */
export function cheminImage(cle: string): string | null {
  if (estCleLocale(cle)) {
    const nom = cle.slice(4);
    if (nom === "" || /[/\\\u0000]/.test(nom) || nom.startsWith(".")) return null;
    return `${IMAGES_DIR}/${nom}`;
  }
  const nom = cle.replace(/^local:/, "hors-ligne-").replace(/[^A-Za-z0-9._-]+/g, "-");
  if (nom === "" || /^\.+$/.test(nom)) return null;
  return `${IMAGES_DIR}/${nom}`;
}
