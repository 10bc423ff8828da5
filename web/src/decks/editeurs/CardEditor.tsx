// The text editor of cloze, basic, reversed and type-in notes: the type
// switch, the fields with their pins, the toolbar (styles, exponent, index,
// formula, cloze making and stepping, pictures), the live preview of
// formulas, the duplicate warning, tags, context fields, and saving through
// the facade (a new note, or an edit that keeps what the editor does not
// show).
import { Bold, ChevronLeft, ChevronRight, ImagePlus, Italic, Pin, Plus, Sigma, Subscript, Superscript, Underline, X } from "lucide-react";
import { useEffect, useImperativeHandle, useRef, useState, type KeyboardEvent, type Ref } from "react";
import { api, type NoteResume } from "../../api";
import { PALETTES_ANNOTATION } from "../../cours/annotations";
import { traduire } from "../../lib/i18n";
import { libelleCommande, raccourciPresse, libelleRaccourci } from "../../lib/raccourcis";
import { ecrireStockage, lireStockage, lireStockageJson } from "../../lib/stockage";
import {
  DoublePression,
  ajouterTag,
  champsAEnregistrer,
  champsDuType,
  estTypeTexte,
  htmlVide,
  marqueurCloze,
  numeroDepart,
  pasCloze,
  sortieCloze,
  typeStocke,
  type TypeTexte,
} from "../edition";
import { champsDe, typeAffiche } from "../notes";
import { htmlImage, resolveImageKeys, storePastedImage } from "../images";
import { htmlCarte } from "../rendu";
import { decalageCaret, insererTexte, placerCaret, selectionnerTexte } from "./caret";
import { MenusStyle } from "./MenusStyle";
import { RichField, type PoigneeRichField } from "./RichField";
import { EntreeImage } from "../../lib/widgets/EntreeImage";

const CLE_TYPE = "corvith.lastNoteType";
const CLE_EPINGLES = "corvith.stickyFields";

export const LIBELLES_TYPES: readonly (readonly [TypeTexte, string])[] = [
  ["cloze", "Cloze"],
  ["basic", "Basique"],
  ["basic_reversed", "+ inversée"],
  ["basic_typein", "Saisie"],
];

export function dernierType(): TypeTexte {
  const t = lireStockage(CLE_TYPE);
  return estTypeTexte(t) ? t : "cloze";
}

export function retenirType(t: TypeTexte): void {
  ecrireStockage(CLE_TYPE, t);
}

function epingles(): Set<string> {
  const brut = lireStockageJson(CLE_EPINGLES);
  return new Set(Array.isArray(brut) ? brut.filter((x): x is string => typeof x === "string") : []);
}

export interface PoigneeCardEditor {
  insertImage(key: string, url: string): void;
  focus(): void;
}

export interface ProprietesCardEditor {
  readonly ref?: Ref<PoigneeCardEditor>;
  readonly deckId: string | null;
  readonly fixedType?: TypeTexte;
  readonly onAdded?: () => void;
  readonly sourceDocumentId?: string | null;
  readonly note?: NoteResume;
  readonly onSaved?: () => void;
  readonly onCancel?: () => void;
}

interface Contexte {
  readonly id: number;
  nom: string;
  /** The HTML it starts with (an edited note's). */
  readonly html?: string;
}

