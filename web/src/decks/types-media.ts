// Media types of the files that deck archives and Anki packages carry, by
// file extension (any case); anything else is "application/octet-stream".

export const TYPES_IMAGES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  avif: "image/avif",
};

/** Pictures, and the sounds and videos Anki cards may hold. */
export const TYPES_MEDIAS_ANKI: Readonly<Record<string, string>> = {
  ...TYPES_IMAGES,
  mp3: "audio/mpeg",
  ogg: "audio/ogg",
  wav: "audio/wav",
  m4a: "audio/mp4",
  mp4: "video/mp4",
  webm: "video/webm",
};

/** The media type `table` gives a file name's extension. */
export function typeParExtension(nom: string, table: Readonly<Record<string, string>>): string {
  const point = nom.lastIndexOf(".");
  return (point >= 0 && table[nom.slice(point + 1).toLowerCase()]) || "application/octet-stream";
}
