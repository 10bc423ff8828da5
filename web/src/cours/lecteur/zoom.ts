// The zoom of a scrolling area of pages (the viewer, the card workshop):
// Ctrl + wheel, two-finger pinch and pan, the platform's gesture events, and
// the reading position kept through zooms and resizes. The arithmetic is in
// geometrie.ts; this module only listens and applies.
//
// After every zoom change the scroll position is set, before the frame is
// painted, so that the content point that was under the pointer (or between
// the fingers) is under it again. When the area's width changes for another
// reason (the window resized, a pane opened), the view is put back at the
// same page and the same place in it, recorded on every scroll of the user.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import {
  ancreDeLecture,
  ancreSous,
  bornerZoom,
  defilementDeLecture,
  defilementPourAncre,
  zoomMolette,
  zoomPincement,
  type AncreLecture,
  type AncreZoom,
  type BoitePage,
  type CadreContenu,
} from "./geometrie";

/**
 * The zoomed content of an area (its first child, the page stack), in the
 * area's scrolled coordinates; the area's own scroll size when it has none.
 */
export function cadreDuContenu(zone: HTMLElement): CadreContenu {
  const contenu = zone.firstElementChild;
  if (!contenu) return { gauche: 0, haut: 0, largeur: zone.scrollWidth, hauteur: zone.scrollHeight };
  const r = contenu.getBoundingClientRect();
  const rz = zone.getBoundingClientRect();
  return {
    gauche: r.left - rz.left - zone.clientLeft + zone.scrollLeft,
    haut: r.top - rz.top - zone.clientTop + zone.scrollTop,
    largeur: r.width,
    hauteur: r.height,
  };
}

const ancreDansZone = (zone: HTMLElement, x: number, y: number): AncreZoom =>
  ancreSous(cadreDuContenu(zone), { left: zone.scrollLeft, top: zone.scrollTop }, x, y);

/** The page boxes (`data-page`) of an area, in content coordinates. */
export function boitesDesPages(zone: HTMLElement): BoitePage[] {
  const haut = zone.getBoundingClientRect().top - zone.scrollTop;
  return [...zone.querySelectorAll<HTMLElement>("[data-page]")].map((el) => {
    const r = el.getBoundingClientRect();
    return { page: Number(el.dataset.page), haut: r.top - haut, hauteur: r.height };
  });
}

interface Pincement {
  distance: number;
  zoom: number;
  fractionX: number;
  fractionY: number;
}

export interface ZoomDePage {
  zoom: number;
  /** Sets the zoom, keeping the point at the middle of the area in place (the top, while the view is at its top). */
  setZoom(zoom: number | ((avant: number) => number)): void;
}

