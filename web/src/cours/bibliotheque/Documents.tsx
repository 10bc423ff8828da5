// The cards of documents without group (and, until the group workspace is
// plugged in, of a group's documents): a bar with the count and the view
// switch, then a grid of thumbnails or a list. Thumbnails are made only for
// cards on screen whose bytes are on this device. Each card is sortable by its
// grip inside the DndContext of the page that draws it.
import { useSortable, SortableContext, rectSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { FileText } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useSWRConfig } from "swr";
import { documentAvailableOffline, documentUrl, openDocument, chargerLecteur } from "..";
import { api, type ChapitreArbre, type DocumentResume } from "../../api";
import { serviceConfirmation } from "../../lib/dialogues";
import { ouvrirFenetre } from "../../lib/fenetres";
import { pluriel, traduire } from "../../lib/i18n";
import { MenuVignette } from "../../lib/widgets";
import { branchements } from "./branchements";
import { NomEditable } from "./Cadre";
import { POIGNEE_14 } from "./icones";
import { choisirVueDocuments, vueDocuments, type VueDocuments } from "./preferences";

const LIBELLES_TYPE: Readonly<Record<string, string>> = { pdf: "PDF", docx: "Word", image: "Image", text: "Texte" };
const PILULES: Readonly<Record<string, string>> = { docx: "Word", text: "Texte" };

function libelleType(kind: string): string {
  return traduire(LIBELLES_TYPE[kind] ?? "Fichier");
}

function pilule(kind: string): string | null {
  if (kind === "pdf" || kind === "image") return null;
  return traduire(PILULES[kind] ?? "Fichier");
}

/** Whether the document's bytes are here, and whether it can be opened at all. */
function useDisponibilite(doc: DocumentResume): { ici: boolean; disponible: boolean } {
  const [ici, setIci] = useState(false);
  useEffect(() => {
    if (doc.kind === "text") return;
    let vivant = true;
    documentAvailableOffline(doc.id).then(
      (oui) => vivant && setIci(oui),
      () => undefined,
    );
    return () => {
      vivant = false;
    };
  }, [doc.id, doc.kind]);
  const enLigne = typeof navigator !== "undefined" && navigator.onLine;
  return { ici, disponible: doc.kind !== "text" && (ici || enLigne) };
}

/** The thumbnail's address, made once the card is on screen and only from bytes on this device. */
function useVignette(doc: DocumentResume, ici: boolean, element: HTMLElement | null): string | null | "echec" {
  const [vignette, setVignette] = useState<string | null | "echec">(null);
  const [visible, setVisible] = useState(false);
  useEffect(() => {
    if (!element || visible) return;
    if (typeof IntersectionObserver === "undefined") return void setVisible(true);
    const obs = new IntersectionObserver((entrees) => {
      if (entrees.some((e) => e.isIntersecting)) setVisible(true);
    });
    obs.observe(element);
    return () => obs.disconnect();
  }, [element, visible]);
  useEffect(() => {
    if (!visible || !ici || (doc.kind !== "pdf" && doc.kind !== "image")) return;
    let vivant = true;
    (async () => {
      const adresse = await documentUrl({ id: doc.id });
      if (doc.kind === "image") return adresse;
      const lecteur = await chargerLecteur();
      return lecteur.renderFirstPage(adresse, `${lecteur.PREFIXE_VIGNETTE}${doc.id}`);
    })().then(
      (url) => {
        if (url === null) console.warn("[DocPreview] vignette impossible", doc.id);
        if (vivant) setVignette(url ?? "echec");
      },
      (erreur) => {
        console.warn("[DocPreview] vignette impossible", erreur);
        if (vivant) setVignette("echec");
      },
    );
    return () => {
      vivant = false;
    };
  }, [visible, ici, doc.id, doc.kind]);
  return vignette;
}

/** Opens the workshop over the page when plugged in, else the document's workshop window. */
export function ouvrirAtelier(doc: DocumentResume, poser: (doc: string | null) => void): void {
  if (branchements().SurcoucheAtelier) poser(doc.id);
  else void ouvrirFenetre({ type: "atelier", doc: doc.id }, doc.title);
}

interface ProprietesCarte {
  readonly doc: DocumentResume;
  readonly vue: VueDocuments;
  readonly groupes: readonly ChapitreArbre[];
  readonly relire: () => void;
  readonly ranger: (doc: DocumentResume, chapterId: string) => void;
  readonly supprimer: (doc: DocumentResume) => void;
  readonly ouvrirSurcouche: (doc: string | null) => void;
}

