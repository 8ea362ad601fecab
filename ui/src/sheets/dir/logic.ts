import type { DirectoryMode, DirectoryPlan } from "../../service/types";
import type { DirectoryState } from "../../state/logic";

export interface DirectoryOption {
  mode: DirectoryMode;
  title: string;
  detail: string;
  disabled: boolean;
}

type PlanFlags = Pick<DirectoryPlan, "targetHasGame" | "targetEmpty" | "sourceEmpty">;

/** The three ways of changing, in their order, with what the plan allows. */
export function directoryOptions(plan: PlanFlags): DirectoryOption[] {
  const hasGame = plan.targetHasGame === true;
  const targetEmpty = plan.targetEmpty === true;
  const sourceEmpty = plan.sourceEmpty === true;
  return [
    {
      mode: "move",
      title: "dir.move",
      detail: sourceEmpty ? "dir.moveNoGame" : targetEmpty ? "dir.moveHint" : "dir.moveBlocked",
      disabled: sourceEmpty || !targetEmpty,
    },
    {
      mode: "useExisting",
      title: "dir.useExisting",
      detail: hasGame ? "dir.useExistingHint" : "dir.useExistingNone",
      disabled: !hasGame,
    },
    {
      mode: "redownload",
      title: "dir.redownload",
      detail: hasGame ? "dir.redownloadBlocked" : "dir.redownloadHint",
      disabled: hasGame,
    },
  ];
}

/** The selection for a newly planned target: the first option allowed, else the one held. */
export function selectionFor(options: DirectoryOption[], held: DirectoryMode): DirectoryMode {
  return options.find((option) => !option.disabled)?.mode ?? held;
}

export interface ProgressView {
  label: string;
  /** The percent shown, or null when the stage has none. */
  percent: number | null;
  /** The filled part of the bar, in percent: full while the stage has no count. */
  bar: number;
}

export function progressView(directory: DirectoryState): ProgressView | null {
  if (directory.phase !== "moving") return null;
  const percent = directory.percent === null ? null : Math.min(100, Math.max(0, directory.percent));
  return { label: directory.label, percent, bar: percent ?? 100 };
}
