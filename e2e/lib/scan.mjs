// A scanned course made for the tests: pages of French text drawn by the
// web view itself (its own fonts) on a slightly grey paper, put into a PDF
// as pictures only, so the PDF has no text of its own.
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = join(dirname(fileURLToPath(import.meta.url)), '../../web/package.json');
const { PDFDocument } = createRequire(web)('pdf-lib');

export const PAGES_SCANNEES = [
  [
    "L'élève apprend la leçon de physique.",
    'Le cours commence à huit heures du matin.',
    "Chaque étudiant relit ses notes avant l'examen.",
    'La mécanique décrit le mouvement des corps.',
  ],
  [
    'La thermodynamique étudie les échanges de chaleur.',
    "Un système isolé n'échange ni énergie ni matière.",
    'Le premier principe exprime la conservation.',
  ],
];

/** A PDF of the pages above as 150 dpi pictures (drawn in the window of `driver`). */
export async function pdfScanne(driver, pages = PAGES_SCANNEES) {
  const images = await driver.execute(
    `return arguments[0].map((lignes) => {
       const c = document.createElement('canvas');
       c.width = 1240; c.height = 1754;
       const g = c.getContext('2d');
       g.fillStyle = '#ece8df'; g.fillRect(0, 0, c.width, c.height);
       g.fillStyle = '#3a3a3a'; g.font = '34px serif';
       lignes.forEach((t, i) => g.fillText(t, 110, 220 + i * 70));
       return c.toDataURL('image/png');
     });`,
    pages,
  );
  const doc = await PDFDocument.create();
  for (const url of images) {
    const image = await doc.embedPng(Buffer.from(url.split(',')[1], 'base64'));
    const page = doc.addPage([595.28, 841.89]);
    page.drawImage(image, { x: 0, y: 0, width: 595.28, height: 841.89 });
  }
  return doc.save();
}
