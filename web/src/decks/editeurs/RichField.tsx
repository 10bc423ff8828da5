// A formatted-text field for every HTML field of a note. Whatever HTML
// enters it (a note's field, a paste, an insertion) goes through the
// sanitiser first; a paste without HTML stays plain text. It offers bold,
// italic and underline as inline styles, pictures pasted from the clipboard,
// a picture selected by a click and removed with Backspace or Delete, and
// lists started by typing "-", "1)" or "a." then Space at the start of a
// line.
import { X } from "lucide-react";
import { useEffect, useImperativeHandle, useRef, useState, type ClipboardEvent, type KeyboardEvent, type Ref } from "react";
import { assainirHtml } from "../../lib/assainir";
import { traduire } from "../../lib/i18n";
import { raccourciPresse } from "../../lib/raccourcis";
import { marqueurListe } from "../edition";
import { htmlImage, storePastedImage } from "../images";
import { executer, insererHtmlSur, insererTexte, styler } from "./caret";
import { nettoyerSentinelles, taillesEnEm } from "./sentinelles";

export interface PoigneeRichField {
  getHtml(): string;
  getText(): string;
  setHtml(html: string): void;
  focus(): void;
  /** Inserts HTML (sanitised here) at the last caret position inside the field, or at its end. */
  insertHtml(html: string): void;
  /** Applies a style command to the selection, then tidies the field. */
  styler(commande: string, valeur?: string): void;
  element(): HTMLDivElement | null;
}

export interface ProprietesRichField {
  readonly ref?: Ref<PoigneeRichField>;
  readonly placeholder?: string;
  /** HTML the field starts with (sanitised here). */
  readonly initial?: string;
  readonly onFocus?: () => void;
  readonly onInput?: () => void;
  readonly invalid?: boolean;
  readonly className?: string;
  readonly label?: string;
  /** Keys the owner handles first; `preventDefault` there stops the field's own handling. */
  readonly onKeyDown?: (e: KeyboardEvent<HTMLDivElement>) => void;
}

/** Whether the field counts as empty: blank text and no picture, list, quotation or table. */
function estVide(champ: HTMLElement): boolean {
  return (champ.textContent ?? "").trim() === "" && champ.querySelector("img, ul, ol, blockquote, table") === null;
}

/** The text line the caret starts, when it is at the start of the field or after a line break. */
function debutDeLigne(champ: HTMLElement): { noeud: Text; offset: number } | null {
  const sel = document.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed) return null;
  const noeud = sel.anchorNode;
  if (!(noeud instanceof Text) || !champ.contains(noeud)) return null;
  if (noeud.parentElement?.closest("li")) return null;
  const precedent = noeud.previousSibling;
  if (precedent !== null && precedent.nodeName !== "BR") return null;
  // A text line: directly in the field, or first in a line block of its own.
  const parent = noeud.parentElement;
  if (parent !== champ && !(parent && (parent.tagName === "DIV" || parent.tagName === "P") && parent.parentElement === champ)) return null;
  return { noeud, offset: sel.anchorOffset };
}

