// The fixed parts of every collection we write: our four note types, the
// deck entries, the default deck options and the collection configuration.
// Ids are constants, so that exporting again updates the same note types.

export type CleModele = "basique" | "rectoVerso" | "trous" | "occlusion";

interface Modele {
  id: number;
  nom: string;
  type: 0 | 1;
  champs: readonly string[];
  idsChamps: readonly number[];
  gabarits: readonly { nom: string; id: number; recto: string; verso: string }[];
  stock: number;
}

const REPONSE = (autre: string): string => `{{FrontSide}}\n\n<hr id=answer>\n\n{{${autre}}}`;

const OCCLUSION_RECTO = `{{#Header}}<div class="entete">{{Header}}</div>{{/Header}}
<div class="occlusion-texte" style="display: none">{{cloze:Occlusion}}</div>
<div id="image-occlusion-container">
  {{Image}}
  <canvas id="image-occlusion-canvas"></canvas>
</div>
<div id="occlusion-erreur"></div>
<script>
  try {
    anki.imageOcclusion.setup();
  } catch (e) {
    document.getElementById("occlusion-erreur").textContent = String(e);
  }
</script>`;

const OCCLUSION_VERSO = `${OCCLUSION_RECTO}
{{#Back Extra}}<div class="complement">{{Back Extra}}</div>{{/Back Extra}}
{{#Comments}}<div class="complement">{{Comments}}</div>{{/Comments}}`;

export const MODELES: Readonly<Record<CleModele, Modele>> = {
  basique: {
    id: 1727400000001,
    nom: "Velunara Basique",
    type: 0,
    champs: ["Front", "Back"],
    idsChamps: [172740000000100, 172740000000101],
    gabarits: [{ nom: "Card 1", id: 17274000000010, recto: "{{Front}}", verso: REPONSE("Back") }],
    stock: 1,
  },
  rectoVerso: {
    id: 1727400000002,
    nom: "Velunara Recto-verso",
    type: 0,
    champs: ["Front", "Back"],
    idsChamps: [172740000000200, 172740000000201],
    gabarits: [
      { nom: "Card 1", id: 17274000000020, recto: "{{Front}}", verso: REPONSE("Back") },
      { nom: "Card 2", id: 17274000000021, recto: "{{Back}}", verso: REPONSE("Front") },
    ],
    // Basic-and-reversed: with plain basic the peer would drop the reverse cards.
    stock: 2,
  },
  trous: {
    id: 1727400000003,
    nom: "Velunara Texte à trous",
    type: 1,
    champs: ["Text", "Back Extra"],
    idsChamps: [172740000000300, 172740000000301],
    gabarits: [{ nom: "Cloze", id: 17274000000030, recto: "{{cloze:Text}}", verso: "{{cloze:Text}}<br>\n{{Back Extra}}" }],
    stock: 5,
  },
  occlusion: {
    id: 1727400000004,
    nom: "Velunara Image Occlusion",
    type: 1,
    champs: ["Occlusion", "Image", "Header", "Back Extra", "Comments"],
    idsChamps: [172740000000400, 172740000000401, 172740000000402, 172740000000403, 172740000000404],
    gabarits: [{ nom: "Image Occlusion", id: 17274000000040, recto: OCCLUSION_RECTO, verso: OCCLUSION_VERSO }],
    stock: 6,
  },
};

const CSS = `.card {
  font-family: Arial, sans-serif;
  font-size: 20px;
  line-height: 1.4;
  text-align: center;
  color: #1d1d1f;
  background-color: #ffffff;
}
.cloze {
  font-weight: bold;
  color: #2358c9;
}
.entete,
.complement {
  margin: 0.5em 0;
}
#image-occlusion-container {
  position: relative;
  display: inline-block;
}
#image-occlusion-container img {
  max-width: 100%;
}
#image-occlusion-canvas {
  position: absolute;
  inset: 0;
}`;

