import type { DirectoryMode } from "../../service/records/game";
import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import { errorText } from "../../texts/errors";
import { INITIAL_DIRECTORY, directoryEvent, holdsSheet, type DirectoryRecord, type DirectoryState } from "./logic";

/** The game folder change: the plan for a chosen folder, then the change as "directory-event" tells it. */
export const directorySlice = defineSlice({
  key: "directory",
  initial: (): DirectoryRecord => INITIAL_DIRECTORY,
  create(host) {
    const { service, t } = host;
    const setRun = (run: DirectoryState) => host.update((s) => ({ ...s, directory: { ...s.directory, run } }));

    const planDirectory = async (target: string | null) => {
      try {
        const plan = await service.planDirectory(target);
        if (plan.problem) {
          host.toast(t(`dir.problem.${plan.problem}`), "error");
          return;
        }
        host.update((s) => ({ ...s, directory: { plan, run: { phase: "idle" } }, sheet: "dir" }));
      } catch (error) {
        host.showError(error);
      }
    };
    const pickDirectory = async () => {
      try {
        const folder = await service.pickDirectory(t("dialog.gameFolder"));
        if (folder !== null) await planDirectory(folder);
      } catch (error) {
        host.showError(error);
      }
    };
    const applyDirectory = async (mode: DirectoryMode) => {
      const plan = host.get().directory.plan;
      if (plan === null) return;
      setRun({ phase: "moving", label: "dir.stage.preparing", percent: null, cancelling: false });
      try {
        await service.applyDirectory(mode, plan.target);
      } catch (error) {
        setRun({ phase: "failed", message: errorText(t, error) });
      }
    };
    const cancelDirectory = () => service.cancelDirectory().catch(() => {});

    return {
      api: { planDirectory, pickDirectory, applyDirectory, cancelDirectory, openGameDir: () => service.openGameDir() },
      handlers: {
        directory(event) {
          const outcome = directoryEvent(event, t);
          host.update(outcome.change);
          if (outcome.moved) host.emit("gameFilesChanged");
          if (outcome.toast) host.toast(t(outcome.toast.key, ...outcome.toast.args), outcome.toast.kind);
        },
      },
      holdsSheet: () => holdsSheet(host.get().directory),
      preview(modal) {
        const plan = host.preview?.plan;
        if (modal !== "dir" || plan === undefined) return false;
        host.update((s) => ({ ...s, directory: { plan, run: { phase: "idle" } }, sheet: "dir" }));
        return true;
      },
    };
  },
});

export function useDirectory() {
  const { record, api } = useSlice(directorySlice);
  return { directory: record, ...api };
}
