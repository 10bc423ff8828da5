// The rhythm and the deck deadlines in the planner page's shape.
import useSWR from "swr";
import { api } from "../../../api";
import { applyAllDeadlines, applyTargetDeadline, deadlineFor, decksForTarget, removeDeadline, setDeadline } from "../../../decks";
import type { EcheancesEditeur, RythmePlanning } from "../../planning/crochets";
import { lireJRef } from "../calendrier";
import { decocherJ, projeterLesJ } from "../index";
import { BulleJ } from "./BulleJ";
import { PanneauJ } from "./PanneauJ";
import { RailCoursSuivis } from "./RailCoursSuivis";
import { TableauJ } from "./TableauJ";

function RailCoursSuivisDuPlanning({ surOuvrir }: { readonly surOuvrir: (suiviId: string, x: number, y: number) => void }) {
  const { data: arbre } = useSWR(["rythme-arbre"], () => api.tree());
  const matieres = new Map<string, { name: string; color: string | null }>();
  for (const a of arbre?.years ?? []) for (const s of a.semesters) for (const m of s.subjects) matieres.set(m.id, { name: m.name, color: m.color });
  return <RailCoursSuivis surOuvrir={surOuvrir} matieres={matieres} />;
}

export const rythmeDuPlanning: RythmePlanning = {
  projeterLesJ: () => projeterLesJ(),
  decocherJ: async (s) => (s.jRef ? decocherJ(s.jRef) : undefined),
  applyAllDeadlines: () => applyAllDeadlines(Date.now()),
  lireJRef: (ref) => lireJRef(ref),
  BulleJ,
  PanneauJ,
  TableauJ,
  RailCoursSuivis: RailCoursSuivisDuPlanning,
};

export const echeancesDuPlanning: EcheancesEditeur = {
  setDeadline: (genre, cible, jour) => setDeadline(genre, cible, jour),
  applyTargetDeadline: (genre, cible, jour) => applyTargetDeadline(genre, cible, jour, Date.now()),
  removeDeadline: (genre, cible) => removeDeadline(genre, cible),
  deadlineFor: (genre, cible) => deadlineFor(genre, cible),
  decksForTarget: (genre, cible) => decksForTarget(genre, cible),
};
