// Counts the `File`s made during one test: an export hands its bytes to the
// vault and makes its file only when something reads it.
import { onTestFinished, vi } from "vitest";

export function compterFichiers(): { faits: number } {
  const compte = { faits: 0 };
  vi.stubGlobal(
    "File",
    class extends File {
      constructor(...a: ConstructorParameters<typeof File>) {
        super(...a);
        compte.faits += 1;
      }
    },
  );
  onTestFinished(() => {
    vi.unstubAllGlobals();
  });
  return compte;
}
