// The attachments of an open document: the four gestures (file, photo, voice
// memo, link) and the list. Labels and addresses reach the page as text
// only; a link is checked again before it is opened, as another device may
// have written the row. A failed addition clears the busy mark and leaves the
// list as it was, with a short reason.
import { FileText, Image, Link2, Mic, Trash2 } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { EVENEMENT_CHANGEMENT } from "../../db";
import { openUrl } from "../../lib/bridge";
import { traduire } from "../../lib/i18n";
import { libelleCommande } from "../../lib/raccourcis";
import { ajouterPiece, listerPieces, supprimerPiece, type NouvellePiece, type Piece } from "../annotations";
import { imageDuPressePapiers, imageDuTransfert } from "./images";
import { adresseWeb, extensionImage, libelleEtExtension, libellePhotoCollee, memoAGarder } from "./regles";
import { EntreeImage } from "../../lib/widgets/EntreeImage";

export type Geste = "fichier" | "photo" | "vocal" | "lien";

const raison = (e: unknown): string => (e instanceof Error && e.message !== "" ? e.message : traduire("Échec de l'enregistrement."));

export interface PiecesObservees {
  readonly pieces: Piece[];
  readonly occupe: boolean;
  readonly echec: string | null;
  readonly ajouter: (p: Omit<NouvellePiece, "documentId">) => Promise<boolean>;
  readonly supprimer: (id: string) => void;
}

/** The attachments of a document, read again at every change event. */
export function piecesObservees(documentId: string): PiecesObservees {
  const lire = useCallback(() => listerPieces({ documentId }), [documentId]);
  const [pieces, setPieces] = useState<Piece[]>(lire);
  const [occupe, setOccupe] = useState(false);
  const [echec, setEchec] = useState<string | null>(null);
  useEffect(() => {
    const relire = (): void => setPieces(lire());
    relire();
    window.addEventListener(EVENEMENT_CHANGEMENT, relire);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, relire);
  }, [lire]);
  return {
    pieces,
    occupe,
    echec,
    ajouter: async (p) => {
      setOccupe(true);
      setEchec(null);
      try {
        await ajouterPiece({ ...p, documentId });
        return true;
      } catch (e) {
        setEchec(raison(e));
        return false;
      } finally {
        setOccupe(false);
        setPieces(lire());
      }
    },
    supprimer: (id) => {
      setPieces((l) => l.filter((x) => x.id !== id));
      void supprimerPiece(id).catch((e: unknown) => setEchec(raison(e)));
    },
  };
}

/** Opens an attachment: a web address through the desktop, a file from the notebook folder. */
async function ouvrirPiece(p: Piece): Promise<void> {
  if (p.genre === "link") {
    const adresse = adresseWeb(p.url);
    if (!adresse) throw new Error(traduire("Ce lien n'est pas une adresse web : il n'est pas ouvert."));
    await openUrl(adresse);
    return;
  }
  await (await import("..")).ouvrirFichierCarnet(`att:${p.id}`, p.r2Key);
}

const ICONES = { link: Link2, file: FileText, audio: Mic, image: Image } as const;

