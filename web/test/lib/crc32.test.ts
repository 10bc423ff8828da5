// The zip entries' checksum against zlib's, continued and put together from parts.
import { crc32 as zlibCrc32 } from "node:zlib";
import { describe, expect, it } from "vitest";
import { crc32, crc32Combine } from "../../src/lib/crc32";

const octets = Uint8Array.from({ length: 70_001 }, (_, i) => (Math.imul(i, 2654435761) >>> 13) & 0xff);

describe("CRC-32", () => {
  it.each([0, 1, 3, 4_096, 65_537, 70_001])("of bytes cut at %i: continued and combined give zlib's CRC of the whole", (cut) => {
    const a = octets.subarray(0, cut);
    const b = octets.subarray(cut);
    expect(crc32(octets)).toBe(zlibCrc32(octets));
    expect(crc32(b, crc32(a))).toBe(zlibCrc32(octets));
    expect(crc32Combine(crc32(a), crc32(b), b.length)).toBe(zlibCrc32(octets));
  });
});
