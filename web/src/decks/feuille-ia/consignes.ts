// The four instruction texts of the sheet, fixed word for word: an outside
// tool given one returns a file our own importers read (a tab-separated card
// list with the header words recto, verso, texte, remarque, tags; an exam
// file in the "corvith-qcm" format). They are not translation entries: the
// English one is chosen by the interface language, never by the dictionary.

export const CONSIGNE_CARTES_FR = `Tu es un enseignant qui prépare des flashcards de révision à partir du cours joint (PDF).

Objectif : couvrir TOUT le contenu important du cours, sans rien inventer. Chaque carte teste une seule notion.

Rends-moi un FICHIER TEXTE à télécharger, séparé par des TABULATIONS, nommé d'après le titre du cours avec l'extension .tsv (par exemple « Physiologie rénale.tsv »). Ne colle pas le contenu dans la conversation.

Format exact du fichier :
- Première ligne, l'en-tête, exactement : recto<TAB>verso<TAB>texte<TAB>remarque<TAB>tags
- Puis une ligne par carte, cinq colonnes séparées par une tabulation (jamais d'espaces à la place).
- Carte question/réponse : la question dans « recto », la réponse dans « verso », « texte » vide.
- Carte à trous (pour une définition, une liste, une valeur chiffrée) : « recto » et « verso » vides, la phrase dans « texte » avec les trous au format {{c1::mot caché}}, {{c2::autre mot}}.
- « remarque » : facultatif, une précision ou un moyen mnémotechnique.
- « tags » : un ou deux mots-clés sans espace, séparés par une virgule (par exemple rein,filtration).
- Aucune tabulation ni retour à la ligne à l'intérieur d'une cellule : pour aller à la ligne dans une carte, écris <br>.
- Pas de guillemets autour des cellules, pas de numérotation, pas de ligne vide.

Règles de contenu :
- Questions précises et courtes, réponses complètes mais concises.
- Garde les valeurs chiffrées, les unités et les termes exacts du cours.
- Réponds dans la langue du cours.`;

export const CONSIGNE_CARTES_EN = `You are a teacher preparing review flashcards from the attached course (PDF).

Goal: cover ALL the important content of the course, without inventing anything. Each card tests a single idea.

Give me a downloadable TAB-SEPARATED TEXT FILE, named after the course title with the .tsv extension (for example "Renal physiology.tsv"). Do not paste the content into the chat.

Exact file format:
- First line, the header, exactly: recto<TAB>verso<TAB>texte<TAB>remarque<TAB>tags
- Then one line per card, five columns separated by a tab (never spaces instead).
- Question/answer card: the question in "recto", the answer in "verso", "texte" empty.
- Cloze card (for a definition, a list, a figure): "recto" and "verso" empty, the sentence in "texte" with the gaps written as {{c1::hidden word}}, {{c2::another word}}.
- "remarque": optional, a detail or a mnemonic.
- "tags": one or two keywords without spaces, separated by a comma (for example kidney,filtration).
- No tab or line break inside a cell: to break a line within a card, write <br>.
- No quotes around cells, no numbering, no empty lines.

Content rules:
- Short, precise questions; complete but concise answers.
- Keep the figures, units and exact terms of the course.
- Answer in the language of the course.`;

export const CONSIGNE_QCM_FR = `Tu es un enseignant qui rédige un QCM d'entraînement à partir du cours joint (PDF).

Objectif : des questions qui couvrent l'ensemble du cours, sans rien inventer, chacune avec sa correction.

Rends-moi un FICHIER JSON à télécharger, nommé d'après le titre du cours avec l'extension .qcm.json (par exemple « Physiologie rénale.qcm.json »). Ne colle pas le contenu dans la conversation.

Format exact du fichier :
{
  "format": "corvith-qcm",
  "version": 1,
  "epreuve": { "titre": "Titre du cours", "feedback": "end" },
  "questions": [
    {
      "enonce": "L'énoncé de la question",
      "options": [
        { "text": "Une proposition juste", "correct": true },
        { "text": "Une proposition fausse" }
      ],
      "explication": "Pourquoi chaque proposition est juste ou fausse, d'après le cours."
    }
  ],
  "exportedAt": "2026-01-01T00:00:00.000Z"
}

Règles :
- Cinq propositions par question ; une ou plusieurs justes. Marque les justes avec "correct": true et n'écris rien pour les fausses.
- Les propositions fausses sont plausibles, jamais absurdes.
- L'explication corrige chaque proposition.
- Garde les valeurs chiffrées, les unités et les termes exacts du cours.
- Un JSON valide : guillemets droits, aucune virgule en trop, rien avant ni après.
- Réponds dans la langue du cours.`;

export const CONSIGNE_QCM_EN = `You are a teacher writing a practice multiple-choice test from the attached course (PDF).

Goal: questions covering the whole course, without inventing anything, each with its explanation.

Give me a downloadable JSON FILE, named after the course title with the .qcm.json extension (for example "Renal physiology.qcm.json"). Do not paste the content into the chat.

Exact file format:
{
  "format": "corvith-qcm",
  "version": 1,
  "epreuve": { "titre": "Course title", "feedback": "end" },
  "questions": [
    {
      "enonce": "The question",
      "options": [
        { "text": "A correct option", "correct": true },
        { "text": "A wrong option" }
      ],
      "explication": "Why each option is right or wrong, according to the course."
    }
  ],
  "exportedAt": "2026-01-01T00:00:00.000Z"
}

Rules:
- Five options per question; one or more correct. Mark the correct ones with "correct": true and write nothing for the wrong ones.
- Wrong options are plausible, never absurd.
- The explanation corrects every option.
- Keep the figures, units and exact terms of the course.
- Valid JSON: straight quotes, no trailing commas, nothing before or after.
- Answer in the language of the course.`;
