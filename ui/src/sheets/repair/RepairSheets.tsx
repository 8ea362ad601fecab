import { useApp } from "../../state/app";
import { SHEET_WIDTHS } from "../../state/nav";
import { Sheet } from "../../widgets/sheet/Sheet";

const REPAIR_SHEETS = [
  ["repair-start", "repair.title"],
  ["repair-result", "repair.title"],
  ["repair-confirm", "repair.title"],
  ["repair-run", "repair.title"],
  ["repair-done", "repair.title"],
  ["repair-files", "repair.filesTitle"],
  ["repair-diag", "repair.diagTitle"],
] as const;

/** The frame's places for the check-and-repair sheets; their content comes with their own feature. */
export function RepairSheets() {
  const { t } = useApp();
  return REPAIR_SHEETS.map(([name, title]) => <Sheet key={name} name={name} width={SHEET_WIDTHS[name]} title={t(title)} />);
}
