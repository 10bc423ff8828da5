// @vitest-environment jsdom
// A subject's page over a real library (harness): its groups with their
// documents and the documents in no group in their own section; read again
// with nothing changed (the tree and every list, as at each visit), the page
// changes nothing in the document, its sortable items' styles included, and
// draws no document again; a list whose content changed is drawn again.
import { afterAll, beforeAll, expect, it } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { SWRConfig, useSWRConfig, type ScopedMutator } from "swr";
import { api } from "../../src/api";
import { LibrarySubjectGroupes } from "../../src/cours/bibliotheque";
import { brancherBibliotheque } from "../../src/cours/bibliotheque/branchements";
import { flushLocalWrites } from "../../src/db";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import type { Harness } from "../harness";
import { bibliothequeReelle } from "./outils";
import { agir, attendre, dessiner } from "../frame/outils";

let harness: Harness;
let matiere = "";

beforeAll(async () => {
  harness = await bibliothequeReelle();
  const annee = await api.createYear("DFGSM2");
  const semestre = await api.createSemester(annee.id, "S1");
  matiere = (await api.createSubject(semestre.id, "Cardiologie")).id;
  const ic = await api.createChapter(matiere, "Insuffisance");
  const rythme = await api.createChapter(matiere, "Rythme");
  const pdf = (nom: string) => new File([new TextEncoder().encode("%PDF-1.4\n")], nom, { type: "application/pdf" });
  for (const [titre, chapterId] of [
    ["Cours 1", ic.id],
    ["Cours 2", ic.id],
    ["Troubles", rythme.id],
  ] as const)
    await api.uploadDocument(pdf(`${titre}.pdf`), { chapterId, titre });
  await api.uploadDocument(pdf("Feuille volante.pdf"), { subjectId: matiere, titre: "Feuille volante" });
});

afterAll(async () => {
  await flushLocalWrites();
  installerTransport(null);
  await harness.fermer();
  langueDEssai(null);
});

it("draws the groups and the documents in no group, and a read of every list with nothing changed changes nothing", async () => {
  langueDEssai("fr");
  // Each drawing of a group's document draws its reading-pass dots.
  const dessins = new Map<string, number>();
  const debrancher = brancherBibliotheque({
    RondsMoyens: ({ documentId }) => {
      dessins.set(documentId, (dessins.get(documentId) ?? 0) + 1);
      return null;
    },
  });
  const relire: { mutate: ScopedMutator | null } = { mutate: null };
  function Relire() {
    relire.mutate = useSWRConfig().mutate;
    return null;
  }
  const d = dessiner(
    <SWRConfig value={{ provider: () => new Map() }}>
      <MemoryRouter initialEntries={[`/library/matiere/${matiere}`]}>
        <Routes>
          <Route path="/library/matiere/:subjectId" element={<LibrarySubjectGroupes />} />
        </Routes>
      </MemoryRouter>
      <Relire />
    </SWRConfig>,
  );
  try {
    const titres = (css: string) => [...d.conteneur.querySelectorAll(css)].map((e) => e.textContent?.replace(/^PDF\s*/, ""));
    await attendre(() => titres(".bib-groupe-doc a").length === 3 && titres(".bib-non-classes h2").length === 1, "les documents");
    expect(titres(".bib-groupe-doc a")).toEqual(["Cours 1", "Cours 2", "Troubles"]);
    expect(d.texte()).toContain("Feuille volante");

    const total = () => [...dessins.values()].reduce((a, b) => a + b, 0);
    const avant = total();
    const changements: string[] = [];
    const observateur = new MutationObserver((rs) => {
      for (const r of rs) changements.push(`${r.type} ${r.attributeName ?? ""} ${(r.target as Element).className ?? r.target.nodeName}`);
    });
    observateur.observe(d.conteneur, { subtree: true, childList: true, attributes: true, characterData: true });
    await agir(() => relire.mutate!(() => true));
    await agir(() => relire.mutate!(() => true));
    observateur.disconnect();
    expect(changements).toEqual([]);
    expect(titres(".bib-groupe-doc a")).toEqual(["Cours 1", "Cours 2", "Troubles"]);
    // The lists answered again with the same documents: none drawn again.
    expect(total()).toBe(avant);

    // A list whose content changed is taken, and only its group's documents drawn again.
    const figes = new Map(dessins);
    const troubles = [...d.conteneur.querySelectorAll<HTMLElement>(".bib-groupe-doc")].find((e) => e.textContent?.includes("Troubles"))!.dataset.doc!;
    await api.updateDocument(troubles, { title: "Troubles du rythme" });
    await agir(() => relire.mutate!(() => true));
    await attendre(() => titres(".bib-groupe-doc a").includes("Troubles du rythme"), "le titre changé");
    expect(titres(".bib-groupe-doc a")).toEqual(["Cours 1", "Cours 2", "Troubles du rythme"]);
    for (const [doc, n] of figes) {
      if (doc === troubles) expect(dessins.get(doc)).toBeGreaterThan(n);
      else expect(dessins.get(doc)).toBe(n);
    }
  } finally {
    d.fin();
    debrancher();
  }
});
