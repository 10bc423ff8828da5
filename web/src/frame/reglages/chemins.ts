// How the settings show the vault folder and the community link.

/** The last non-empty component of a path, or null. */
export function nomDuDossier(chemin: string | null): string | null {
  if (!chemin) return null;
  const parties = chemin.split(/[\\/]/).filter(Boolean);
  return parties.length ? parties[parties.length - 1]! : null;
}

/**
 * A path for reading: a leading user folder ("/Users/<name>", or
 * "/home/<name>" on this system) shown as "~".
 */
export function cheminCourt(chemin: string): string {
  const maison = /^\/(?:Users|home)\/[^/]+(?=\/|$)/.exec(chemin);
  return maison ? `~${chemin.slice(maison[0].length)}` : chemin;
}

/** The community link when it is an https address, else null (never opened). */
export function lienCommunaute(lien: string | null | undefined): string | null {
  if (!lien) return null;
  try {
    const u = new URL(lien);
    return u.protocol === "https:" ? u.href : null;
  } catch {
    return null;
  }
}
