// Pictures handed over by a drop or a paste, or read from the clipboard: the
// one place the notebook screens and the card editors take them from.

/** The first picture of a drag or paste: from its files, else from its items. */
export function imageDuTransfert(donnees: DataTransfer | null | undefined): File | null {
  if (!donnees) return null;
  for (const f of Array.from(donnees.files ?? [])) if (f.type.startsWith("image/")) return f;
  for (const item of Array.from(donnees.items ?? [])) {
    if (item.kind === "file" && item.type.startsWith("image/")) {
      const f = item.getAsFile();
      if (f) return f;
    }
  }
  return null;
}

/** The first picture of the first clipboard item that holds one; null when there is none or reading is refused. */
export async function imageDuPressePapiers(
  presse: Pick<Clipboard, "read"> | undefined = typeof navigator !== "undefined" ? navigator.clipboard : undefined,
): Promise<Blob | null> {
  if (!presse) return null;
  try {
    for (const item of await presse.read()) {
      const type = item.types.find((t) => t.startsWith("image/"));
      if (type) return await item.getType(type);
    }
  } catch {
    // A refused read gives nothing; the caller says how to paste instead.
  }
  return null;
}
