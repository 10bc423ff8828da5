// The view of a workshop window, drawn by the root instead of the routes.
// The routes' pages are each built by their own feature and named in the
// route table (routes.tsx).
export { FenetreAtelier } from "../cours/surcouche";
