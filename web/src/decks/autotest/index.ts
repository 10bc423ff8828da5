// Self-tests and mid-term revision: the store and the rules, and the
// window's store over its local database.
import * as db from "../../db";
import { accesEpreuvesDepuisBase } from "../epreuves/acces";
import { creerAutotest, type AutotestStore } from "./autotest";
export {
  TAILLE_LOT_MAX,
  creerAutotest,
  melanger,
  noteAutotest,
  paquetsParametre,
  tailleParametre,
  tailleSaisie,
  type Autotest,
  type AutotestStore,
  type CarteTiree,
  type Mention,
  type NoteAutotest,
  type PaquetChoisi,
} from "./autotest";

export const autotest: AutotestStore = creerAutotest(accesEpreuvesDepuisBase(db));
