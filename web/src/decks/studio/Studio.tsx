// The card workshop (/flashcards/studio): the course document in one pane,
// the card editors in the other. A rectangle dragged over the document gives
// a PNG (annotations burned in) stored as a card picture: it goes into the
// text editor's last focused field, or becomes the occlusion picture. The
// same screen edits one note beside its source document.
//
// Address: `edit` (note), `doc` (course document), `retour` (a path of this
// page, else /flashcards), `deck` (preselected deck). Navigation state may
// carry `editNote` and `sourceDoc`.
import { ArrowLeft } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useLocation, useNavigate, useSearchParams } from "react-router";
import useSWR, { useSWRConfig } from "swr";
import { api, type NoteResume } from "../../api";
import { FenetreRaccourcis } from "../../lib/EditeurRaccourcis";
import { traduire, traduireMessageNatif } from "../../lib/i18n";
import { moduleActifObserve } from "../../lib/modules";
import { libelleRaccourci, raccourciPresse, type ActionRaccourci } from "../../lib/raccourcis";
import { ecrireStockage, lireStockage } from "../../lib/stockage";
import { ThemeToggle } from "../../lib/widgets";
import { DeckCards } from "../navigateur/DeckCards";
import { couleurDeType } from "../notes";
import { imageDuTransfert } from "../../cours/carnetEcrans/images";
import { storePastedImage } from "../images";
import { CardEditor, NoteEditor, OcclusionEditor, type ImageOcclusion, type PoigneeCardEditor } from "../editeurs";
import { estTypeTexte, type TypeTexte } from "../edition";
import { ChoixPaquet } from "./ChoixPaquet";
import { DocPicker } from "./DocPicker";
import {
  ZOOM_CARTES_MAX,
  ZOOM_CARTES_MIN,
  bornerPartage,
  documentOrdinateur,
  libelleRetour,
  lirePartage,
  lireZoomCartes,
  retourAccepte,
  type DocumentMontre,
} from "./regles";
import { SourceViewer } from "./SourceViewer";
import { EntreeImage } from "../../lib/widgets/EntreeImage";

const CLE_TYPE = "corvith.studioType";
const CLE_DECK = "corvith.studioDeck";
const CLE_PARTAGE = "corvith.studioSplit";
const CLE_ECHANGE = "corvith.studioSwap";
const CLE_ZOOM = "corvith.studioZoomCartes";

type TypeStudio = TypeTexte | "image_occlusion";

export const TYPES_STUDIO: readonly { type: TypeStudio; libelle: string; action: ActionRaccourci; aide: string }[] = [
  { type: "cloze", libelle: "Cloze", action: "typeCloze", aide: "Mécanismes, cascades, énumérations, classifications — le type roi du texte médical (physio, pharmaco, immuno)." },
  { type: "basic", libelle: "Basique", action: "typeBasic", aide: "Définition, fait isolé, « qu'est-ce que X » (biochimie, sémio)." },
  { type: "basic_reversed", libelle: "Inversée", action: "typeReversed", aide: "Terme ↔ définition dans les deux sens (vocabulaire, éponymes)." },
  { type: "basic_typein", libelle: "Saisie", action: "typeTypein", aide: "Ce qu'il faut écrire exactement : posologies, valeurs biologiques." },
  { type: "image_occlusion", libelle: "Occlusion", action: "typeOcclusion", aide: "Masquer des zones d'un schéma (anatomie, histologie, radio)." },
];

function typeRetenu(): TypeStudio {
  const t = lireStockage(CLE_TYPE);
  return t === "image_occlusion" || estTypeTexte(t) ? t : "cloze";
}

interface EtatNavigation {
  readonly editNote?: NoteResume;
  readonly sourceDoc?: { id: string; kind: string; title: string; chapterId: string | null };
}

const montre = (d: { id: string; kind: string; title: string; chapterId: string | null }): DocumentMontre => ({
  id: d.id,
  kind: d.kind === "image" ? "image" : "pdf",
  title: d.title,
  chapterId: d.chapterId,
});

