// The hostile files of the benchmarks, generated small: each as a student
// could be handed it (a timetable, a deck or progression archive, an Anki
// package, a Word file) or, for the text patterns, the imported field alone.
// Shared by mesure-hostiles.test.ts (the readers in Node) and
// bench/hostiles_window.mjs (the real window). Needs Debian's `zstd` command.
import { collection, paquet, zstd } from "../../web/test/decks/anki/paquets";

const MIO = 1 << 20;
const strToU8 = (t: string): Uint8Array => new TextEncoder().encode(t);

export interface FichiersHostiles {
  /** A timetable whose zone changes every minute since 1601. */
  ics: Uint8Array;
  /** 16 KB of unclosed cloze heads. */
  cloze: string;
  /** 400 KB of '<'. */
  chevrons: string;
  /** 400 KB of '<img '. */
  tetesImg: string;
  /** 64 entries just under the one-entry floor (1 GiB inflated). */
  eclatee: Uint8Array;
  /** A Word file of 64 MiB declared as 100 bytes. */
  ment: Uint8Array;
  /** A progression archive of 21 M empty rows. */
  dense: Uint8Array;
  /** 1 GiB of zeros, zstd-compressed (the bare frame). */
  bombeZstd: Uint8Array;
  /** An Anki package whose one collection is `bombeZstd`. */
  collectionZstd: Uint8Array;
  /** An Anki package naming six media, each `bombeZstd`. */
  sommeZstd: Uint8Array;
}

export async function fichiersHostiles(): Promise<FichiersHostiles> {
  const ics = strToU8(
    [
      "BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "TZID:Heure piège", "BEGIN:STANDARD", "DTSTART:16010101T000000", "RRULE:FREQ=MINUTELY",
      "TZOFFSETFROM:+0100", "TZOFFSETTO:+0100", "END:STANDARD", "END:VTIMEZONE",
      "BEGIN:VEVENT", "DTSTART;TZID=Heure piège:20250706T090000", "SUMMARY:Été", "END:VEVENT", "END:VCALENDAR", "",
    ].join("\r\n"),
  );
  const cloze = "{{c1::a::".repeat(2_000);
  const chevrons = "<".repeat(400_000);
  const tetesImg = "<img ".repeat(80_000);
  const eclatee = paquet(Object.fromEntries(Array.from({ length: 64 }, (_, i) => [`e${i}.bin`, new Uint8Array(16 * MIO - 1)])));
  const ment = paquet({ "word/document.xml": new Uint8Array(64 * MIO) });
  const vue = new DataView(ment.buffer, ment.byteOffset, ment.byteLength);
  for (let i = 0; i + 4 <= ment.length; i++) {
    const s = vue.getUint32(i, true);
    if (s === 0x04034b50) vue.setUint32(i + 22, 100, true);
    if (s === 0x02014b50) vue.setUint32(i + 24, 100, true);
  }
  const rangees = `[${"{},".repeat(21_000_000)}{}]`;
  const dense = paquet({ "progression.json": strToU8(`{"format":"velunara-progression","version":1,"decks":[],"notes":[],"cards":${rangees},"review_logs":[],"study_config":[]}`) });
  const bombeZstd = zstd(new Uint8Array(1024 * MIO));
  const noms = Array.from({ length: 6 }, (_, i) => `m${i}.png`);
  const sommeZstd = paquet({
    "collection.anki21": await collection({ notes: [{ id: 1, mid: 1, flds: [noms.map((n) => `<img src="${n}">`).join(""), "R"] }] }),
    media: JSON.stringify(Object.fromEntries(noms.map((n, i) => [i, n]))),
    ...Object.fromEntries(noms.map((_n, i) => [i, bombeZstd])),
  });
  return { ics, cloze, chevrons, tetesImg, eclatee, ment, dense, bombeZstd, collectionZstd: paquet({ "collection.anki21b": bombeZstd }), sommeZstd };
}

/**
 * A progression archive of one deck named "Piège" whose one note's front is
 * `texte`: imported twice under two deck ids, the second merge compares the
 * notes of the two decks of the same name by their text. With `sangsue`, the
 * note's card is a leech: the deck list's difficult cards show its preview.
 */
export function progressionDeTexte(deckId: string, noteId: string, texte: string, sangsue = false): Uint8Array {
  const t = "2025-01-01T00:00:00.000Z";
  const progression = {
    format: "velunara-progression",
    version: 1,
    exportedAt: t,
    portee: "tout",
    decks: [{ id: deckId, name: "Piège", position: 0, created_at: t, updated_at: t }],
    notes: [{ id: noteId, deck_id: deckId, type: "basic", fields: { front: texte, back: "r" }, created_at: t, updated_at: t }],
    cards: sangsue
      ? [{ id: `${noteId}-c`, note_id: noteId, template_index: 0, state: "review", due: t, last_review: t, lapses: 8, is_leech: 1, created_at: t, updated_at: t }]
      : [],
    review_logs: [],
    study_config: [],
  };
  return paquet({ "progression.json": JSON.stringify(progression) });
}