export function RichField({ ref, placeholder, initial, onFocus, onInput, invalid, className, label, onKeyDown }: ProprietesRichField) {
  const champ = useRef<HTMLDivElement>(null);
  const derniere = useRef<Range | null>(null);
  const [vide, setVide] = useState(true);
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);

  const majVide = () => {
    if (champ.current) setVide(estVide(champ.current));
  };
  const retenirCaret = () => {
    const sel = document.getSelection();
    if (sel && sel.rangeCount > 0 && champ.current?.contains(sel.getRangeAt(0).endContainer)) derniere.current = sel.getRangeAt(0).cloneRange();
  };
  const apresChangement = () => {
    majVide();
    onInput?.();
  };

  useEffect(() => {
    if (initial && champ.current) {
      champ.current.innerHTML = assainirHtml(initial);
      majVide();
    }
    // The starting content only.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const surSelection = () => retenirCaret();
    document.addEventListener("selectionchange", surSelection);
    return () => document.removeEventListener("selectionchange", surSelection);
  }, []);

  /** Puts the caret back where it last was in the field, or at its end. */
  const restaurerCaret = () => {
    const el = champ.current;
    if (!el) return;
    el.focus({ preventScroll: true });
    const sel = document.getSelection();
    if (!sel) return;
    const r = derniere.current && el.contains(derniere.current.endContainer) ? derniere.current : null;
    sel.removeAllRanges();
    if (r) sel.addRange(r);
    else {
      const fin = document.createRange();
      fin.selectNodeContents(el);
      fin.collapse(false);
      sel.addRange(fin);
    }
  };

  useImperativeHandle(
    ref,
    (): PoigneeRichField => ({
      getHtml: () => (champ.current && !estVide(champ.current) ? champ.current.innerHTML : ""),
      getText: () => champ.current?.textContent ?? "",
      setHtml: (html) => {
        if (!champ.current) return;
        champ.current.innerHTML = assainirHtml(html);
        derniere.current = null;
        setImage(null);
        majVide();
      },
      focus: () => champ.current?.focus(),
      insertHtml: (html) => {
        restaurerCaret();
        insererHtmlSur(assainirHtml(html));
        apresChangement();
      },
      styler: (commande, valeur) => {
        restaurerCaret();
        if (commande === "fontSize") {
          executer("styleWithCSS", "false");
          executer("fontSize", valeur);
          if (champ.current) taillesEnEm(champ.current);
        } else {
          styler(commande, valeur);
        }
        if (champ.current) nettoyerSentinelles(champ.current);
        apresChangement();
      },
      element: () => champ.current,
    }),
  );

  const collerImage = async (fichier: File) => {
    try {
      const { key, url } = await storePastedImage(fichier);
      restaurerCaret();
      insererHtmlSur(htmlImage(key, url));
      apresChangement();
      setErreur(null);
    } catch (e) {
      setErreur(traduire("Échec du collage de l'image : {erreur}", { erreur: e instanceof Error ? e.message : String(e) }));
    }
  };

  const surCollage = (e: ClipboardEvent<HTMLDivElement>) => {
    const donnees = e.clipboardData;
    const fichier = [...donnees.items].find((i) => i.kind === "file" && i.type.startsWith("image/"))?.getAsFile();
    e.preventDefault();
    if (fichier) {
      void collerImage(fichier);
      return;
    }
    const html = donnees.getData("text/html");
    if (html) insererHtmlSur(assainirHtml(html));
    else insererTexte(donnees.getData("text/plain"));
    apresChangement();
  };

  const surTouche = (e: KeyboardEvent<HTMLDivElement>) => {
    onKeyDown?.(e);
    if (e.defaultPrevented) return;
    if (image && (e.key === "Backspace" || e.key === "Delete")) {
      e.preventDefault();
      image.remove();
      setImage(null);
      apresChangement();
      return;
    }
    const mod = e.metaKey || e.ctrlKey;
    if (mod && !e.altKey && !e.shiftKey) {
      const k = e.key.toLowerCase();
      const nom = k === "b" ? "bold" : k === "i" ? "italic" : k === "u" ? "underline" : null;
      if (nom) {
        e.preventDefault();
        styler(nom);
        apresChangement();
        return;
      }
    }
    if (raccourciPresse(e, "redo")) {
      e.preventDefault();
      executer("redo");
      apresChangement();
      return;
    }
    if (e.key === " " && !mod && !e.altKey && champ.current) {
      const ligne = debutDeLigne(champ.current);
      if (!ligne) return;
      const marqueur = marqueurListe(ligne.noeud.data.slice(0, ligne.offset));
      if (!marqueur) return;
      e.preventDefault();
      const r = document.createRange();
      r.setStart(ligne.noeud, 0);
      r.setEnd(ligne.noeud, ligne.offset);
      const sel = document.getSelection()!;
      sel.removeAllRanges();
      sel.addRange(r);
      // Removing the marker through the commands keeps the change undoable.
      if (!executer("delete")) r.deleteContents();
      executer(marqueur.liste === "ul" ? "insertUnorderedList" : "insertOrderedList");
      if (marqueur.liste === "ol" && marqueur.style !== "decimal") {
        const noeud = document.getSelection()?.anchorNode;
        const liste = (noeud instanceof Element ? noeud : noeud?.parentElement)?.closest("ol");
        if (liste && champ.current.contains(liste)) liste.style.listStyleType = marqueur.style;
      }
      apresChangement();
    }
  };

  const surClic = (e: React.MouseEvent<HTMLDivElement>) => {
    const cible = e.target;
    setImage(cible instanceof HTMLImageElement ? cible : null);
  };

  const cadre = image && champ.current ? positionBouton(image, champ.current) : null;
  const classes = ["rich", className ?? "", vide ? "vide" : "", invalid ? "invalide" : ""].filter(Boolean).join(" ");
  return (
    <div className="rich-cadre">
      <div
        ref={champ}
        className={classes}
        contentEditable
        suppressContentEditableWarning
        role="textbox"
        aria-multiline="true"
        aria-label={label ?? placeholder}
        aria-invalid={invalid || undefined}
        data-placeholder={placeholder}
        onFocus={onFocus}
        onBlur={() => setImage(null)}
        onInput={() => {
          setImage(null);
          apresChangement();
        }}
        onKeyDown={surTouche}
        onKeyUp={retenirCaret}
        onMouseUp={retenirCaret}
        onPaste={surCollage}
        onClick={surClic}
      />
      {image && cadre && (
        <button
          type="button"
          className="icon-btn rich-image-suppr"
          style={{ top: cadre.top, left: cadre.left }}
          title={traduire("Supprimer l'image")}
          aria-label={traduire("Supprimer l'image")}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => {
            image.remove();
            setImage(null);
            apresChangement();
          }}
        >
          <X size={12} aria-hidden />
        </button>
      )}
      {image && cadre && <span className="rich-image-cadre" style={{ top: cadre.haut, left: cadre.gauche, width: cadre.largeur, height: cadre.hauteur }} aria-hidden />}
      {erreur && <p className="rich-erreur">{erreur}</p>}
    </div>
  );
}

/** The box of a selected picture in the frame, and its delete button near the top right corner. */
function positionBouton(img: HTMLImageElement, champ: HTMLElement) {
  const a = img.getBoundingClientRect();
  const b = champ.getBoundingClientRect();
  const haut = a.top - b.top + champ.offsetTop;
  const gauche = a.left - b.left + champ.offsetLeft;
  return { top: haut + 4, left: gauche + a.width - 24, haut, gauche, largeur: a.width, hauteur: a.height };
}