export function Studio() {
  const [params] = useSearchParams();
  const etatNav = (useLocation().state ?? null) as EtatNavigation | null;
  const navigate = useNavigate();
  const { mutate } = useSWRConfig();
  const retour = retourAccepte(params.get("retour"));
  const editId = params.get("edit") ?? etatNav?.editNote?.id ?? null;
  const edition = editId !== null;
  const coursActif = moduleActifObserve("cours");

  // ---- The note being edited ----
  const [note, setNote] = useState<NoteResume | null>(etatNav?.editNote ?? null);
  const [erreurNote, setErreurNote] = useState<string | null>(null);
  useEffect(() => {
    if (!editId || note?.id === editId) return undefined;
    let vivant = true;
    api.getNote(editId).then(
      (r) => vivant && setNote(r.note),
      (e: unknown) => vivant && setErreurNote(e instanceof Error ? traduireMessageNatif(e.message) : String(e)),
    );
    return () => {
      vivant = false;
    };
  }, [editId, note?.id]);

  // ---- The shown document ----
  const [doc, setDoc] = useState<DocumentMontre | null>(() => (etatNav?.sourceDoc ? montre(etatNav.sourceDoc) : null));
  const docDemande = params.get("doc") ?? note?.sourceDocumentId ?? null;
  useEffect(() => {
    if (!docDemande || doc?.id === docDemande) return undefined;
    let vivant = true;
    void api.listDocuments().then(({ documents }) => {
      const d = documents.find((x) => x.id === docDemande);
      if (vivant && d) setDoc(montre(d));
    });
    return () => {
      vivant = false;
    };
    // Only a new asked document is looked up; a document picked since stays.
  }, [docDemande]);

  // ---- Decks ----
  const decksLus = useRef(false);
  const { data: donneesDecks, isValidating } = useSWR("decks", () => {
    decksLus.current = true;
    return api.listDecks();
  });
  const { data: arbre } = useSWR("tree", () => api.tree());
  const decks = donneesDecks?.decks;
  // Only a list read in this run says a deck is gone: a view restored from the cache may predate it.
  const decksDuJour = decksLus.current && !isValidating ? decks : undefined;
  const [deckId, setDeckId] = useState<string | null>(() => params.get("deck"));
  const [choixOuvert, setChoixOuvert] = useState(false);
  const [nouveauDeck, setNouveauDeck] = useState<string | null>(null);
  const [navigateur, setNavigateur] = useState(false);
  if (decksDuJour && deckId !== null && !decksDuJour.some((d) => d.id === deckId)) setDeckId(null);
  const choixVu = useRef(false);
  useEffect(() => {
    if (edition || !decksDuJour || deckId !== null || choixVu.current) return;
    choixVu.current = true;
    setChoixOuvert(true);
  }, [edition, decksDuJour, deckId]);
  const choisirDeck = (id: string): void => {
    setDeckId(id);
    ecrireStockage(CLE_DECK, id);
    setChoixOuvert(false);
  };
  const creerDeck = async (nom: string): Promise<void> => {
    const d = await api.createDeck(nom, doc && !doc.fichier ? doc.chapterId : null);
    await mutate("decks");
    choisirDeck(d.id);
    setNouveauDeck(null);
  };
  const deck = decks?.find((d) => d.id === deckId) ?? null;

  // ---- Type ----
  const [type, setType] = useState<TypeStudio>(typeRetenu);
  const editeur = useRef<PoigneeCardEditor | null>(null);
  const premierType = useRef(true);
  useEffect(() => {
    if (premierType.current) {
      premierType.current = false;
      return;
    }
    if (type !== "image_occlusion") requestAnimationFrame(() => editeur.current?.focus());
  }, [type]);
  const choisirType = useCallback(
    (t: TypeStudio) => {
      if (edition) return;
      setType(t);
      ecrireStockage(CLE_TYPE, t);
    },
    [edition],
  );
  useEffect(() => {
    if (edition || navigateur) return undefined;
    const touche = (e: KeyboardEvent): void => {
      const t = TYPES_STUDIO.find((x) => raccourciPresse(e, x.action));
      if (!t) return;
      e.preventDefault();
      choisirType(t.type);
    };
    window.addEventListener("keydown", touche);
    return () => window.removeEventListener("keydown", touche);
  }, [edition, navigateur, choisirType]);

  // ---- Panes and zoom ----
  const [partage, setPartage] = useState(() => lirePartage(lireStockage(CLE_PARTAGE)));
  const [echange, setEchange] = useState(() => lireStockage(CLE_ECHANGE) === "1");
  const [zoomCartes, setZoomCartes] = useState(() => lireZoomCartes(lireStockage(CLE_ZOOM)));
  const [vise, setVise] = useState<"poly" | "cartes">("poly");
  const [memo, setMemo] = useState(false);
  const [raccourcis, setRaccourcis] = useState(false);
  const [barre, setBarre] = useState<HTMLElement | null>(null);
  const panes = useRef<HTMLDivElement | null>(null);
  const tire = useRef<number | null>(null);
  const poserPartage = (v: number): void => {
    const b = bornerPartage(v);
    setPartage(b);
    ecrireStockage(CLE_PARTAGE, String(b));
  };
  const poserZoomCartes = (z: number): void => {
    const v = Math.min(ZOOM_CARTES_MAX, Math.max(ZOOM_CARTES_MIN, z));
    setZoomCartes(v);
    ecrireStockage(CLE_ZOOM, String(v));
  };

  // ---- Crops ----
  const [image, setImage] = useState<ImageOcclusion | null>(null);
  const surCrop = useCallback(
    async (png: Blob) => {
      try {
        const r = await storePastedImage(png);
        if (!edition && type === "image_occlusion") setImage(r);
        else editeur.current?.insertImage(r.key, r.url);
      } catch (e) {
        window.alert(traduire("Échec de la capture : {erreur}", { erreur: e instanceof Error ? e.message : String(e) }));
      }
    },
    [edition, type],
  );

  // Without a picture yet, one pasted outside the document pane (or chosen) becomes the occlusion picture.
  const prendreImage = useCallback(async (f: Blob) => {
    try {
      setImage(await storePastedImage(f));
    } catch (e) {
      window.alert(traduire("Échec de l'image : {erreur}", { erreur: e instanceof Error ? e.message : String(e) }));
    }
  }, []);
  useEffect(() => {
    if (edition || type !== "image_occlusion" || image) return undefined;
    const surCollage = (e: ClipboardEvent): void => {
      if (e.defaultPrevented) return;
      const f = imageDuTransfert(e.clipboardData);
      if (!f) return;
      e.preventDefault();
      void prendreImage(f);
    };
    document.addEventListener("paste", surCollage);
    return () => document.removeEventListener("paste", surCollage);
  }, [edition, type, image, prendreImage]);
  const fichierImage = useRef<HTMLInputElement | null>(null);

  const apresAjout = (): void => {
    void mutate("decks");
    void mutate("fcstats");
  };
  const fichier = useRef<HTMLInputElement | null>(null);
  const sourceId = doc && !doc.fichier ? doc.id : null;

  let editeurPane;
  if (edition) {
    editeurPane = erreurNote ? (
      <p className="editeur-erreur">{erreurNote}</p>
    ) : !note ? (
      <p className="muted">{traduire("Chargement de la carte…")}</p>
    ) : (
      <NoteEditor ref={editeur} key={note.id} note={note} onSaved={() => navigate(retour)} onCancel={() => navigate(retour)} />
    );
  } else if (type === "image_occlusion") {
    editeurPane = image ? (
      <OcclusionEditor deckId={deckId} image={image} onImage={(f) => surCrop(f)} onRetirerImage={() => setImage(null)} onAdded={apresAjout} sourceDocumentId={sourceId} />
    ) : (
      <div className="occ-vide">
        <p>{traduire("Tire un rectangle sur le poly : il deviendra l'image à masquer.")}</p>
        <button type="button" className="btn ghost" onClick={() => fichierImage.current?.click()}>
          {traduire("Choisir une image…")}
        </button>
        <EntreeImage ref={fichierImage} onImage={(f) => void prendreImage(f)} />
      </div>
    );
  } else {
    editeurPane = <CardEditor ref={editeur} key={type} deckId={deckId} fixedType={type} onAdded={apresAjout} sourceDocumentId={sourceId} />;
  }
  const seul = edition && note !== null && !doc && !docDemande;

  const paneDoc = (
    <div className="studio-pane studio-pane-doc" onPointerDownCapture={() => setVise("poly")} style={{ flexBasis: `${(echange ? 1 - partage : partage) * 100}%` }}>
      <SourceViewer
        document={doc}
        onCrop={(png) => void surCrop(png)}
        barre={edition ? null : barre}
        zoomCartes={{ value: zoomCartes, set: poserZoomCartes, active: vise === "cartes", aim: () => setVise((v) => (v === "cartes" ? "poly" : "cartes")) }}
      />
    </div>
  );
  const paneCartes = (
    <div className="studio-pane studio-pane-cartes" onPointerDownCapture={() => setVise("cartes")} style={{ flexBasis: seul ? "100%" : `${(echange ? partage : 1 - partage) * 100}%` }}>
      <div className="studio-cartes" style={{ zoom: zoomCartes }}>
        {editeurPane}
      </div>
    </div>
  );
  const separateur = (
    <div
      className="studio-separateur"
      role="separator"
      aria-orientation="vertical"
      title={traduire("Glisser pour redimensionner")}
      onPointerDown={(e) => {
        e.preventDefault();
        tire.current = e.pointerId;
        e.currentTarget.setPointerCapture?.(e.pointerId);
      }}
      onPointerMove={(e) => {
        if (tire.current !== e.pointerId || !panes.current) return;
        const r = panes.current.getBoundingClientRect();
        poserPartage((e.clientX - r.left) / r.width);
      }}
      onPointerUp={() => (tire.current = null)}
    />
  );

  return (
    <section className="studio" data-type={edition ? undefined : type}>
      <header className="studio-entete">
        <Link className="icon-btn studio-retour" to={retour} title={traduire(libelleRetour(retour))} aria-label={traduire(libelleRetour(retour))}>
          <ArrowLeft size={16} aria-hidden />
          <span>{traduire(libelleRetour(retour))}</span>
        </Link>
        <h1>{edition ? traduire("Modifier une carte") : traduire("Créer des cartes")}</h1>
        {!edition ? (
          <span className="studio-deck-choix">
            <label>
              {traduire("Deck")}{" "}
              <select className="studio-deck" value={deckId ?? ""} onChange={(e) => e.target.value && choisirDeck(e.target.value)}>
                {(decks ?? []).length === 0 ? <option value="">{traduire("— aucun deck —")}</option> : null}
                {deckId === null && (decks ?? []).length > 0 ? <option value="" /> : null}
                {(decks ?? []).map((d) => (
                  <option key={d.id} value={d.id}>
                    {d.name}
                  </option>
                ))}
              </select>
            </label>
            {nouveauDeck === null ? (
              <button type="button" className="btn ghost" onClick={() => setNouveauDeck("")}>
                {traduire("Nouveau deck")}
              </button>
            ) : (
              <form
                className="studio-nouveau-deck"
                onSubmit={(e) => {
                  e.preventDefault();
                  if (nouveauDeck.trim()) void creerDeck(nouveauDeck.trim());
                }}
              >
                <input
                  autoFocus
                  value={nouveauDeck}
                  placeholder={traduire("Nom du deck")}
                  aria-label={traduire("Nom du deck")}
                  onChange={(e) => setNouveauDeck(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Escape") {
                      e.preventDefault();
                      setNouveauDeck(null);
                    }
                  }}
                />
                <button type="submit" className="btn">
                  {traduire("Créer")}
                </button>
              </form>
            )}
            <button type="button" className="btn ghost" disabled={!deck} title={deck ? undefined : traduire("Choisir un paquet d'abord")} onClick={() => setNavigateur(true)}>
              {traduire("Voir et modifier les cartes de ce paquet")}
            </button>
          </span>
        ) : null}
        <span className="studio-poly">
          {traduire("Poly")}{" "}
          {coursActif ? (
            <DocPicker courant={doc} choisir={(d) => setDoc(montre(d))} />
          ) : (
            <>
              <button type="button" className="btn ghost" onClick={() => fichier.current?.click()}>
                {traduire("Ouvrir un fichier…")}
              </button>
              <input
                ref={fichier}
                type="file"
                hidden
                accept="application/pdf,.pdf,image/*"
                onChange={(e) => {
                  const f = e.target.files?.[0];
                  e.target.value = "";
                  if (f) setDoc(documentOrdinateur(f));
                }}
              />
            </>
          )}
        </span>
        <button
          type="button"
          className="btn ghost"
          onClick={() => {
            const v = !echange;
            setEchange(v);
            ecrireStockage(CLE_ECHANGE, v ? "1" : "0");
            poserPartage(1 - partage);
          }}
        >
          {traduire(echange ? "Remettre le poly à gauche" : "Passer le poly à droite")}
        </button>
        <button type="button" className="btn ghost" onClick={() => setMemo(true)}>
          {traduire("Quel type pour quoi ?")}
        </button>
        <button type="button" className="btn ghost" onClick={() => setRaccourcis(true)}>
          {traduire("Raccourcis clavier")}
        </button>
        <ThemeToggle />
      </header>
      {!edition ? (
        <div className="studio-types">
          <div className="seg" role="group">
            {TYPES_STUDIO.map((t) => (
              <button key={t.type} type="button" className={t.type === type ? "seg-item on" : "seg-item"} aria-pressed={t.type === type} data-type={t.type} title={traduire(t.aide)} onClick={() => choisirType(t.type)}>
                <span className="studio-point" style={{ background: couleurDeType(t.type) }} aria-hidden />
                {traduire(t.libelle)} <kbd>{libelleRaccourci(t.action)}</kbd>
              </button>
            ))}
          </div>
          <div className="studio-barre-doc" ref={setBarre} />
        </div>
      ) : null}
      <div className="studio-panes" ref={panes} data-echange={echange ? "1" : "0"}>
        {seul ? (
          paneCartes
        ) : echange ? (
          <>
            {paneCartes}
            {separateur}
            {paneDoc}
          </>
        ) : (
          <>
            {paneDoc}
            {separateur}
            {paneCartes}
          </>
        )}
      </div>
      {memo ? (
        <div className="studio-memo" onClick={() => setMemo(false)}>
          <div className="studio-memo-carte">
            <h2>{traduire("Quel type de carte pour quoi ?")}</h2>
            {TYPES_STUDIO.map((t) => (
              <p key={t.type}>{`${traduire(t.libelle)} — ${traduire(t.aide)}`}</p>
            ))}
            <p>{traduire("Occlusion « tout caché » = apprentissage exhaustif ; « un seul caché » = rapports spatiaux.")}</p>
          </div>
        </div>
      ) : null}
      {raccourcis ? <FenetreRaccourcis onClose={() => setRaccourcis(false)} /> : null}
      {navigateur && deck ? <DeckCards deckId={deck.id} deckName={deck.name || traduire("Paquet")} total={deck.total} onClose={() => setNavigateur(false)} onChange={apresAjout} /> : null}
      {choixOuvert && decks ? (
        <ChoixPaquet
          decks={decks}
          arbre={arbre ?? null}
          dernier={lireStockage(CLE_DECK)}
          choisir={choisirDeck}
          creer={creerDeck}
          annuler={() => {
            setChoixOuvert(false);
            navigate(retour);
          }}
        />
      ) : null}
    </section>
  );
}
