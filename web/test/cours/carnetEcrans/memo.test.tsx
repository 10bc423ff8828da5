// @vitest-environment jsdom
// The voice memo's failures: a refused microphone, a microphone that cannot be
// had, and a web view whose recorder cannot encode sound (the recorder stays
// stopped): each says why, releases the microphone and records nothing.
import { afterEach, beforeEach, expect, it } from "vitest";
import { MemoVocal } from "../../../src/cours/carnetEcrans";
import { langueDEssai } from "../../../src/lib/i18n";
import { attendre, bouton, cliquer, dessiner, type Dessin } from "../../frame/outils";

let dessin: Dessin | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
});

const REFUS = "Micro refusé. Autorise-le dans les réglages, ou dépose un fichier audio.";
const INDISPONIBLE = "Micro indisponible ici. Dépose un fichier audio à la place.";

it.each([
  ["refused", "NotAllowedError", REFUS],
  ["missing", "NotFoundError", INDISPONIBLE],
  ["recorder that cannot encode", null, INDISPONIBLE],
])("a %s microphone says why and records nothing", async (_, erreur, texte) => {
  const arretees: string[] = [];
  const flux = { getTracks: () => [{ stop: () => arretees.push("piste") }] };
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: { getUserMedia: async () => (erreur ? Promise.reject(new DOMException("non", erreur)) : flux) },
  });
  (globalThis as { MediaRecorder?: unknown }).MediaRecorder = class {
    state = "inactive";
    mimeType = "";
    start(): void {}
    stop(): void {}
  };
  const finis: number[] = [];
  dessin = dessiner(<MemoVocal occupe={false} onFini={(_b, s) => finis.push(s)} />);
  await cliquer(bouton(dessin.conteneur, "Enregistrer un mémo"));
  await attendre(() => dessin?.conteneur.querySelector(".erreur")?.textContent === texte, texte);
  expect(bouton(dessin.conteneur, "Enregistrer un mémo")).toBeTruthy();
  expect(finis).toEqual([]);
  expect(arretees).toEqual(erreur ? [] : ["piste"]);
});