/** The voice memo: records from the microphone until stopped. */
export function MemoVocal({ onFini, occupe }: { readonly onFini: (enregistrement: Blob, secondes: number, titre: string) => void; readonly occupe: boolean }) {
  const [titre, setTitre] = useState("");
  const titreCourant = useRef(titre);
  titreCourant.current = titre;
  const [secondes, setSecondes] = useState<number | null>(null);
  const [echec, setEchec] = useState<string | null>(null);
  const enCours = useRef<{ rec: MediaRecorder; flux: MediaStream; debut: number; minuterie: number } | null>(null);

  useEffect(() => () => arreterTout(), []);

  function arreterTout(): void {
    const e = enCours.current;
    if (!e) return;
    window.clearInterval(e.minuterie);
    if (e.rec.state !== "inactive") e.rec.stop();
    for (const piste of e.flux.getTracks()) piste.stop();
  }

  const demarrer = async (): Promise<void> => {
    setEchec(null);
    try {
      const flux = await navigator.mediaDevices.getUserMedia({ audio: true });
      const rec = new MediaRecorder(flux);
      const morceaux: Blob[] = [];
      const debut = Date.now();
      rec.ondataavailable = (ev) => morceaux.push(ev.data);
      rec.onstop = () => {
        const duree = (Date.now() - debut) / 1000;
        for (const piste of flux.getTracks()) piste.stop();
        enCours.current = null;
        setSecondes(null);
        onFini(new Blob(morceaux, { type: rec.mimeType || "audio/webm" }), duree, titreCourant.current);
        setTitre("");
      };
      try {
        rec.start();
      } catch (e) {
        for (const piste of flux.getTracks()) piste.stop();
        throw e;
      }
      // A web view that cannot encode sound leaves the recorder stopped (and
      // would never end the recording): the microphone is released at once.
      if (rec.state !== "recording") {
        for (const piste of flux.getTracks()) piste.stop();
        throw new Error("enregistreur inactif");
      }
      rec.onerror = () => {
        arreterTout();
        enCours.current = null;
        setSecondes(null);
        setEchec(traduire("Micro indisponible ici. Dépose un fichier audio à la place."));
      };
      const minuterie = window.setInterval(() => setSecondes(Math.floor((Date.now() - debut) / 1000)), 500);
      enCours.current = { rec, flux, debut, minuterie };
      setSecondes(0);
    } catch (e) {
      const refuse = e instanceof DOMException && (e.name === "NotAllowedError" || e.name === "SecurityError");
      setEchec(
        refuse
          ? traduire("Micro refusé. Autorise-le dans les réglages, ou dépose un fichier audio.")
          : traduire("Micro indisponible ici. Dépose un fichier audio à la place."),
      );
    }
  };

  const arreter = (): void => {
    const e = enCours.current;
    if (!e) return;
    window.clearInterval(e.minuterie);
    e.rec.stop();
  };

  return (
    <div className="memo-vocal">
      <input
        value={titre}
        onChange={(e) => setTitre(e.target.value)}
        placeholder={traduire("Titre du mémo (facultatif) — ex. : ce que je n'ai pas compris")}
      />
      {secondes === null ? (
        <button type="button" disabled={occupe} onClick={() => void demarrer()}>
          {traduire("Enregistrer un mémo")}
        </button>
      ) : (
        <button type="button" className="danger" onClick={arreter}>
          {traduire("Arrêter ({secondes} s)", { secondes })}
        </button>
      )}
      {echec ? <p className="erreur">{echec}</p> : null}
    </div>
  );
}

const GESTES: readonly { geste: Geste; libelle: string; aide: string; Icone: typeof FileText }[] = [
  { geste: "fichier", libelle: "Fichier", aide: "Joindre un PDF, un Word, un tableur", Icone: FileText },
  { geste: "photo", libelle: "Photo", aide: "Coller une capture, ou choisir une image du Finder", Icone: Image },
  { geste: "vocal", libelle: "Vocal", aide: "Dicter un mémo au micro", Icone: Mic },
  { geste: "lien", libelle: "Lien", aide: "Garder l'adresse d'une page web", Icone: Link2 },
];

const dansUnChamp = (cible: EventTarget | null): boolean =>
  cible instanceof HTMLElement && (cible.isContentEditable || cible.matches("input, textarea, select"));

