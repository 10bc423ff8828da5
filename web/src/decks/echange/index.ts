// Moving decks and progress between devices: the pure merges of a
// progression file into this device's rows, the guarded reading of an
// archive, and the archives' writers and import run over an access to the
// program (./fenetre binds them to the window).
export * from "./commun";
export { EchecEcritureExport, type AccesDepot } from "./depot";
export * from "./fusion";
export * from "./methode-j";
export * from "./lecture";
export * from "./noms";
export * from "./projection";
export * from "./archives";
