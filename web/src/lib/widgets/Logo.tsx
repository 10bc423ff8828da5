// The brand mark: one stroke drawn twice, a faint ghost and the trace, whose
// length is normalised to 1 so that the stylesheet can animate its drawing
// (on hover where the pointer can hover; elsewhere once the mark is half in
// view, marked "is-drawn", after which nothing is observed any more).
import { useEffect, useRef } from "react";
import { TRAIT_MARQUE } from "./trait";

export function Logo({ size, className, mot = true }: { readonly size?: number; readonly className?: string; readonly mot?: boolean }) {
  const scene = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const el = scene.current;
    if (!el || typeof IntersectionObserver === "undefined" || typeof matchMedia !== "function") return;
    if (!matchMedia("(hover: none)").matches) return;
    const observateur = new IntersectionObserver(
      (entrees) => {
        if (entrees.some((e) => e.intersectionRatio >= 0.5)) {
          el.classList.add("is-drawn");
          observateur.disconnect();
        }
      },
      { threshold: 0.5 },
    );
    observateur.observe(el);
    return () => observateur.disconnect();
  }, []);

  return (
    <div ref={scene} className={className ? `crv-stage ${className}` : "crv-stage"} style={size ? { width: size } : undefined}>
      <svg className="crv-svg" viewBox="0 0 465 300" role="img">
        <title>Velunara</title>
        <path className="crv-line crv-line-fantome" d={TRAIT_MARQUE} pathLength={1} />
        <path className="crv-line crv-line-trace" d={TRAIT_MARQUE} pathLength={1} />
      </svg>
      {mot && <div className="crv-word">Velunara</div>}
    </div>
  );
}
