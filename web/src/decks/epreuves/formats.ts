// Number and date formats of the exam screens, each made once per locale and
// options: making one per call (what `toLocaleString` does) is what costs on
// a history of thousands of beads or a sheet of hundreds of questions.
const formats = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat>();

export function formatNombre(n: number, locale: string, options: Intl.NumberFormatOptions): string {
  const cle = `n|${locale}|${JSON.stringify(options)}`;
  let f = formats.get(cle) as Intl.NumberFormat | undefined;
  if (!f) formats.set(cle, (f = new Intl.NumberFormat(locale, options)));
  return f.format(n);
}

export function formatDate(ms: number, locale: string, options: Intl.DateTimeFormatOptions): string {
  const cle = `d|${locale}|${JSON.stringify(options)}`;
  let f = formats.get(cle) as Intl.DateTimeFormat | undefined;
  if (!f) formats.set(cle, (f = new Intl.DateTimeFormat(locale, options)));
  return f.format(new Date(ms));
}
