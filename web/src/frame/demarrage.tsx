// Start-up of a window, once, when the main bundle loads. The order matters:
//  0. a page reopened after its web process ended takes the mark off its
//     address (and says so once drawn);
//  1. a route window puts its route in place of its address (no history
//     entry) and remembers it is secondary, before the router reads the address;
//  2-4. theme, language and device classes, before anything is drawn;
//  5. the finger-mode class of the workshop's drawing tool comes with the workshop;
//  6-7. the on-screen keyboard and Backspace guards;
//  8. the home title's date format asked ahead by a worker when the window
//     opens on the home page (its first use costs that screen's draw ~10 ms);
//  9. every hook of the window is filled (branchements.ts), then the local database starts opening,
//     not waited for: the root follows it; it loads while the rest starts,
//     and so does the module of the page the window opens on; meanwhile the
//     absent font families leave the body's list (lib/polices.ts);
//  10-11. the views' cache of the previous run, waited for at most 2.5 s, so the
//     first screen can draw from it at once, and in English the dictionary
//     (its loading began with the page's modules), so no French text is drawn;
//  12. the root, inside the data cache and the router.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { SWRConfig, type SWRConfiguration } from "swr";
import { prechaufferTitreDuJour } from "./accueil";
import { initLocalDB } from "../db";
import { mesurer } from "../db/mesures";
import { DEBUT_DES_MODULES } from "../lib/debut-des-modules";
import { appliquerClassesAppareil } from "../lib/appareil";
import { appliquerModeDoigt } from "../cours/doigt";
import { lireFenetre, preparerFenetreRoute } from "../lib/fenetres";
import { allegerPolices } from "../lib/polices";
import { retirerMarqueRouverte } from "../lib/rouverture";
import { dictionnaireCharge, initLangue, localeIntl } from "../lib/i18n";
import { reglerLangueDuMoteur } from "../lib/shell";
import { initTheme } from "../lib/widgets";
import { App } from "./App";
import { AvisRouverture } from "./AvisRouverture";
import { brancherLaFenetre } from "./branchements";
import { chargerCachePersistant, chargerSousDelai, creerCacheVues, OPTIONS_CACHE } from "./cache-vues";
import { gardeRetourArriere, sansClavierEcran } from "./clavier";
import { prechargerPageDeDepart } from "./routes";

export async function demarrer(racine: HTMLElement): Promise<void> {
  mesurer("page avant ses modules", 0, DEBUT_DES_MODULES);
  mesurer("modules de la page", DEBUT_DES_MODULES);
  const rouverte = retirerMarqueRouverte();
  preparerFenetreRoute();
  initTheme();
  initLangue();
  reglerLangueDuMoteur(localeIntl()).catch((e) => console.warn("[langue] le moteur garde la langue du système", e));
  appliquerClassesAppareil();
  appliquerModeDoigt();
  sansClavierEcran();
  gardeRetourArriere();
  if (location.pathname === "/" && lireFenetre()?.type !== "atelier") prechaufferTitreDuJour();

  brancherLaFenetre();
  void initLocalDB();
  void prechargerPageDeDepart(location.pathname, lireFenetre()?.type === "atelier");
  // While the vault opens natively: the first screen's sizes then look up only the fonts there are.
  allegerPolices();

  const [entrees] = await Promise.all([chargerSousDelai(chargerCachePersistant()), dictionnaireCharge()]);
  const cache = creerCacheVues(entrees);
  const configuration: SWRConfiguration = { ...OPTIONS_CACHE, provider: () => cache };

  createRoot(racine).render(
    <StrictMode>
      <SWRConfig value={configuration}>
        <BrowserRouter>
          <App prechargement />
          {rouverte && <AvisRouverture />}
        </BrowserRouter>
      </SWRConfig>
    </StrictMode>,
  );
}