export function zoomDePage(zoneRef: RefObject<HTMLElement | null>, premierZoom: number): ZoomDePage {
  const [zoom, setEtat] = useState(() => bornerZoom(premierZoom));
  const zoomCourant = useRef(zoom);
  const ancre = useRef<AncreZoom | null>(null);
  const lecture = useRef<{ largeur: number; ancre: AncreLecture | null; relatif: number } | null>(null);
  // Set by a zoom from the buttons while the view is at its top.
  const enHaut = useRef(false);
  // Scrolls we make ourselves are not the user's: they do not move the reading anchor.
  const defilementAnnonce = useRef(false);

  // The last anchor applied and where it left the scroll: a next wheel step at
  // the same pointer reuses its fractions, so that rounding errors of the
  // scroll position do not add up over a run of steps.
  const derniere = useRef<{ ancre: AncreZoom; left: number; top: number } | null>(null);

  const changer = useCallback((suivant: number, nouvelleAncre: AncreZoom) => {
    const z = bornerZoom(suivant);
    if (z === zoomCourant.current) {
      enHaut.current = false;
      return;
    }
    const zone = zoneRef.current;
    const d = derniere.current;
    const memePoint =
      d && zone && d.ancre.decalageX === nouvelleAncre.decalageX && d.ancre.decalageY === nouvelleAncre.decalageY &&
      d.left === zone.scrollLeft && d.top === zone.scrollTop;
    ancre.current = memePoint ? d.ancre : nouvelleAncre;
    zoomCourant.current = z;
    setEtat(z);
  }, [zoneRef]);

  const setZoom = useCallback(
    (valeur: number | ((avant: number) => number)) => {
      const zone = zoneRef.current;
      const suivant = typeof valeur === "function" ? valeur(zoomCourant.current) : valeur;
      if (!zone) {
        zoomCourant.current = bornerZoom(suivant);
        setEtat(zoomCourant.current);
        return;
      }
      // A view still at its top stays there (the fit of a document that just
      // opened): about the middle, its title would be scrolled out of sight.
      enHaut.current = zone.scrollTop <= 0;
      changer(suivant, ancreDansZone(zone, zone.clientWidth / 2, zone.clientHeight / 2));
    },
    [changer, zoneRef],
  );

  const annoncer = useCallback(() => {
    defilementAnnonce.current = true;
    // Scroll events of a frame come before its animation callbacks.
    requestAnimationFrame(() => (defilementAnnonce.current = false));
  }, []);

  const noterLecture = useCallback((zone: HTMLElement) => {
    lecture.current = {
      largeur: zone.clientWidth,
      ancre: ancreDeLecture(boitesDesPages(zone), zone.scrollTop),
      relatif: zone.scrollHeight > 0 ? zone.scrollTop / zone.scrollHeight : 0,
    };
  }, []);

  // The anchored point back under the pointer, before paint.
  useLayoutEffect(() => {
    const zone = zoneRef.current;
    const a = ancre.current;
    const haut = enHaut.current;
    ancre.current = null;
    enHaut.current = false;
    if (!zone || !a) return;
    const { left, top } = defilementPourAncre(a, cadreDuContenu(zone));
    annoncer();
    zone.scrollLeft = left;
    zone.scrollTop = haut ? 0 : top;
    derniere.current = { ancre: a, left: zone.scrollLeft, top: zone.scrollTop };
    noterLecture(zone);
  }, [zoom, zoneRef, noterLecture, annoncer]);

  useEffect(() => {
    const zone = zoneRef.current;
    if (!zone) return undefined;
    let pincement: Pincement | null = null;
    let geste: { zoom: number; ancre: AncreZoom } | null = null;

    const pointDansZone = (clientX: number, clientY: number) => {
      const r = zone.getBoundingClientRect();
      return { x: clientX - r.left, y: clientY - r.top };
    };

    const molette = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      const p = pointDansZone(e.clientX, e.clientY);
      // Lines and pages of wheel delta counted as about 16 and 800 pixels.
      const delta = e.deltaY * (e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? 800 : 1);
      changer(zoomMolette(zoomCourant.current, delta), ancreDansZone(zone, p.x, p.y));
    };

    const milieu = (t: TouchList) => pointDansZone((t[0].clientX + t[1].clientX) / 2, (t[0].clientY + t[1].clientY) / 2);
    const ecart = (t: TouchList) => Math.max(1, Math.hypot(t[0].clientX - t[1].clientX, t[0].clientY - t[1].clientY));

    const debutToucher = (e: TouchEvent) => {
      if (e.touches.length !== 2) return;
      const m = milieu(e.touches);
      const a = ancreDansZone(zone, m.x, m.y);
      pincement = { distance: ecart(e.touches), zoom: zoomCourant.current, fractionX: a.fractionX, fractionY: a.fractionY };
    };
    const mouvementToucher = (e: TouchEvent) => {
      if (!pincement || e.touches.length !== 2) return;
      e.preventDefault();
      const m = milieu(e.touches);
      const ancrePincement: AncreZoom = { decalageX: m.x, decalageY: m.y, fractionX: pincement.fractionX, fractionY: pincement.fractionY };
      const z = zoomPincement(pincement.zoom, pincement.distance, ecart(e.touches));
      if (Math.abs(z - zoomCourant.current) < 0.001) {
        // Only a pan: the content point under the middle follows the fingers.
        const { left, top } = defilementPourAncre(ancrePincement, cadreDuContenu(zone));
        zone.scrollLeft = left;
        zone.scrollTop = top;
        return;
      }
      changer(z, ancrePincement);
    };
    const finToucher = (e: TouchEvent) => {
      if (e.touches.length < 2) pincement = null;
    };

    // WebKit's own gesture events, where the platform sends them.
    type EvenementGeste = Event & { scale?: number; clientX?: number; clientY?: number };
    const debutGeste = (e: EvenementGeste) => {
      if (pincement) return;
      e.preventDefault();
      const p = pointDansZone(e.clientX ?? 0, e.clientY ?? 0);
      geste = { zoom: zoomCourant.current, ancre: ancreDansZone(zone, p.x, p.y) };
    };
    const changementGeste = (e: EvenementGeste) => {
      if (pincement || !geste) return;
      e.preventDefault();
      changer(bornerZoom(geste.zoom * (e.scale ?? 1)), geste.ancre);
    };
    const finGeste = (e: EvenementGeste) => {
      if (geste) e.preventDefault();
      geste = null;
    };

    const defilement = () => {
      if (defilementAnnonce.current) return;
      // A scroll during a resize comes from the layout, not from the user.
      if (lecture.current && lecture.current.largeur !== zone.clientWidth) return;
      noterLecture(zone);
    };

    const observateur = new ResizeObserver(() => {
      const avant = lecture.current;
      if (!avant) return noterLecture(zone);
      if (avant.largeur === zone.clientWidth) return;
      const haut = avant.ancre ? defilementDeLecture(boitesDesPages(zone), avant.ancre) : null;
      annoncer();
      zone.scrollTop = haut ?? avant.relatif * zone.scrollHeight;
      lecture.current = { ...avant, largeur: zone.clientWidth };
    });
    observateur.observe(zone);

    const actif = { passive: false } as const;
    zone.addEventListener("wheel", molette, actif);
    zone.addEventListener("touchstart", debutToucher, { passive: true });
    zone.addEventListener("touchmove", mouvementToucher, actif);
    zone.addEventListener("touchend", finToucher);
    zone.addEventListener("touchcancel", finToucher);
    zone.addEventListener("gesturestart", debutGeste, actif);
    zone.addEventListener("gesturechange", changementGeste, actif);
    zone.addEventListener("gestureend", finGeste, actif);
    zone.addEventListener("scroll", defilement, { passive: true });
    return () => {
      observateur.disconnect();
      zone.removeEventListener("wheel", molette);
      zone.removeEventListener("touchstart", debutToucher);
      zone.removeEventListener("touchmove", mouvementToucher);
      zone.removeEventListener("touchend", finToucher);
      zone.removeEventListener("touchcancel", finToucher);
      zone.removeEventListener("gesturestart", debutGeste);
      zone.removeEventListener("gesturechange", changementGeste);
      zone.removeEventListener("gestureend", finGeste);
      zone.removeEventListener("scroll", defilement);
    };
  }, [zoneRef, changer, noterLecture, annoncer]);

  return { zoom, setZoom };
}
