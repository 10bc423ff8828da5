// Opens the right editor for an existing note: the occlusion editor (its
// masks and mode, once its picture's address is known; the picture itself
// cannot be changed there) or the text editor.
import type { Ref } from "react";
import { type NoteResume } from "../../api";
import { traduire } from "../../lib/i18n";
import { champsDe, modeOcclusion, typeAffiche, type Masque } from "../notes";
import { cleanMask, useUrlImage } from "../rendu";
import { CardEditor, type PoigneeCardEditor } from "./CardEditor";
import { OcclusionEditor } from "./OcclusionEditor";

export interface ProprietesNoteEditor {
  readonly note: NoteResume;
  readonly onSaved?: () => void;
  readonly onCancel?: () => void;
  /** The text editor's handle (a picture inserted at its last focused field). */
  readonly ref?: Ref<PoigneeCardEditor>;
}

export function NoteEditor({ note, onSaved, onCancel, ref }: ProprietesNoteEditor) {
  const champs = champsDe(note.fields);
  const occlusion = typeAffiche(note.type, champs) === "image_occlusion";
  const cle = occlusion && typeof champs.imageKey === "string" ? champs.imageKey : null;
  const { url, echec } = useUrlImage(cle);
  if (!occlusion) return <CardEditor ref={ref} deckId={null} note={note} onSaved={onSaved} onCancel={onCancel} />;
  if (cle === null || echec) return <p className="editeur-erreur">{traduire("Image introuvable.")}</p>;
  if (!url) return <p className="muted">{traduire("Chargement de l'image…")}</p>;
  const masques: Masque[] = (Array.isArray(champs.occlusions) ? (champs.occlusions as unknown[]) : [])
    .filter((m): m is Record<string, unknown> => m !== null && typeof m === "object")
    .map((m) => cleanMask(m));
  return (
    <OcclusionEditor
      deckId={null}
      image={{ key: cle, url }}
      noteId={note.id}
      masquesInitiaux={masques}
      modeInitial={modeOcclusion(champs)}
      onSaved={onSaved}
      onCancel={onCancel}
    />
  );
}