const LATEX_PRE = `\\documentclass[12pt]{article}
\\special{papersize=3in,5in}
\\usepackage[utf8]{inputenc}
\\usepackage{amssymb,amsmath}
\\pagestyle{empty}
\\setlength{\\parindent}{0in}
\\begin{document}
`;
const LATEX_POST = "\\end{document}";

/** The `models` JSON of a collection, keyed by note type id. */
export function modelesJson(modS: number): Record<string, unknown> {
  const sortie: Record<string, unknown> = {};
  for (const m of Object.values(MODELES)) {
    sortie[String(m.id)] = {
      id: m.id,
      name: m.nom,
      type: m.type,
      mod: modS,
      usn: 0,
      sortf: 0,
      did: null,
      tmpls: m.gabarits.map((g, ord) => ({ name: g.nom, ord, qfmt: g.recto, afmt: g.verso, bqfmt: "", bafmt: "", did: null, id: g.id })),
      flds: m.champs.map((name, ord) => ({ name, ord, sticky: false, rtl: false, font: "Arial", size: 20, id: m.idsChamps[ord] })),
      css: CSS,
      latexPre: LATEX_PRE,
      latexPost: LATEX_POST,
      req: m.gabarits.map((_g, ord) => [ord, "any", [m.type === 1 ? 0 : ord]]),
      originalStockKind: m.stock,
      tags: [],
      vers: [],
    };
  }
  return sortie;
}

function entreeDeck(id: number, name: string, mod: number, usn: number): Record<string, unknown> {
  return {
    id,
    name,
    mod,
    usn,
    lrnToday: [0, 0],
    revToday: [0, 0],
    timeToday: [0, 0],
    newToday: [0, 1],
    collapsed: true,
    browserCollapsed: true,
    desc: "",
    dyn: 0,
    conf: 1,
    extendNew: 0,
    extendRev: 0,
    reviewLimit: null,
    newLimit: null,
    reviewLimitToday: null,
    newLimitToday: null,
    desiredRetention: null,
  };
}

/** The `decks` JSON: the default deck and every exported one. */
export function decksJson(decks: readonly { id: number; nom: string }[], modS: number): Record<string, unknown> {
  const sortie: Record<string, unknown> = { "1": entreeDeck(1, "Default", 0, 0) };
  for (const d of decks) sortie[String(d.id)] = entreeDeck(d.id, d.nom, modS, -1);
  return sortie;
}

/** The default deck options ("dconf"). */
export const DCONF = {
  "1": {
    id: 1,
    name: "Default",
    mod: 0,
    usn: 0,
    maxTaken: 60,
    autoplay: true,
    timer: 0,
    replayq: true,
    dyn: false,
    new: { delays: [1, 10], ints: [1, 4, 0], initialFactor: 2500, order: 1, perDay: 20, bury: false },
    rev: { perDay: 200, ease4: 1.3, ivlFct: 1, maxIvl: 36500, hardFactor: 1.2, bury: false },
    lapse: { delays: [10], leechAction: 1, leechFails: 8, minInt: 1, mult: 0 },
    desiredRetention: 0.9,
    sm2Retention: 0.9,
    fsrsWeights: [],
    fsrsParams5: [],
    fsrsParams6: [],
    easyDaysPercentages: [1, 1, 1, 1, 1, 1, 1],
    newMix: 0,
    newPerDayMinimum: 0,
    interdayLearningMix: 0,
    reviewOrder: 0,
    newSortOrder: 0,
    newGatherPriority: 0,
    buryInterdayLearning: false,
    weightSearch: "",
    ignoreRevlogsBeforeDate: "",
  },
};

/** The collection configuration ("conf"). */
export function confJson(premierDeck: number, prochainePosition: number): Record<string, unknown> {
  return {
    sortBackwards: false,
    curDeck: premierDeck,
    activeDecks: [premierDeck],
    collapseTime: 1200,
    sortType: "noteFld",
    estTimes: true,
    dueCounts: true,
    newSpread: 0,
    curModel: MODELES.basique.id,
    sched2021: true,
    dayLearnFirst: false,
    nextPos: prochainePosition,
    schedVer: 2,
    timeLim: 0,
    addToCur: true,
  };
}
