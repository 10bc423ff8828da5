// The one reading of HTML as plain text: previews, the search, duplicate
// checks, exam sheets, the expected answer of a type-in card, and the sort
// field Anki keeps of an exported note.
//
// The HTML may come from any imported file, so the reading is a scan that
// reads each character a bounded number of times. Patterns such as
// `<[^>]*>` restart at every "<" of a text without ">" and take minutes on a
// few hundred kilobytes of them; here the position of the next ">" is
// remembered, and once there is none the rest is text. Nothing is parsed
// into a document.
//
// A tag is what runs from a "<" to the first ">" after it. For the screens,
// tags that break a line or a block (paragraphs, lines, list items, cells,
// headings, pictures) read as one space and the others as nothing, so that
// "<b>mot</b>s" reads "mots" and "<p>a</p><p>b</p>" reads "a b"; entities
// are decoded; runs of white space become one space; the ends are trimmed.
// For Anki the text is what its own sort field and checksum expect, as our
// exports always wrote them: a picture becomes its source between spaces,
// every other tag nothing, four entities are decoded, white space stays as
// written.

/** How the text is read: for a screen, or as Anki's sort field of a note. */
export type FormeTexte = "ecran" | "anki";

const BLOCS = new Set([
  "br", "p", "div", "li", "ul", "ol", "dl", "dt", "dd", "tr", "td", "th", "table", "thead", "tbody", "tfoot", "caption",
  "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "hr", "img", "section", "article", "header", "footer", "aside", "nav", "figure", "figcaption",
]);

const ESPACE = /\s/;
const LETTRE = /[A-Za-z0-9_]/;

/** The lower-case name of the tag that starts at `debut` (its "<"), or "". */
function nomDeBalise(html: string, debut: number, fin: number): string {
  let i = debut + 1;
  if (html[i] === "/") i++;
  const depart = i;
  while (i < fin && /[A-Za-z0-9]/.test(html[i]!)) i++;
  return html.slice(depart, i).toLowerCase();
}

/** Every tag of `html` replaced by what `remplacer` makes of it (its start and end, ">" included). */
function sansBalises(html: string, remplacer: (debut: number, fin: number) => string): string {
  let sortie = "";
  let apres = 0;
  // The first ">" at or after the last place asked; -1 once there is none.
  let fermante = 0;
  for (let debut = html.indexOf("<"); debut >= 0; debut = html.indexOf("<", debut + 1)) {
    if (debut < apres) continue;
    if (fermante >= 0 && fermante <= debut) fermante = html.indexOf(">", debut + 1);
    // No ">" after this "<": the rest is text.
    if (fermante < 0) break;
    sortie += html.slice(apres, debut) + remplacer(debut, fermante + 1);
    apres = fermante + 1;
    debut = fermante;
  }
  return sortie + html.slice(apres);
}

/**
 * Anki's pictures: an `<img` tag with a `src` becomes ` source `. It reads
 * tags as the pattern
 * `<img\b[^>]*?\ssrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))[^>]*>` (case
 * blind) does, a quoted source running past a ">" included, without its
 * restarts.
 */
