// The brand's one hand-drawn stroke, in a 465 × 300 box: a V that rises into
// a crescent moon. Only absolute M and C commands, one number pair after
// another, so that the icon generator (src/styles/outils/icones.mjs) can read
// and draw the same outline without an SVG library.
export const TRAIT_MARQUE =
  "M 40 80 C 74 70 96 122 118 172 C 132 206 142 240 160 238 C 180 235 200 156 236 109.5 C 250 83.5 261 69.5 282.7 59.4 C 324.7 39.8 374.7 51.6 403.4 88 C 432.2 124.3 432.2 175.7 403.4 212 C 374.7 248.4 324.7 260.2 282.7 240.6 C 322.6 228.4 349.8 191.7 349.8 150 C 349.8 108.3 322.6 71.6 282.7 59.4";
