// Bytes given in pieces, put end to end.

/** The bytes of `pieces` end to end, `taille` of them in all (their sum unless given); one piece is itself. */
export function boutABout(pieces: readonly Uint8Array[], taille = pieces.reduce((n, p) => n + p.byteLength, 0)): Uint8Array {
  if (pieces.length === 1) return pieces[0]!;
  const tout = new Uint8Array(taille);
  let position = 0;
  for (const p of pieces) {
    tout.set(p, position);
    position += p.byteLength;
  }
  return tout;
}
