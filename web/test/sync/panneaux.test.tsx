// @vitest-environment jsdom
// The frame's readers of the link state, with replication running on a vault
// inside the folder that stands for iCloud Drive: the folder panel offers no
// buttons there, and the blocked-upload badge stays hidden on a neutral report.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { initLocalDB } from "../../src/db";
import { PanneauDossier } from "../../src/frame/coffre/PanneauDossier";
import { BadgeICloudBloque } from "../../src/frame/coffre/badges";
import { setVaultRoot } from "../../src/lib/bridge";
import { PromptProvider } from "../../src/lib/dialogues";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { arreterLien, demarrerICloud, etatLien } from "../../src/sync";
import { dessiner } from "../frame/outils";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;
let icloud: string;

beforeAll(async () => {
  langueDEssai("fr");
  icloud = await mkdtemp(join(tmpdir(), "velunara-icloud-"));
  harness = await installerHarness({ env: { VELUNARA_ICLOUD_ESSAI: icloud, VELUNARA_BASE_ESSAI: join(icloud, "..", `${icloud.split("/").pop()}-base.db`) } });
  const racine = join(icloud, "Velunara");
  await mkdir(racine);
  setVaultRoot(racine);
  expect((await initLocalDB()).status).toBe("ready");
  await demarrerICloud();
});
afterAll(async () => {
  arreterLien();
  installerTransport(null);
  await harness.fermer();
  await rm(icloud, { recursive: true, force: true });
  await rm(`${icloud}-base.db`, { force: true });
  langueDEssai(null);
});

it("the folder panel of a vault in iCloud Drive says where the courses are, with no buttons", () => {
  expect(etatLien().icloud?.actif).toBe(true);
  const d = dessiner(
    <PromptProvider>
      <PanneauDossier integre />
    </PromptProvider>,
  );
  expect(d.texte()).toContain("Tes cours sont dans iCloud Drive, dossier Velunara");
  expect(d.conteneur.querySelectorAll(".util-actions button")).toHaveLength(0);
  d.fin();
});

it("the blocked-upload badge reads the link state's report and stays hidden when nothing is blocked", () => {
  expect(etatLien().envois).toMatchObject({ bloques: 0, journalBloque: false });
  const d = dessiner(<BadgeICloudBloque />);
  expect(d.conteneur.innerHTML).toBe("");
  d.fin();
});
