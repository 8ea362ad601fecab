import { useApp } from "../state/provider";
import { Glyph } from "../widgets/glyph/Glyph";

export function Toasts() {
  const { toasts } = useApp();
  return (
    <div className="toasts" aria-live="polite">
      {toasts.map((toast) => (
        <div key={toast.id} className={`toast ${toast.kind}`}>
          <Glyph name={toast.kind === "error" ? "warning" : "check"} />
          <span>{toast.text}</span>
        </div>
      ))}
    </div>
  );
}
