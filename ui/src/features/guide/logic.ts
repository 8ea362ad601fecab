import type { GuideStep } from "../../state/logic";

const STEPS: readonly GuideStep[] = ["language", "account", "link"];

const TITLES: Readonly<Record<GuideStep, string>> = {
  language: "guide.languageTitle",
  account: "guide.accountTitle",
  link: "guide.linkTitle",
};

/** The step shown; a missing step counts as the first. */
export function shownStep(step: GuideStep | null): GuideStep {
  return step ?? "language";
}

export function stepNumber(step: GuideStep): number {
  return STEPS.indexOf(step) + 1;
}

export function stepTitle(step: GuideStep): string {
  return TITLES[step];
}

/** The note on the early download while it runs, or null. */
export function fetchNote(view: { state: string; title: string; pct: string }): string | null {
  if (view.state !== "check" && view.state !== "download") return null;
  return view.pct === "" ? view.title : `${view.title} · ${view.pct}`;
}