/** The attachments panel of a document. */
export function PanneauPieces({ pieces, avecTitre = true }: { readonly pieces: PiecesObservees; readonly avecTitre?: boolean }) {
  const [ouvert, setOuvert] = useState<Geste | null>(null);
  const [adresse, setAdresse] = useState("");
  const [nomLien, setNomLien] = useState("");
  const [echec, setEchec] = useState<string | null>(null);
  const choixFichier = useRef<HTMLInputElement>(null);
  const choixImage = useRef<HTMLInputElement>(null);
  const coller = libelleCommande("V");

  const ajouterFichier = async (f: File): Promise<void> => {
    const { libelle, ext } = libelleEtExtension(f.name);
    if (await pieces.ajouter({ genre: f.type.startsWith("image/") ? "image" : "file", libelle, ext, fichier: f })) setOuvert(null);
  };
  const ajouterPhoto = async (image: Blob, nom?: string): Promise<void> => {
    const libelle = nom ? libelleEtExtension(nom).libelle : libellePhotoCollee(new Date());
    if (await pieces.ajouter({ genre: "image", libelle, ext: extensionImage(image.type), fichier: image })) setOuvert(null);
  };

  // While the photo tab is open, a picture pasted outside a text field is added.
  useEffect(() => {
    if (ouvert !== "photo") return;
    const surCollage = (e: ClipboardEvent): void => {
      if (dansUnChamp(e.target) || dansUnChamp(document.activeElement)) return;
      const image = imageDuTransfert(e.clipboardData);
      if (!image) return;
      e.preventDefault();
      void ajouterPhoto(image, image.name !== "image.png" && image.name !== "" ? image.name : undefined);
    };
    document.addEventListener("paste", surCollage);
    return () => document.removeEventListener("paste", surCollage);
  });

  const accrocher = async (): Promise<void> => {
    const url = adresseWeb(adresse);
    if (!url) {
      setEchec(traduire("Seules les adresses web (http ou https) peuvent être gardées."));
      return;
    }
    setEchec(null);
    if (await pieces.ajouter({ genre: "link", url, libelle: nomLien.trim() !== "" ? nomLien.trim() : adresse.trim() })) {
      setAdresse("");
      setNomLien("");
      setOuvert(null);
    }
  };

  return (
    <section className="pieces">
      {avecTitre ? <h3>{traduire("Pièces jointes")}</h3> : null}
      <div role="group" aria-label={traduire("Qu'est-ce que tu accroches ?")} className="pieces-gestes">
        {GESTES.map(({ geste, libelle, aide, Icone }) => (
          <button key={geste} type="button" aria-pressed={ouvert === geste} title={traduire(aide)} onClick={() => setOuvert((o) => (o === geste ? null : geste))}>
            <Icone size={14} /> {traduire(libelle)}
          </button>
        ))}
      </div>
      {ouvert === "fichier" ? (
        <div className="pieces-geste">
          <p>{traduire("Un PDF, un Word, une photo du cahier. Le fichier est copié dans le dossier du groupe, à côté du poly dont il parle.")}</p>
          <input ref={choixFichier} type="file" hidden onChange={(e) => { const f = e.target.files?.[0]; e.target.value = ""; if (f) void ajouterFichier(f); }} />
          <button type="button" disabled={pieces.occupe} onClick={() => choixFichier.current?.click()}>
            {pieces.occupe ? traduire("Copie en cours…") : traduire("Choisir un fichier")}
          </button>
        </div>
      ) : null}
      {ouvert === "photo" ? (
        <div className="pieces-geste">
          <p>{traduire("Une capture d'écran, la photo du tableau, un bout de diaporama. Colle-la ({raccourci}) — ou va la chercher dans le Finder.", { raccourci: coller })}</p>
          <button
            type="button"
            disabled={pieces.occupe}
            onClick={async () => {
              const image = await imageDuPressePapiers();
              if (image) void ajouterPhoto(image);
              else setEchec(traduire("Le presse-papier ne se laisse pas lire : fais {raccourci} ici.", { raccourci: coller }));
            }}
          >
            {traduire("Coller la photo")}
          </button>
          <EntreeImage ref={choixImage} onImage={(f) => void ajouterPhoto(f, f.name)} />
          <button type="button" disabled={pieces.occupe} onClick={() => choixImage.current?.click()}>
            {traduire("Choisir une image…")}
          </button>
        </div>
      ) : null}
      {ouvert === "vocal" ? (
        <MemoVocal
          occupe={pieces.occupe}
          onFini={(enregistrement, secondes, titre) => {
            const memo = memoAGarder(enregistrement, secondes, titre);
            if (memo) void pieces.ajouter({ genre: "audio", libelle: memo.libelle, ext: memo.ext, fichier: new Blob([enregistrement], { type: memo.mime }) });
          }}
        />
      ) : null}
      {ouvert === "lien" ? (
        <div className="pieces-geste">
          <input type="url" value={adresse} placeholder="https://" onChange={(e) => setAdresse(e.target.value)} />
          <input value={nomLien} placeholder={traduire("Nom du lien (facultatif)")} onChange={(e) => setNomLien(e.target.value)} />
          <button type="button" disabled={adresse.trim() === "" || pieces.occupe} onClick={() => void accrocher()}>
            {traduire("Accrocher le lien")}
          </button>
        </div>
      ) : null}
      {echec ?? pieces.echec ? <p className="erreur">{echec ?? pieces.echec}</p> : null}
      {pieces.pieces.length === 0 ? (
        <p className="vide">
          {traduire("Rien d'accroché à ce poly. Le TD corrigé, la photo du tableau, le mémo vocal de la fin du cours : tout ce qui va AVEC le document se range ici.")}
        </p>
      ) : (
        <ul className="pieces-liste">
          {pieces.pieces.map((p) => {
            const Icone = ICONES[p.genre];
            return (
              <li key={p.id}>
                <button type="button" className="piece" onClick={() => void ouvrirPiece(p).catch((e: unknown) => setEchec(raison(e)))}>
                  <Icone size={14} /> <span>{p.libelle}</span>
                </button>
                <button type="button" className="icone" title={traduire("Retirer cette pièce")} aria-label={traduire("Retirer cette pièce")} onClick={() => pieces.supprimer(p.id)}>
                  <Trash2 size={14} />
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
