// Deflates, off the window's thread, the pieces of one large zip entry that
// the window hands over (the text of a progression, made in workers of its
// own, see decks/echange/texte-progression.ts): the engine's gzip stream
// (see zip.ts, `deflaterAParte`). Each piece is acknowledged once written,
// so the window never holds more than a few pieces ahead; the last message
// answers the whole gzip member, transferred.
import { reponseDEchec } from "./travail";

const flux = new CompressionStream("gzip");
const ecrivain = flux.writable.getWriter();
const morceaux: Uint8Array[] = [];
let longueur = 0;
const lu = (async () => {
  const lecteur = flux.readable.getReader();
  for (;;) {
    const { done, value } = await lecteur.read();
    if (done) return;
    morceaux.push(value);
    longueur += value.length;
  }
})();
lu.catch(() => undefined);

self.onmessage = async (e: MessageEvent<{ morceau?: Uint8Array; fin?: true }>) => {
  try {
    if (e.data.morceau) {
      await ecrivain.write(e.data.morceau as Uint8Array<ArrayBuffer>);
      self.postMessage({ partie: "pris" });
      return;
    }
    await ecrivain.close();
    await lu;
    const gz = new Uint8Array(longueur);
    let position = 0;
    for (const m of morceaux) {
      gz.set(m, position);
      position += m.length;
    }
    self.postMessage({ ok: gz }, { transfer: [gz.buffer] });
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
