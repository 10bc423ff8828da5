// An icon button that switches between light and dark (the sun shown in dark,
// the moon in light: the icon names where a press takes you).
import { Moon, Sun } from "lucide-react";
import { traduire } from "../i18n";
import { basculerTheme, themeObserve } from "./theme";

export function ThemeToggle({ className, showLabel = false }: { readonly className?: string; readonly showLabel?: boolean }) {
  const sombre = themeObserve() === "dark";
  const titre = sombre ? traduire("Passer en clair") : traduire("Passer en sombre");
  const classes = ["icon-btn", "theme-toggle", showLabel ? "avec-libelle" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <button type="button" className={classes} title={titre} aria-label={titre} onClick={() => basculerTheme()}>
      {sombre ? <Sun size={16} aria-hidden /> : <Moon size={16} aria-hidden />}
      {showLabel && <span>{sombre ? traduire("Clair") : traduire("Sombre")}</span>}
    </button>
  );
}
