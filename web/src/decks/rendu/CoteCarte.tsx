// One side of a card (or its extra, or a context item) in the page. It takes
// only `HtmlSur`, the output of `htmlCarte`; a click on one of its pictures
// is handed to `onImage` with the picture's address (the review screen opens
// it in the lightbox).
import "katex/dist/katex.min.css";
import "./rendu.css";
import type { MouseEvent } from "react";
import type { HtmlSur } from "./html";

export interface ProprietesCote {
  readonly html: HtmlSur;
  readonly className?: string;
  readonly onImage?: (adresse: string) => void;
}

export function CoteCarte({ html, className, onImage }: ProprietesCote) {
  const clic = onImage
    ? (e: MouseEvent<HTMLDivElement>) => {
        const cible = e.target;
        if (cible instanceof HTMLImageElement && cible.src) onImage(cible.currentSrc || cible.src);
      }
    : undefined;
  return <div className={["carte-html", className ?? ""].filter(Boolean).join(" ")} onClick={clic} dangerouslySetInnerHTML={{ __html: html }} />;
}