function imagesEnSources(html: string): string {
  const tete = /<img/gi;
  if (!tete.test(html)) return html;
  // The first ">" at or after each place, so that no search runs twice over the same stretch.
  const fermantes = new Int32Array(html.length + 1).fill(-1);
  for (let i = html.length - 1; i >= 0; i--) fermantes[i] = html[i] === ">" ? i : fermantes[i + 1]!;
  let sortie = "";
  let apres = 0;
  // (Case folded per place: a lower-cased copy may differ in length.)
  const teteApres = (depuis: number): number => {
    tete.lastIndex = depuis;
    return tete.exec(html)?.index ?? -1;
  };
  for (let debut = teteApres(0); debut >= 0; debut = teteApres(debut + 1)) {
    if (debut + 4 < html.length && LETTRE.test(html[debut + 4]!)) continue;
    const finTete = fermantes[debut + 4]!;
    if (finTete < 0) break;
    let trouve: { fin: number; source: string } | null = null;
    // Each white space followed by "src" before the tag's first ">" is a candidate, in order.
    for (let k = debut + 4; k + 3 < finTete && trouve === null; k++) {
      if (!ESPACE.test(html[k]!) || html.slice(k + 1, k + 4).toLowerCase() !== "src") continue;
      let p = k + 4;
      while (p < finTete && ESPACE.test(html[p]!)) p++;
      if (html[p] !== "=") continue;
      p++;
      while (p < finTete && ESPACE.test(html[p]!)) p++;
      const guillemet = html[p];
      if (guillemet === '"' || guillemet === "'") {
        const ferme = html.indexOf(guillemet, p + 1);
        const fin = ferme < 0 ? -1 : fermantes[ferme + 1]!;
        if (fin >= 0) {
          trouve = { fin: fin + 1, source: html.slice(p + 1, ferme) };
          break;
        }
      }
      let q = p;
      while (q < finTete && !ESPACE.test(html[q]!)) q++;
      if (q > p) trouve = { fin: finTete + 1, source: html.slice(p, q) };
    }
    // A later "<img" before this ">" has the same candidates, which failed.
    if (trouve === null) {
      debut = finTete;
      continue;
    }
    sortie += `${html.slice(apres, debut)} ${trouve.source} `;
    apres = trouve.fin;
    debut = trouve.fin - 1;
  }
  return sortie + html.slice(apres);
}

const ENTITES_COURANTES: Readonly<Record<string, string>> = { nbsp: " ", lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" };
const ENTITE = /&(?:#(\d{1,7})|#[xX]([0-9a-fA-F]{1,6})|([A-Za-z][A-Za-z0-9]{1,31}));/g;
const ENTITE_ANKI = /&(nbsp|lt|gt|amp);/g;

// Named entities past the common ones are decoded by an inert document of
// the entity alone (it holds no tag), once per name.
const entitesLues = new Map<string, string>();
function entiteNommee(nom: string, telle: string): string {
  const connue = ENTITES_COURANTES[nom] ?? entitesLues.get(nom);
  if (connue !== undefined) return connue;
  if (typeof DOMParser === "undefined") return telle;
  const lue = new DOMParser().parseFromString(telle, "text/html").body.textContent ?? telle;
  if (entitesLues.size < 4096) entitesLues.set(nom, lue);
  return lue;
}

function decoderEntites(texte: string): string {
  if (!texte.includes("&")) return texte;
  return texte.replace(ENTITE, (telle, decimal?: string, hexa?: string, nom?: string) => {
    if (nom !== undefined) return entiteNommee(nom, telle);
    const code = decimal !== undefined ? Number(decimal) : Number.parseInt(hexa!, 16);
    return code > 0 && code <= 0x10ffff && (code < 0xd800 || code > 0xdfff) ? String.fromCodePoint(code) : telle;
  });
}

/** The plain text of some HTML, read for a screen (default) or as Anki's sort field. */
export function texteDeHtml(html: string, forme: FormeTexte = "ecran"): string {
  if (forme === "anki") {
    return sansBalises(imagesEnSources(html), () => "")
      .replace(ENTITE_ANKI, (_t, nom: string) => ENTITES_COURANTES[nom]!)
      .trim();
  }
  const texte = sansBalises(html, (debut, fin) => (BLOCS.has(nomDeBalise(html, debut, fin)) ? " " : ""));
  return decoderEntites(texte).replace(/\s+/g, " ").trim();
}

/**
 * `html` with each `<img` tag (to its first ">") replaced by what
 * `remplacer` makes of it, as `html.replace(/<img\b[^>]*>/gi, …)` would,
 * without that pattern's restart at every head of a text without ">".
 */
export function remplacerBalisesImg(html: string, remplacer: (balise: string) => string): string {
  const tete = /<img\b/gi;
  let sortie = "";
  let apres = 0;
  let fermante = 0;
  for (let m = tete.exec(html); m !== null; m = tete.exec(html)) {
    if (fermante >= 0 && fermante <= m.index) fermante = html.indexOf(">", m.index);
    if (fermante < 0) break;
    sortie += html.slice(apres, m.index) + remplacer(html.slice(m.index, fermante + 1));
    apres = fermante + 1;
    tete.lastIndex = apres;
  }
  return sortie + html.slice(apres);
}
