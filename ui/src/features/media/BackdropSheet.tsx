import { useApp } from "../../state/provider";
import { SHEET_WIDTHS } from "../../state/nav";
import { Sheet } from "../../widgets/sheet/Sheet";

/** The frame's place for this sheet; its content comes with its own feature. */
export function BackdropSheet() {
  const { t } = useApp();
  return <Sheet name="backdrop" width={SHEET_WIDTHS["backdrop"]} title={t("backdrop.title")} />;
}
