// What the home figure is asked to do by the launch and the launcher update.
import type { Outcome, Task } from "../player/logic";

const PREPARING = ["check", "download", "launch"];

/** The figure searches while the game is prepared, runs while the launcher downloads its update. */
export function figureTask(dock: string, updatePhase: string | null): { task: Task; outcome: Outcome } {
  const outcome: Outcome = dock === "run" ? "found" : "empty";
  if (PREPARING.includes(dock)) return { task: "rummage", outcome };
  if (updatePhase === "downloading") return { task: "run", outcome };
  return { task: null, outcome };
}
