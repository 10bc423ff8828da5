// Shape of one English area: French text (or "context|French text") → English text.
export type Dictionnaire = Readonly<Record<string, string>>;
