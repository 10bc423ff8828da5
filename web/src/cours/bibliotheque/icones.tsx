// The two icons a subject page repeats on each of its rows (a bin per
// document, a grip per group), written once as plain elements: the icon
// library's components rebuild their attributes at each drawing, which for
// the hundred rows of a subject page was an eighth of its first drawing. The
// markup is the library's own for these sizes (a test compares them).

const ATTRIBUTS = {
  xmlns: "http://www.w3.org/2000/svg",
  width: 14,
  height: 14,
  viewBox: "0 0 24 24",
  fill: "none",
  stroke: "currentColor",
  strokeWidth: 2,
  strokeLinecap: "round",
  strokeLinejoin: "round",
} as const;

/** The bin, 14 pixels, hidden from assistive tools. */
export const POUBELLE_14 = (
  <svg {...ATTRIBUTS} className="lucide lucide-trash lucide-trash-2" aria-hidden="true">
    <path d="M10 11v6" />
    <path d="M14 11v6" />
    <path d="M19 6v14a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2V6" />
    <path d="M3 6h18" />
    <path d="M8 6V4a2 2 0 0 1 2-2h4a2 2 0 0 1 2 2v2" />
  </svg>
);

/** The grip, 14 pixels, hidden from assistive tools. */
export const POIGNEE_14 = (
  <svg {...ATTRIBUTS} className="lucide lucide-grip-vertical" aria-hidden="true">
    <circle cx="9" cy="12" r="1" />
    <circle cx="9" cy="5" r="1" />
    <circle cx="9" cy="19" r="1" />
    <circle cx="15" cy="12" r="1" />
    <circle cx="15" cy="5" r="1" />
    <circle cx="15" cy="19" r="1" />
  </svg>
);
