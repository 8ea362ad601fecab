// The game folder change: a second folder to pick, plans in the three shapes the sheet knows, and
// a change that moves the game with progress and ends after 800 ms.
import type { Service } from "../service/service";
import type { DirectoryEvent, DirectoryPlan, DirectoryStage } from "../service/records/game";
import type { DemoContext } from "./context";
import { DEMO_ROOT } from "./settings";

export const PICKED_ROOT = "D:\\Games\\ZorvClient";

export type PlanShape = "move" | "useExisting" | "redownload";

/** A plan without problem: an empty new folder (move), one with a game (useExisting), or an empty current root (redownload). */
export function sampleDirectoryPlan(target: string, shape: PlanShape = "move", current: string = DEMO_ROOT): DirectoryPlan {
  return {
    current,
    target,
    problem: null,
    targetHasGame: shape === "useExisting",
    targetEmpty: shape !== "useExisting",
    sourceEmpty: shape === "redownload",
  };
}

const COPY_TOTAL = 734_003_200;

export function directoryDemo(context: DemoContext) {
  const emit = (event: DirectoryEvent) => context.handlers()?.directory?.(event);
  const progress = (stage: DirectoryStage, done = 0, total = 0) => () => emit({ type: "progress", stage, done, total });

  return {
    pickDirectory: (title) => context.dialog(0, title, PICKED_ROOT),
    planDirectory: (target) => context.reply(0, () => sampleDirectoryPlan(target ?? DEMO_ROOT, "move", context.state.gameRoot)),
    applyDirectory: (_mode, target) =>
      context.reply(0, () => {
        const copies = Array.from({ length: 6 }, (_, i) => [240 + i * 80, progress("copying", Math.round((COPY_TOTAL * (i + 1)) / 6), COPY_TOTAL)] as const);
        context.play("directory", [
          [0, progress("preparing")],
          [80, progress("moving")],
          [160, progress("scanning")],
          ...copies,
          [720, progress("switching")],
          [760, progress("removingOld")],
          [
            800,
            () => {
              context.state.gameRoot = target;
              context.state.config = { ...context.state.config, gameRoot: target };
              emit({ type: "finished", result: { oldRootKept: null, cleanupFailed: false }, gameRoot: target });
            },
          ],
        ]);
        return null;
      }),
    cancelDirectory: () =>
      context.reply(0, () => {
        if (context.cancel("directory")) {
          emit({ type: "progress", stage: "rollingBack", done: 0, total: 0 });
          emit({ type: "failed", code: "directory.cancelled", detail: null });
        }
        return null;
      }),
    openGameDir: () => context.reply(0, null),
  } satisfies Partial<Service>;
}
