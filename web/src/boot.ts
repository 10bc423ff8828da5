// Entry of /boot.js, the first script of index.html: installs the start-up
// error net before the main bundle runs. Built on its own, with its imports
// inlined, by outils/filet-vite.ts.
import { installerFilet } from "./lib/filet";

installerFilet(window);