export function CardEditor({ ref, deckId, fixedType, onAdded, sourceDocumentId, note, onSaved, onCancel }: ProprietesCardEditor) {
  const edition = note !== undefined;
  const [type, setType] = useState<TypeTexte>(() => {
    if (fixedType) return fixedType;
    if (note) {
      const t = typeAffiche(note.type, champsDe(note.fields));
      return estTypeTexte(t) ? t : "basic";
    }
    return dernierType();
  });
  const champs = champsDuType(type);
  const principal = champs[0]!.cle;
  const refs = useRef(new Map<string, PoigneeRichField | null>());
  const refsContexte = useRef(new Map<number, PoigneeRichField | null>());
  const [numero, setNumero] = useState(1);
  const [pins, setPins] = useState(epingles);
  const [tags, setTags] = useState<string[]>(() => (Array.isArray(champsDe(note?.fields).tags) ? [...(champsDe(note?.fields).tags as string[])] : []));
  const [saisieTag, setSaisieTag] = useState("");
  const [contexte, setContexte] = useState<Contexte[]>([]);
  const [doublon, setDoublon] = useState(false);
  const [erreur, setErreur] = useState<string | null>(null);
  const [enCours, setEnCours] = useState(false);
  const [ajoutee, setAjoutee] = useState(false);
  const [focalise, setFocalise] = useState<string>(principal);
  const [apercu, setApercu] = useState<string>("");
  const [versionTexte, setVersionTexte] = useState(0);
  const double = useRef(new DoublePression());
  const boutonEnregistrer = useRef<HTMLButtonElement>(null);
  const prochainContexte = useRef(0);
  const fichier = useRef<HTMLInputElement>(null);

  const champ = (cle: string) => refs.current.get(cle) ?? null;
  const champActif = () => champ(focalise) ?? champ(principal);

  // ---- Filling an edited note ----
  useEffect(() => {
    if (!note) return;
    let vivant = true;
    const f = champsDe(note.fields);
    void (async () => {
      for (const c of champsDuType(type)) {
        const html = typeof f[c.cle] === "string" ? (f[c.cle] as string) : "";
        const resolu = await resolveImageKeys(html);
        if (vivant) champ(c.cle)?.setHtml(resolu);
      }
      const items = Array.isArray(f.context) ? f.context : [];
      const lus: Contexte[] = [];
      for (const c of items) {
        lus.push({
          id: prochainContexte.current++,
          nom: typeof c?.label === "string" ? c.label : "",
          html: await resolveImageKeys(typeof c?.html === "string" ? c.html : ""),
        });
      }
      if (!vivant) return;
      setContexte(lus);
      setNumero(numeroDepart(typeof f.text === "string" ? f.text : ""));
      champ(champsDuType(type)[0]!.cle)?.focus();
    })();
    return () => {
      vivant = false;
    };
    // Filled once per edited note.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [note?.id]);

  // ---- Duplicate warning ----
  useEffect(() => {
    const texte = champ(principal)?.getText() ?? "";
    if (texte.trim() === "") {
      setDoublon(false);
      return;
    }
    const t = setTimeout(() => {
      void api.checkDuplicate(texte, note?.id ?? null).then((r) => {
        if ((champ(principal)?.getText() ?? "") === texte) setDoublon(r.duplicate);
      });
    }, 400);
    return () => clearTimeout(t);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [versionTexte, principal]);

  useImperativeHandle(ref, () => ({
    insertImage: (key, url) => champActif()?.insertHtml(htmlImage(key, url)),
    focus: () => champ(principal)?.focus(),
  }));

  const surSaisie = (cle: string) => {
    setErreur(null);
    if (cle === principal) setVersionTexte((v) => v + 1);
    const html = champ(cle)?.getHtml() ?? "";
    setApercu(html.includes("$") ? html : "");
  };

  const changerType = (t: TypeTexte) => {
    setType(t);
    retenirType(t);
    setFocalise(champsDuType(t)[0]!.cle);
  };

  // ---- Cloze ----
  const elementTexte = () => champ("text")?.element() ?? null;

  const poserCloze = () => {
    const el = elementTexte();
    if (!el) return;
    if (document.activeElement !== el) el.focus();
    const selection = document.getSelection()?.toString() ?? "";
    const { texte, caret } = marqueurCloze(numero, selection);
    const debut = decalageCaret(el);
    insererTexte(texte);
    const fin = decalageCaret(el);
    if (fin !== null) placerCaret(el, fin - (texte.length - caret));
    else if (debut !== null) placerCaret(el, debut + caret);
    surSaisie("text");
  };

  const pas = (sens: 1 | -1) => {
    const el = elementTexte();
    const caret = el && document.activeElement === el ? decalageCaret(el) : null;
    if (!el || caret === null) {
      setNumero((n) => Math.max(1, n + sens));
      return;
    }
    const r = pasCloze(el.textContent ?? "", caret, numero, sens);
    setNumero(r.numero);
    if (r.chiffres) {
      selectionnerTexte(el, r.chiffres.debut, r.chiffres.fin);
      insererTexte(String(r.numero));
      placerCaret(el, r.caret);
      surSaisie("text");
    }
  };

  const surToucheChamp = (cle: string) => (e: KeyboardEvent<HTMLDivElement>) => {
    if (raccourciPresse(e, "save")) {
      e.preventDefault();
      void enregistrer();
      return;
    }
    if (type === "cloze" && cle === "text") {
      if (raccourciPresse(e, "cloze")) {
        e.preventDefault();
        const genre = double.current.presser(e.timeStamp, e.repeat);
        if (genre === "simple") poserCloze();
        else if (genre === "double") pas(1);
        return;
      }
      if (raccourciPresse(e, "clozeSuivant")) {
        e.preventDefault();
        pas(1);
        return;
      }
      if (raccourciPresse(e, "clozePrecedent")) {
        e.preventDefault();
        pas(-1);
        return;
      }
      if (e.key === "Tab" && !e.shiftKey && !e.ctrlKey && !e.metaKey && !e.altKey) {
        const el = elementTexte()!;
        const caret = decalageCaret(el);
        const sortie = caret === null ? null : sortieCloze(el.textContent ?? "", caret);
        if (sortie !== null) {
          e.preventDefault();
          placerCaret(el, sortie);
          return;
        }
      }
    }
    if (e.key === "Tab" && !e.ctrlKey && !e.metaKey && !e.altKey) {
      const ordre = champs.map((c) => c.cle);
      const i = ordre.indexOf(cle as (typeof ordre)[number]);
      if (i < 0) return;
      e.preventDefault();
      const j = i + (e.shiftKey ? -1 : 1);
      if (j >= ordre.length) boutonEnregistrer.current?.focus();
      else if (j >= 0) champ(ordre[j]!)?.focus();
    }
  };

  // ---- Pictures ----
  const choisirImage = async (f: File | undefined) => {
    if (!f) return;
    try {
      const { key, url } = await storePastedImage(f);
      champActif()?.insertHtml(htmlImage(key, url));
    } catch (e) {
      setErreur(traduire("Échec de l'import : {erreur}", { erreur: e instanceof Error ? e.message : String(e) }));
    }
  };

  // ---- Tags ----
  const valider = (texte: string) => {
    setTags((t) => ajouterTag(t, texte));
    setSaisieTag("");
  };

  // ---- Saving ----
  const enregistrer = async () => {
    if (enCours) return;
    if (!edition && !deckId) return;
    const html: Record<string, string> = {};
    for (const c of champs) html[c.cle] = champ(c.cle)?.getHtml() ?? "";
    if (htmlVide(html[principal] ?? "")) {
      setErreur(type === "cloze" ? traduire("Écris le texte à trouer avant d'ajouter la carte.") : traduire("Écris le recto avant d'ajouter la carte."));
      champ(principal)?.focus();
      return;
    }
    const fields = champsAEnregistrer({
      type,
      html,
      tags: saisieTag.trim() !== "" ? ajouterTag(tags, saisieTag) : tags,
      contexte: contexte.map((c) => ({ nom: c.nom, html: refsContexte.current.get(c.id)?.getHtml() ?? "" })),
      sourceNoteId: typeof champsDe(note?.fields).sourceNoteId === "string" ? (champsDe(note?.fields).sourceNoteId as string) : null,
    });
    setEnCours(true);
    try {
      if (note) {
        await api.updateNote(note.id, fields);
        onSaved?.();
        return;
      }
      await api.createNote(deckId!, typeStocke(type), fields, sourceDocumentId ?? null);
      for (const c of champs) if (!pins.has(c.cle)) champ(c.cle)?.setHtml("");
      setContexte([]);
      setSaisieTag("");
      const texte = pins.has("text") ? (champ("text")?.getHtml() ?? "") : "";
      setNumero(numeroDepart(texte));
      setAjoutee(true);
      setTimeout(() => setAjoutee(false), 1200);
      setDoublon(false);
      setApercu("");
      champ(principal)?.focus();
      onAdded?.();
    } catch (e) {
      setErreur(e instanceof Error ? e.message : String(e));
    } finally {
      setEnCours(false);
    }
  };

  const basculerPin = (cle: string) => {
    const suivant = new Set(pins);
    if (suivant.has(cle)) suivant.delete(cle);
    else suivant.add(cle);
    setPins(suivant);
    ecrireStockage(CLE_EPINGLES, JSON.stringify([...suivant]));
  };

  const cmd = (lettre: string) => libelleCommande(lettre);
  const sansDeck = !edition && !deckId;

  return (
    <div className="card-editor">
      {!fixedType && !edition && (
        <div className="seg editeur-types" role="group">
          {LIBELLES_TYPES.map(([t, libelle]) => (
            <button key={t} type="button" className={t === type ? "seg-item on" : "seg-item"} aria-pressed={t === type} onClick={() => changerType(t)}>
              {traduire(libelle)}
            </button>
          ))}
        </div>
      )}
      <div className="editeur-outils" role="toolbar">
        <button type="button" className="icon-btn" title={traduire("Gras ({touche})", { touche: cmd("B") })} onMouseDown={(e) => e.preventDefault()} onClick={() => champActif()?.styler("bold")}>
          <Bold size={15} aria-hidden />
        </button>
        <button type="button" className="icon-btn" title={traduire("Italique ({touche})", { touche: cmd("I") })} onMouseDown={(e) => e.preventDefault()} onClick={() => champActif()?.styler("italic")}>
          <Italic size={15} aria-hidden />
        </button>
        <button type="button" className="icon-btn" title={traduire("Souligné ({touche})", { touche: cmd("U") })} onMouseDown={(e) => e.preventDefault()} onClick={() => champActif()?.styler("underline")}>
          <Underline size={15} aria-hidden />
        </button>
        <MenusStyle champ={champActif} surlignage={PALETTES_ANNOTATION.surlignage} />
        <button type="button" className="icon-btn" title={traduire("Exposant")} onMouseDown={(e) => e.preventDefault()} onClick={() => champActif()?.styler("superscript")}>
          <Superscript size={15} aria-hidden />
        </button>
        <button type="button" className="icon-btn" title={traduire("Indice")} onMouseDown={(e) => e.preventDefault()} onClick={() => champActif()?.styler("subscript")}>
          <Subscript size={15} aria-hidden />
        </button>
        <button
          type="button"
          className="icon-btn"
          title={traduire("Formule LaTeX ($…$) — aperçu live")}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            const f = champActif();
            const el = f?.element();
            if (!f || !el) return;
            if (!el.contains(document.activeElement) && document.activeElement !== el) el.focus();
            const sel = document.getSelection()?.toString() ?? "";
            insererTexte(`$${sel || "x^2"}$`);
            surSaisie(focalise);
          }}
        >
          <Sigma size={15} aria-hidden />
        </button>
        {type === "cloze" && (
          <>
            <button
              type="button"
              className="btn editeur-cloze"
              title={traduire("Trou c{n} ({poser}). Deux fois de suite ou {suivant} : numéro suivant ; {precedent} : précédent. Tab sort du trou.", {
                n: numero,
                poser: libelleRaccourci("cloze"),
                suivant: libelleRaccourci("clozeSuivant"),
                precedent: libelleRaccourci("clozePrecedent"),
              })}
              onMouseDown={(e) => e.preventDefault()}
              onClick={poserCloze}
            >
              {traduire("Cloze")} <span className="editeur-cloze-n">c{numero}</span>
            </button>
            <button
              type="button"
              className="icon-btn"
              disabled={numero <= 1}
              title={traduire("Trou précédent ({touche})", { touche: libelleRaccourci("clozePrecedent") })}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => pas(-1)}
            >
              <ChevronLeft size={15} aria-hidden />
            </button>
            <button
              type="button"
              className="icon-btn"
              title={traduire("Trou suivant ({touche})", { touche: libelleRaccourci("clozeSuivant") })}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => pas(1)}
            >
              <ChevronRight size={15} aria-hidden />
            </button>
          </>
        )}
        <button type="button" className="icon-btn" title={traduire("Insérer une image (ou colle-la)")} onMouseDown={(e) => e.preventDefault()} onClick={() => fichier.current?.click()}>
          <ImagePlus size={15} aria-hidden />
        </button>
        <EntreeImage ref={fichier} onImage={(f) => void choisirImage(f)} />
      </div>

      {champs.map((c) => (
        <div key={`${type}:${c.cle}`} className="editeur-champ" data-champ={c.cle}>
          <div className="editeur-champ-tete">
            <label className="editeur-libelle">{traduire(c.libelle)}</label>
            <button
              type="button"
              className={pins.has(c.cle) ? "icon-btn editeur-pin on" : "icon-btn editeur-pin"}
              title={traduire("Épingler (garder d'une carte à l'autre)")}
              aria-label={traduire("Épingler (garder d'une carte à l'autre)")}
              aria-pressed={pins.has(c.cle)}
              onClick={() => basculerPin(c.cle)}
            >
              <Pin size={13} aria-hidden />
            </button>
          </div>
          <RichField
            ref={(p) => {
              refs.current.set(c.cle, p);
            }}
            label={traduire(c.libelle)}
            placeholder={traduire(c.placeholder)}
            invalid={c.cle === principal && doublon}
            onFocus={() => {
              setFocalise(c.cle);
              const html = champ(c.cle)?.getHtml() ?? "";
              setApercu(html.includes("$") ? html : "");
            }}
            onInput={() => surSaisie(c.cle)}
            onKeyDown={surToucheChamp(c.cle)}
          />
          {c.cle === principal && doublon && <p className="editeur-doublon">{traduire("⚠ Une carte avec ce recto existe déjà.")}</p>}
        </div>
      ))}

      {apercu !== "" && (
        <div className="editeur-apercu">
          <p className="editeur-libelle">{traduire("Aperçu")}</p>
          <div className="carte-html" dangerouslySetInnerHTML={{ __html: htmlCarte(apercu) }} />
        </div>
      )}

      {contexte.map((c) => (
        <div key={c.id} className="editeur-contexte">
          <div className="editeur-champ-tete">
            <input
              className="editeur-contexte-nom"
              value={c.nom}
              placeholder={traduire("Nom du champ (Source, Mnémo, Piège…)")}
              onChange={(e) => setContexte((l) => l.map((x) => (x.id === c.id ? { ...x, nom: e.target.value } : x)))}
            />
            <button type="button" className="icon-btn" title={traduire("Retirer ce champ")} aria-label={traduire("Retirer ce champ")} onClick={() => setContexte((l) => l.filter((x) => x.id !== c.id))}>
              <X size={13} aria-hidden />
            </button>
          </div>
          <RichField
            ref={(p) => {
              refsContexte.current.set(c.id, p);
            }}
            placeholder={traduire("Contenu (caché au verso, révélé par H)")}
            initial={c.html}
          />
        </div>
      ))}
      <button type="button" className="link editeur-ajout-contexte" onClick={() => setContexte((l) => [...l, { id: prochainContexte.current++, nom: "" }])}>
        <Plus size={13} aria-hidden /> {traduire("Champ de contexte")}
      </button>

      <div className="editeur-tags">
        {tags.map((t) => (
          <span key={t} className="editeur-tag">
            #{t}
            <button type="button" className="icon-btn" aria-label={traduire("Retirer")} onClick={() => setTags((l) => l.filter((x) => x !== t))}>
              <X size={11} aria-hidden />
            </button>
          </span>
        ))}
        <input
          className="editeur-tag-champ"
          value={saisieTag}
          placeholder={tags.length > 0 ? traduire("tag…") : traduire("tags (Entrée)")}
          onChange={(e) => {
            const v = e.target.value;
            if (v.endsWith(",")) valider(v);
            else setSaisieTag(v);
          }}
          onBlur={() => saisieTag.trim() !== "" && valider(saisieTag)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              valider(saisieTag);
            } else if (e.key === "Backspace" && saisieTag === "" && tags.length > 0) {
              setTags((l) => l.slice(0, -1));
            } else if (raccourciPresse(e, "save")) {
              e.preventDefault();
              void enregistrer();
            }
          }}
        />
      </div>

      {sansDeck && <p className="editeur-notice">{traduire("Aucun deck : choisis-en un en haut de l'écran, ou crée-le avec le bouton +.")}</p>}
      {erreur && <p className="editeur-erreur" role="alert">{erreur}</p>}

      <div className="editeur-pied">
        {ajoutee && <span className="editeur-ok">{traduire("Carte ajoutée ✓")}</span>}
        {edition && onCancel && (
          <button type="button" className="btn ghost" onClick={onCancel}>
            {traduire("Annuler")}
          </button>
        )}
        <button ref={boutonEnregistrer} type="button" className="btn editeur-enregistrer" disabled={sansDeck || enCours} onClick={() => void enregistrer()}>
          {edition ? (enCours ? traduire("Enregistrement…") : traduire("Enregistrer")) : enCours ? traduire("Ajout…") : traduire("Ajouter")}
        </button>
      </div>
    </div>
  );
}
