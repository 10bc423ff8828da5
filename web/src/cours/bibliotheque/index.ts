// The library pages (years, semesters, subjects, groups of a subject, a
// group) and what they are made of: the device preferences, the plugging
// points for other parts, the pure rules and the creation after the
// equivalence check. The pages are loaded with their route; the rest is light
// and cours/index.ts hands it on to the program.
export { LibraryYears, LibrarySemesters, LibrarySubjects, LibrarySubjectGroupes, LibraryGroupe } from "./pages";
export * from "./preferences";
export * from "./branchements";
export * from "./regles";
export { creerAvecEquivalence, type ServicesCreation, type IssueCreation } from "./creation";
