// The page at /flashcards/studio until the card workshop takes it over:
// `?edit=<note id>` edits that note, `?deck=<deck id>` adds to that deck, and
// without either the student picks the deck to add to.
import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import { Link, useNavigate, useSearchParams } from "react-router";
import useSWR, { useSWRConfig } from "swr";
import { api, type NoteResume } from "../../api";
import { traduire, traduireMessageNatif } from "../../lib/i18n";
import { NoteEditor } from "./NoteEditor";
import { QuickAdd } from "./QuickAdd";

function EditionDeNote({ noteId }: { readonly noteId: string }) {
  const navigate = useNavigate();
  const [etat, setEtat] = useState<{ note: NoteResume } | { erreur: string } | null>(null);
  useEffect(() => {
    let vivant = true;
    api.getNote(noteId).then(
      (r) => vivant && setEtat({ note: r.note }),
      (e: unknown) => vivant && setEtat({ erreur: e instanceof Error ? traduireMessageNatif(e.message) : String(e) }),
    );
    return () => {
      vivant = false;
    };
  }, [noteId]);
  if (etat === null) return <p className="muted">{traduire("Chargement…")}</p>;
  if ("erreur" in etat) return <p className="editeur-erreur">{etat.erreur}</p>;
  const retour = () => navigate("/flashcards");
  return <NoteEditor key={etat.note.id} note={etat.note} onSaved={retour} onCancel={retour} />;
}

export function Studio() {
  const [params, setParams] = useSearchParams();
  const { mutate } = useSWRConfig();
  const edit = params.get("edit");
  const { data } = useSWR("decks", () => api.listDecks());
  const decks = data?.decks ?? [];
  const demande = params.get("deck");
  const deckId = demande && decks.some((d) => d.id === demande) ? demande : (decks[0]?.id ?? null);

  return (
    <section className="studio-provisoire">
      <header className="studio-entete">
        <Link className="icon-btn" to="/flashcards" title={traduire("Retour")} aria-label={traduire("Retour")}>
          <ArrowLeft size={16} aria-hidden />
        </Link>
        <h1>{edit ? traduire("Modifier la carte") : traduire("Créer des cartes")}</h1>
        {!edit && decks.length > 0 && (
          <select
            className="studio-deck"
            aria-label={traduire("Deck")}
            value={deckId ?? ""}
            onChange={(e) =>
              setParams(
                (avant) => {
                  const apres = new URLSearchParams(avant);
                  apres.set("deck", e.target.value);
                  return apres;
                },
                { replace: true },
              )
            }
          >
            {decks.map((d) => (
              <option key={d.id} value={d.id}>
                {d.name}
              </option>
            ))}
          </select>
        )}
      </header>
      {edit ? (
        <EditionDeNote noteId={edit} />
      ) : (
        <QuickAdd
          key={deckId ?? ""}
          deckId={deckId}
          onAdded={() => {
            void mutate("decks");
            void mutate("fcstats");
          }}
        />
      )}
    </section>
  );
}
