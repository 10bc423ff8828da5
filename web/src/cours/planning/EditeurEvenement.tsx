// The event editor: title with automatic typing (until a type is picked by
// hand), type picker with its "Nouveau type" dialog, an exam's subject and
// its link to the deck deadlines, date, all day or times with the duration
// buttons, weekly repetition for a new event, place and notes, delete and
// save. Writing is enregistrement.ts; the deadline link goes through
// `brancherEcheancesEditeur` and is left out while that is empty.
import { ChevronDown, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import useSWR from "swr";
import { api, type TypeEvenement } from "../../api";
import { fermerSurEchap } from "../../lib/echap";
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import { contientModule, modulesObserves } from "../../lib/modules";
import { PALETTE_MATIERES, listeMatieres } from "../../lib/widgets";
import { echeancesBranchees, type Brouillon, type ProprietesEditeur } from "./crochets";
import { dateDuJour, hhmm, minutesDe } from "./dates";
import { couleurResolue, enregistrerBrouillon } from "./enregistrement";
import { refusBrouillon } from "./grille";
import { Palette } from "./PanneauTypes";
import { CLE_EXAMEN, CLE_SANS_TYPE, COULEUR_EXAMEN, COULEUR_SANS_TYPE, typageAutomatique } from "./typage";

export function ChoixType({
  types,
  cle,
  couleur,
  choisir,
  nouveauType,
}: {
  readonly types: readonly TypeEvenement[];
  readonly cle: string;
  readonly couleur: string;
  readonly choisir: (cle: string) => void;
  readonly nouveauType: () => void;
}) {
  const [ouvert, setOuvert] = useState(false);
  const racine = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!ouvert) return;
    const dehors = (e: PointerEvent) => !racine.current?.contains(e.target as Node) && setOuvert(false);
    const echap = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      setOuvert(false);
    };
    window.addEventListener("pointerdown", dehors, true);
    window.addEventListener("keydown", echap, true);
    return () => {
      window.removeEventListener("pointerdown", dehors, true);
      window.removeEventListener("keydown", echap, true);
    };
  }, [ouvert]);
  const nom = cle === CLE_EXAMEN ? traduire("Examen") : (types.find((t) => t.id === cle)?.name ?? traduire("Choisir un type…"));
  const option = (k: string, libelle: string, c: string, note?: string) => (
    <li key={k}>
      <button type="button" role="option" aria-selected={k === cle} className="pl-choix-option" onClick={() => (setOuvert(false), choisir(k))}>
        <span className="pl-point" style={{ background: c }} />
        {libelle}
        {note && <small className="pl-note">{note}</small>}
      </button>
    </li>
  );
  return (
    <div className="pl-choix-type" ref={racine}>
      <button type="button" className="pl-champ pl-choix-champ" aria-haspopup="listbox" aria-expanded={ouvert} onClick={() => setOuvert(!ouvert)}>
        <span className="pl-point" style={{ background: couleur }} />
        <span className="pl-choix-nom">{nom}</span>
        <ChevronDown size={13} aria-hidden />
      </button>
      {ouvert && (
        <ul className="pl-choix-liste" role="listbox">
          {option(CLE_EXAMEN, traduire("Examen"), COULEUR_EXAMEN, traduire("compte à rebours"))}
          {types.map((t) => option(t.id, t.name, t.color))}
          {option(CLE_SANS_TYPE, traduire("Sans type"), COULEUR_SANS_TYPE)}
          <li>
            <button type="button" className="pl-choix-option pl-lien" onClick={() => (setOuvert(false), nouveauType())}>
              {traduire("Nouveau type…")}
            </button>
          </li>
        </ul>
      )}
    </div>
  );
}

function DialogueNouveauType({ surCree, surFermer }: { readonly surCree: (t: TypeEvenement) => void; readonly surFermer: () => void }) {
  fermerSurEchap(surFermer);
  const [nom, setNom] = useState("");
  const [couleur, setCouleur] = useState(PALETTE_MATIERES[0] as string);
  const creer = async () => {
    if (nom.trim() === "") return;
    surCree(await api.createEventType({ name: nom.trim(), color: couleur }));
  };
  return (
    <div className="modal-back pl-nouveau-fond" onClick={(e) => e.target === e.currentTarget && surFermer()}>
      <div className="prompt-box" role="dialog" aria-modal="true" aria-label={traduire("Nouveau type")}>
        <div className="prompt-titre">{traduire("Nouveau type")}</div>
        <input
          className="pl-champ"
          autoFocus
          value={nom}
          placeholder={traduire("Nom du type (ex. TD, Sport…)")}
          onChange={(e) => setNom(e.target.value)}
          onKeyDown={(e) => e.key === "Enter" && void creer()}
        />
        <Palette choisie={couleur} surChoisir={setCouleur} />
        <div className="prompt-actions">
          <button type="button" className="btn" onClick={surFermer}>
            {traduire("Annuler")}
          </button>
          <button type="button" className="btn-add" disabled={nom.trim() === ""} onClick={() => void creer()}>
            {traduire("Créer le type")}
          </button>
        </div>
      </div>
    </div>
  );
}

