import { useApp } from "../../state/provider";
import { SHEET_WIDTHS } from "../../state/nav";
import { Sheet } from "../../widgets/sheet/Sheet";

/** The frame's place for this sheet; its content comes with its own feature. */
export function CrashSheet() {
  const { t } = useApp();
  return <Sheet name="crash" width={SHEET_WIDTHS["crash"]} title={t("crash.title")} />;
}
