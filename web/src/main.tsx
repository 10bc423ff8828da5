// Entry of the page bundle. The language is fixed here for the life of the
// page; the frame, routes and start-up sequence mount on this root later.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { initLangue } from "./lib/i18n";

initLangue();

const racine = document.getElementById("root");
if (racine) {
  createRoot(racine).render(
    <StrictMode>
      <main>
        <h1>Velunara</h1>
      </main>
    </StrictMode>,
  );
}