function CarteDocument({ doc, vue, groupes, relire, ranger, supprimer, ouvrirSurcouche }: ProprietesCarte) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({ id: `d:${doc.id}`, data: { doc } });
  const [element, setElement] = useState<HTMLElement | null>(null);
  const { ici, disponible } = useDisponibilite(doc);
  const vignette = useVignette(doc, ici, vue === "grid" ? element : null);
  const [ouverture, setOuverture] = useState(false);
  const [erreur, setErreur] = useState<string | null>(null);
  const atelier = doc.kind === "pdf" || doc.kind === "image";
  const consulter = () => ouvrirAtelier(doc, ouvrirSurcouche);
  const ouvrirDehors = async () => {
    setOuverture(true);
    setErreur(null);
    try {
      await openDocument({ id: doc.id });
    } catch (e) {
      setErreur(e instanceof Error ? e.message : String(e));
    } finally {
      setOuverture(false);
    }
  };
  const style = { transform: CSS.Transform.toString(transform), transition, opacity: isDragging ? 0.5 : 1 };
  const actions = (
    <div className="bib-doc-actions">
      {atelier && (
        <button
          type="button"
          className="bib-bouton"
          disabled={!disponible}
          title={traduire(disponible ? "Travailler sur ce document (surligner, noter, carnet d'erreurs)" : "Le fichier de ce document n'est pas sur cet ordinateur")}
          onClick={consulter}
        >
          {traduire("Consulter")}
        </button>
      )}
      <button type="button" className="bib-bouton" disabled={doc.kind === "text" || !disponible || ouverture} onClick={() => void ouvrirDehors()}>
        {traduire("Ouvrir hors de l'app (Aperçu)")}
      </button>
      <MenuVignette
        titre={traduire("Ranger ou supprimer « {nom} »", { nom: doc.title })}
        items={[
          {
            cle: "ranger",
            libelle: traduire("Ranger dans un groupe"),
            tiroir: {
              titre: traduire("Dans quel groupe ?"),
              contenu: (fermer) => (
                <div className="bib-tiroir-groupes">
                  {groupes.map((g) => (
                    <button key={g.id} type="button" className="bib-bouton" onClick={() => (fermer(), ranger(doc, g.id))}>
                      {g.name}
                    </button>
                  ))}
                </div>
              ),
            },
          },
          { cle: "supprimer", libelle: traduire("Supprimer définitivement"), danger: true, separe: true, onChoisir: () => supprimer(doc) },
        ]}
      />
    </div>
  );
  const poignee = (
    <button type="button" className="bib-poignee" title={traduire("Glisser pour réordonner")} {...attributes} {...listeners}>
      {POIGNEE_14}
    </button>
  );
  const titre = (
    <NomEditable
      nom={doc.title}
      enregistrer={async (title) => {
        try {
          await api.updateDocument(doc.id, { title });
        } finally {
          relire();
        }
      }}
    />
  );
  if (vue === "list") {
    return (
      <li ref={setNodeRef} style={style} className="bib-doc-ligne" data-doc={doc.id}>
        {poignee}
        <span className="bib-doc-type">{libelleType(doc.kind)}</span>
        {titre}
        {doc.pageCount != null && <span className="bib-doc-pages">{traduire("{n} p.", { n: doc.pageCount })}</span>}
        {actions}
        {erreur && <p className="bib-erreur">{erreur}</p>}
      </li>
    );
  }
  const image = typeof vignette === "string" && vignette !== "echec" ? vignette : null;
  return (
    <li ref={setNodeRef} style={style} className="bib-doc-carte" data-doc={doc.id}>
      <button
        type="button"
        ref={setElement}
        className="bib-doc-vignette"
        onClick={() => (atelier && disponible ? consulter() : void ouvrirDehors())}
      >
        {/* Always an img: an SVG document is never drawn as a page of its own. */}
        {image ? <img src={image} alt="" /> : <FileText size={36} aria-hidden />}
        {doc.pageCount != null && <span className="bib-pilule">{traduire("{n} p.", { n: doc.pageCount })}</span>}
        {pilule(doc.kind) && <span className="bib-pilule bib-pilule-type">{pilule(doc.kind)}</span>}
      </button>
      <div className="bib-doc-pied">
        {poignee}
        {titre}
      </div>
      {actions}
      {erreur && <p className="bib-erreur">{erreur}</p>}
    </li>
  );
}

