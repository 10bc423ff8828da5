// Run before every test file: the English dictionary in memory, as the page
// has it before drawing in English, so that `langueDEssai("en")` translates.
import { dictionnaireCharge } from "../src/lib/i18n";

await dictionnaireCharge("en");
