// The one line a reopened page shows: the page had stopped, the shell loaded
// it again, and the vault is read again as at start. It stays until the user
// next presses a key or the pointer, so that it is read, and never hides
// anything (it lets the pointer through).
import { useEffect, useState } from "react";
import { traduire } from "../lib/i18n";

export function AvisRouverture() {
  const [visible, setVisible] = useState(true);
  useEffect(() => {
    if (!visible) return;
    const cacher = (): void => setVisible(false);
    window.addEventListener("pointerdown", cacher, true);
    window.addEventListener("keydown", cacher, true);
    return () => {
      window.removeEventListener("pointerdown", cacher, true);
      window.removeEventListener("keydown", cacher, true);
    };
  }, [visible]);
  if (!visible) return null;
  return (
    <p className="avis-rouverture" role="status">
      {traduire("La page s'est arrêtée ; elle a été rouverte.")}
    </p>
  );
}
