// Moving decks and progress between devices: the pure merges of a
// progression file into this device's rows.
export * from "./commun";
export * from "./fusion";
export * from "./methode-j";
export * from "./lecture";
export * from "./noms";
export * from "./projection";
