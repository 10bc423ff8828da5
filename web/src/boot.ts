// Entry of /boot.js, the first script of index.html: installs the start-up
// error net before the main bundle starts loading. Built on its own, as a
// classic script, by outils/filet-vite.ts.
import { installerFilet } from "./lib/filet";

installerFilet(window);
