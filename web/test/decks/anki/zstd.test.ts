// zstd in the page: several frames, the output cap while decoding, and the
// native decoder taking over a frame the page refuses.
import { describe, expect, it } from "vitest";
import { decompresserZstd } from "../../../src/decks/anki";
import { zstd } from "./paquets";

const natifInterdit = async (): Promise<Uint8Array> => {
  throw new Error("natif non attendu");
};

describe("decompresserZstd", () => {
  it("decodes several frames in the page", async () => {
    const deux = new Uint8Array([...zstd(new TextEncoder().encode("premier ")), ...zstd(new TextEncoder().encode("second"))]);
    expect(new TextDecoder().decode(await decompresserZstd(deux, { natif: natifInterdit }))).toBe("premier second");
  });

  it("refuses a stream that inflates past the cap", async () => {
    const bombe = zstd(new Uint8Array(8 << 20));
    expect(bombe.length).toBeLessThan(2048);
    await expect(decompresserZstd(bombe, { cap: 1 << 20, natif: natifInterdit })).rejects.toThrow("décompression zstd échouée : taille maximale dépassée");
  });

  it("hands the native decoder what the page cannot read, and still caps its output", async () => {
    const appels: number[] = [];
    const natif = async (o: Uint8Array) => (appels.push(o.length), new Uint8Array(10));
    // A frame header asking for a 2 GiB window.
    const grosseFenetre = new Uint8Array([0x28, 0xb5, 0x2f, 0xfd, 0x00, 0xa8, 0, 0, 0]);
    expect(await decompresserZstd(grosseFenetre, { natif })).toHaveLength(10);
    await expect(decompresserZstd(new Uint8Array([0x28, 0xb5, 0x2f, 0xfd, 9, 9, 9]), { natif, cap: 5 })).rejects.toThrow("taille maximale dépassée");
    expect(appels).toEqual([9, 7]);
  });
});