const DUREES = [15, 30, 60];

export function EditeurEvenement({ brouillon, types, rechargerTypes, surFermer, surEnregistre, surSupprimer }: ProprietesEditeur) {
  const [b, setB] = useState<Brouillon>(brouillon);
  const [typeParMain, setTypeParMain] = useState(false);
  const [dialogueType, setDialogueType] = useState(false);
  const [enCours, setEnCours] = useState(false);
  const echeances = echeancesBranchees();
  const [revisions, setRevisions] = useState(() => (brouillon.id === null ? true : (echeances?.deadlineFor("examen", brouillon.id) ?? false)));
  const [listeTypes, setListeTypes] = useState(types);
  const flashcards = contientModule(modulesObserves(), "flashcards");
  const { data: arbre } = useSWR(["planning-arbre"], () => api.tree());
  const matieres = listeMatieres(arbre);
  const locale = localeIntl();
  fermerSurEchap(surFermer, !dialogueType);

  useEffect(() => setListeTypes(types), [types]);

  const maj = (patch: Partial<Brouillon>) => setB((x) => ({ ...x, ...patch }));
  const changerTitre = (title: string) => {
    // Typing from the title until a type is picked by hand (an exam or a typed draft included).
    if (typeParMain) return maj({ title });
    const auto = typageAutomatique(title, listeTypes);
    maj({ title, isExam: auto.isExam, typeId: auto.isExam ? null : auto.typeId });
  };
  const choisirType = (cle: string) => {
    setTypeParMain(true);
    if (cle === CLE_EXAMEN) maj({ isExam: true, typeId: null });
    else maj({ isExam: false, typeId: cle === CLE_SANS_TYPE ? null : cle });
  };

  const couleur = couleurResolue(b, listeTypes);
  const cle = b.isExam ? CLE_EXAMEN : (b.typeId ?? CLE_SANS_TYPE);
  const refus = refusBrouillon(b);
  const debut = minutesDe(b.start);
  const fin = minutesDe(b.end);
  const duree = debut !== null && fin !== null ? fin - debut : null;
  const decks = b.isExam && b.subjectId && echeances ? echeances.decksForTarget("matiere", b.subjectId) : [];

  const enregistrer = async () => {
    if (refus || enCours) return;
    setEnCours(true);
    try {
      await enregistrerBrouillon(
        b,
        couleur,
        revisions,
        {
          createEvent: (e) => api.createEvent(e),
          createEventsBulk: (l) => api.createEventsBulk(l),
          updateEvent: (id, e) => api.updateEvent(id, e),
        },
        echeances,
      );
      surEnregistre();
    } catch (e) {
      console.error("[planning] enregistrement", e);
      setEnCours(false);
    }
  };

  return (
    <div className="modal-back" onClick={(e) => e.target === e.currentTarget && surFermer()}>
      <div className="modal pl-editeur" role="dialog" aria-modal="true" aria-label={traduire(b.id ? "Modifier" : "Nouvel événement")}>
        <div className="pl-panneau-tete">
          <h2 className="pl-panneau-titre">{traduire(b.id ? "Modifier" : "Nouvel événement")}</h2>
          <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={surFermer}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="pl-editeur-corps">
          <input className="pl-champ pl-editeur-titre" autoFocus value={b.title} placeholder={traduire("Titre (ex. CM Anatomie)")} onChange={(e) => changerTitre(e.target.value)} />
          <label className="pl-editeur-ligne">
            <span>{traduire("Type")}</span>
            <ChoixType types={listeTypes} cle={cle} couleur={couleur} choisir={choisirType} nouveauType={() => setDialogueType(true)} />
          </label>
          {b.isExam && (
            <label className="pl-editeur-ligne">
              <span>{traduire("Matière")}</span>
              <select className="pl-champ" value={b.subjectId ?? ""} onChange={(e) => maj({ subjectId: e.target.value === "" ? null : e.target.value })}>
                <option value="">{traduire("Aucune")}</option>
                {matieres.map((m) => (
                  <option key={m.id} value={m.id}>
                    {`${m.name} (${m.group})`}
                  </option>
                ))}
              </select>
            </label>
          )}
          {b.isExam && b.subjectId && flashcards && echeances && (
            <div className="pl-editeur-revisions">
              <label>
                <input type="checkbox" checked={revisions} onChange={(e) => setRevisions(e.target.checked)} />
                {traduire("Réviser mes cartes avant l'épreuve")}
              </label>
              <p className="pl-note">
                {decks.length > 0
                  ? pluriel(
                      decks.length,
                      "Les cartes de {n} paquet qui reviendraient après le {date} sont ramenées avant, étalées sur les jours qui restent.",
                      "Les cartes de {n} paquets qui reviendraient après le {date} sont ramenées avant, étalées sur les jours qui restent.",
                      { date: dateDuJour(b.day).toLocaleDateString(locale, { day: "numeric", month: "long" }) },
                    )
                  : traduire("Aucun paquet dans cette matière pour l'instant. Ceux que tu y créeras suivront.")}
              </p>
            </div>
          )}
          <label className="pl-editeur-ligne">
            <span>{traduire("Date")}</span>
            <input type="date" className="pl-champ" value={b.day} onChange={(e) => e.target.value && maj({ day: e.target.value })} />
          </label>
          <div className="pl-editeur-ligne">
            <span>{traduire("Quand")}</span>
            <div className="seg">
              <button type="button" className={!b.allDay ? "seg-item on" : "seg-item"} onClick={() => maj({ allDay: false })}>
                {traduire("Horaire")}
              </button>
              <button type="button" className={b.allDay ? "seg-item on" : "seg-item"} onClick={() => maj({ allDay: true })}>
                {traduire("Journée entière")}
              </button>
            </div>
          </div>
          {!b.allDay && (
            <div className="pl-editeur-heures">
              <label>
                {traduire("Début")}
                <input type="time" className="pl-champ" value={b.start} onChange={(e) => maj({ start: e.target.value })} />
              </label>
              <label>
                {traduire("Fin")}
                <input type="time" className="pl-champ" value={b.end} onChange={(e) => maj({ end: e.target.value })} />
              </label>
              <div className="pl-durees" role="group" aria-label={traduire("Durée")}>
                {DUREES.map((d) => {
                  const libelle = d < 60 ? traduire("{n} min", { n: d }) : traduire("{h} h", { h: d / 60 });
                  return (
                    <button
                      key={d}
                      type="button"
                      className={duree === d ? "seg-item on" : "seg-item"}
                      title={traduire("Durée : {duree}", { duree: libelle })}
                      onClick={() => debut !== null && maj({ end: hhmm(Math.min(1439, debut + d)) })}
                    >
                      {libelle}
                    </button>
                  );
                })}
              </div>
            </div>
          )}
          {refus === "fin" && <p className="pl-erreur">{traduire("L'heure de fin doit être après le début.")}</p>}
          {b.id === null && (
            <div className="pl-editeur-ligne">
              <span>{traduire("Répétition")}</span>
              <select className="pl-champ" value={b.repeat} onChange={(e) => maj({ repeat: e.target.value === "weekly" ? "weekly" : "none" })}>
                <option value="none">{traduire("Ne pas répéter")}</option>
                <option value="weekly">{traduire("Chaque semaine")}</option>
              </select>
              {b.repeat === "weekly" && (
                <label>
                  {traduire("Jusqu'au")}
                  <input type="date" className="pl-champ" value={b.until} onChange={(e) => maj({ until: e.target.value })} />
                </label>
              )}
            </div>
          )}
          <input className="pl-champ" value={b.location} placeholder={traduire("Lieu (optionnel)")} aria-label={traduire("Lieu (optionnel)")} onChange={(e) => maj({ location: e.target.value })} />
          <textarea className="pl-champ" rows={2} value={b.notes} placeholder={traduire("Notes (optionnel)")} aria-label={traduire("Notes (optionnel)")} onChange={(e) => maj({ notes: e.target.value })} />
        </div>
        <div className="pl-editeur-pied">
          {b.id !== null && (
            <button type="button" className="btn danger" onClick={() => surSupprimer(b.id as string)}>
              {traduire("Supprimer")}
            </button>
          )}
          <button type="button" className="btn-add pl-enregistrer" disabled={enCours || refus !== null} onClick={() => void enregistrer()}>
            {enCours ? "…" : traduire("Enregistrer")}
          </button>
        </div>
      </div>
      {dialogueType && (
        <DialogueNouveauType
          surFermer={() => setDialogueType(false)}
          surCree={(t) => {
            setDialogueType(false);
            void rechargerTypes().then((liste) => setListeTypes(liste.length > 0 ? liste : [...listeTypes, t]));
            setListeTypes((l) => [...l, t]);
            choisirType(t.id);
          }}
        />
      )}
    </div>
  );
}
