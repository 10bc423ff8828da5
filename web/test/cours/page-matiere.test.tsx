// @vitest-environment jsdom
// A subject's page over a real library (harness): its groups with their
// documents and the documents in no group in their own section; read again
// with nothing changed (the tree and every list, as at each visit), the page
// changes nothing in the document, its sortable items' styles included, and
// draws no document again; a list whose content changed is drawn again. A
// group renamed draws none of the documents again; a document's link opens
// its group inside the window, as the router's links do, and its rows' icons
// are the icon library's own markup.
import { GripVertical, Trash2 } from "lucide-react";
import { createElement, type ReactNode } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterAll, beforeAll, expect, it } from "vitest";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { SWRConfig, useSWRConfig, type ScopedMutator } from "swr";
import { api } from "../../src/api";
import { LibrarySubjectGroupes } from "../../src/cours/bibliotheque";
import { POIGNEE_14, POUBELLE_14 } from "../../src/cours/bibliotheque/icones";
import { brancherBibliotheque } from "../../src/cours/bibliotheque/branchements";
import { flushLocalWrites } from "../../src/db";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import type { Harness } from "../harness";
import { bibliothequeReelle } from "./outils";
import { agir, attendre, dessiner } from "../frame/outils";

let harness: Harness;
let matiere = "";
let rythme = "";

beforeAll(async () => {
  harness = await bibliothequeReelle();
  const annee = await api.createYear("DFGSM2");
  const semestre = await api.createSemester(annee.id, "S1");
  matiere = (await api.createSubject(semestre.id, "Cardiologie")).id;
  const ic = await api.createChapter(matiere, "Insuffisance");
  const groupeRythme = await api.createChapter(matiere, "Rythme");
  rythme = groupeRythme.id;
  const pdf = (nom: string) => new File([new TextEncoder().encode("%PDF-1.4\n")], nom, { type: "application/pdf" });
  for (const [titre, chapterId] of [
    ["Cours 1", ic.id],
    ["Cours 2", ic.id],
    ["Troubles", groupeRythme.id],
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

/**
 * Each drawing of a group's document counted by document (it draws its
 * reading-pass dots once a drawing), and the subject page drawn with
 * `Relire`, whose tree's lists `relire.mutate` reads again.
 */
function dessinsComptes() {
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
  /** The subject page in a tree of its own, with `autres` routes beside it. */
  const dessinerMatiere = (autres?: ReactNode) =>
    dessiner(
      <SWRConfig value={{ provider: () => new Map() }}>
        <MemoryRouter initialEntries={[`/library/matiere/${matiere}`]}>
          <Routes>
            <Route path="/library/matiere/:subjectId" element={<LibrarySubjectGroupes />} />
            {autres}
          </Routes>
        </MemoryRouter>
        <Relire />
      </SWRConfig>,
    );
  return { dessins, debrancher, relire, dessinerMatiere };
}

it("draws the groups and the documents in no group, and a read of every list with nothing changed changes nothing", async () => {
  langueDEssai("fr");
  const { dessins, debrancher, relire, dessinerMatiere } = dessinsComptes();
  const d = dessinerMatiere();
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

it("renames a group without drawing any document again, and opens a document's group from its link", async () => {
  langueDEssai("fr");
  const { dessins, debrancher, relire, dessinerMatiere } = dessinsComptes();
  function Groupe() {
    const { pathname, search } = useLocation();
    return <p className="ouvert">{pathname + search}</p>;
  }
  const d = dessinerMatiere(<Route path="/library/groupe/:chapterId" element={<Groupe />} />);
  try {
    await attendre(() => d.conteneur.querySelectorAll(".bib-groupe-doc").length === 3, "les documents");
    const avant = new Map(dessins);
    expect(avant.size).toBe(3);
    // The page is drawn again with the new tree; its documents are not.
    await api.renameChapter(rythme, "Rythme cardiaque");
    await agir(() => relire.mutate!("tree"));
    await attendre(() => d.texte().includes("Rythme cardiaque"), "le groupe renommé");
    expect(dessins).toEqual(avant);

    // The rows' icons are the library's markup, and a document's anchor is the router's link's.
    const poubelle = d.conteneur.querySelector(".bib-groupe-doc .bib-icone svg")!;
    expect(poubelle.outerHTML).toBe(renderToStaticMarkup(createElement(Trash2, { size: 14, "aria-hidden": true })));
    expect(renderToStaticMarkup(POUBELLE_14)).toBe(poubelle.outerHTML);
    expect(renderToStaticMarkup(POIGNEE_14)).toBe(renderToStaticMarkup(createElement(GripVertical, { size: 14, "aria-hidden": true })));
    const ligne = [...d.conteneur.querySelectorAll<HTMLElement>(".bib-groupe-doc")].find((e) => e.textContent?.includes("Troubles"))!;
    const lien = ligne.querySelector("a")!;
    const pied = d.conteneur.querySelector<HTMLAnchorElement>(`.bib-groupe[data-id="${rythme}"] .bib-groupe-pied`)!;
    expect(lien.getAttributeNames().sort()).toEqual(pied.getAttributeNames().filter((n) => n !== "class").sort());
    expect(lien.getAttribute("href")).toBe(`/library/groupe/${rythme}?doc=${ligne.dataset.doc}`);

    // A click with a modifier is left to the web view; a plain click opens the group in the window.
    const modifie = new MouseEvent("click", { bubbles: true, cancelable: true, ctrlKey: true });
    await agir(() => lien.dispatchEvent(modifie));
    expect(d.conteneur.querySelector(".ouvert")).toBeNull();
    expect(modifie.defaultPrevented).toBe(false);
    await agir(() => lien.click());
    expect(d.conteneur.querySelector(".ouvert")?.textContent).toBe(`/library/groupe/${rythme}?doc=${ligne.dataset.doc}`);
  } finally {
    d.fin();
    debrancher();
  }
});
