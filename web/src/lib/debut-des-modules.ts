// Imported first by the entry, so it runs before any other module of the
// page: the instant the main bundle has been fetched and compiled.
export const DEBUT_DES_MODULES = performance.now();