/** The documents bar and cards; `cle` is the view-cache key of the list they come from. */
export function CartesDocuments({
  documents,
  groupes,
  cle,
}: {
  readonly documents: readonly DocumentResume[];
  readonly groupes: readonly ChapitreArbre[];
  readonly cle: string;
}) {
  const { mutate } = useSWRConfig();
  const confirmer = serviceConfirmation();
  const [vue, setVue] = useState<VueDocuments>(vueDocuments);
  const [surcouche, setSurcouche] = useState<string | null>(null);
  const relire = () => {
    void mutate(cle);
    void mutate("alldocs");
  };
  const ranger = async (doc: DocumentResume, chapterId: string) => {
    await mutate(cle, (v: { documents: DocumentResume[] } | undefined) => v && { documents: v.documents.filter((d) => d.id !== doc.id) }, {
      revalidate: false,
    });
    try {
      await api.updateDocument(doc.id, { chapterId });
    } finally {
      relire();
      void mutate(`docs:${chapterId}`);
    }
  };
  const supprimer = async (doc: DocumentResume) => {
    const oui = await confirmer({
      title: traduire("Supprimer « {nom} » ?", { nom: doc.title }),
      message: traduire("Ce document sera supprimé définitivement, y compris le fichier sur ton disque. Action irréversible."),
      okLabel: traduire("Supprimer définitivement"),
      danger: true,
    });
    if (!oui) return;
    await mutate(cle, (v: { documents: DocumentResume[] } | undefined) => v && { documents: v.documents.filter((d) => d.id !== doc.id) }, {
      revalidate: false,
    });
    try {
      await api.deleteDocument(doc.id);
    } catch (e) {
      console.error("[bibliotheque] suppression du document refusée", e);
    } finally {
      relire();
    }
  };
  const choisir = (v: VueDocuments) => {
    setVue(v);
    choisirVueDocuments(v);
  };
  const Surcouche = branchements().SurcoucheAtelier;
  const ids = useIdsTriables(documents.map((d) => `d:${d.id}`));
  return (
    <div className="bib-documents">
      <div className="bib-documents-barre">
        <span>{pluriel(documents.length, "{n} document", "{n} documents")}</span>
        <div className="bib-bascule" role="group">
          <button type="button" aria-pressed={vue === "grid"} onClick={() => choisir("grid")}>
            {traduire("Aperçus")}
          </button>
          <button type="button" aria-pressed={vue === "list"} onClick={() => choisir("list")}>
            {traduire("Liste")}
          </button>
        </div>
      </div>
      <SortableContext items={ids} strategy={rectSortingStrategy}>
        <ul className={vue === "list" ? "bib-docs-liste" : "bib-docs-grille"}>
          {documents.map((d) => (
            <CarteDocument
              key={d.id}
              doc={d}
              vue={vue}
              groupes={groupes}
              relire={relire}
              ranger={(doc, g) => void ranger(doc, g)}
              supprimer={(doc) => void supprimer(doc)}
              ouvrirSurcouche={setSurcouche}
            />
          ))}
        </ul>
      </SortableContext>
      {Surcouche && surcouche && <Surcouche doc={surcouche} fermer={() => setSurcouche(null)} />}
    </div>
  );
}

/**
 * A sortable list's ids, the same array while they keep their order: the
 * drag library takes a new array as a change of order and sets every item's
 * `transition` style for one drawing, then clears it at the next, two style
 * changes of every item for each list read again after the first frame.
 */
export function useIdsTriables(ids: string[]): string[] {
  const cle = ids.join("\n");
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the ids' content is the key
  return useMemo(() => ids, [cle]);
}

/** Keeps a flag up for the click that ends a drag, so that the click does not follow a link. */
export function useFinDeGlisser() {
  const juste = useRef(false);
  // The same functions at each drawing: rows that take them keep their drawing.
  return useMemo(
    () => ({
      marquer() {
        juste.current = true;
        setTimeout(() => (juste.current = false), 0);
      },
      /** For a link's onClick. */
      filtrer(e: { preventDefault(): void }) {
        if (juste.current) e.preventDefault();
      },
    }),
    [],
  );
}
