// Entry of the page bundle: every window runs the start-up once.
import "./lib/debut-des-modules";
import { demarrer } from "./frame/demarrage";

const racine = document.getElementById("root");
if (racine) void demarrer(racine);
