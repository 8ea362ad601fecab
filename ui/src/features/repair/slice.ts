import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import {
  INITIAL_REPAIR,
  checkRefused,
  checkStarted,
  holdsSheet,
  repairEvent,
  repairRefused,
  repairStarted,
  type RepairState,
} from "./logic";
import type { RepairPort } from "./port";

/** The check and repair: its state follows "repair-event"; a new game folder or channel resets it. */
export const repairSlice = defineSlice({
  key: "repair",
  initial: (): RepairState => INITIAL_REPAIR,
  create(host) {
    const { service } = host;
    const startCheck = async () => {
      host.update(checkStarted);
      try {
        await service.startCheck();
      } catch {
        host.update(checkRefused);
      }
    };
    const startRepair = async () => {
      host.update(repairStarted);
      try {
        await service.startRepair();
      } catch (error) {
        host.update(repairRefused(error));
      }
    };
    const cancelRepair = async () => {
      host.update((s) => ({ ...s, repair: { ...s.repair, cancelling: true } }));
      await service.cancelRepair().catch(host.showError);
    };
    host.on("gameFilesChanged", () => host.update((s) => ({ ...s, repair: INITIAL_REPAIR })));
    const port: RepairPort = { startCheck };
    host.provide("repair", port);

    return {
      api: {
        startCheck,
        startRepair,
        cancelRepair,
        /** Stops a running check; the check's own event then says it stopped. */
        cancelCheck: () => service.cancelRepair().catch(host.showError),
        /** The diagnostics the sheet shows, asked afresh each time. */
        diagnostics: () => service.diagnostics(),
      },
      handlers: { repair: (event) => host.update(repairEvent(event)) },
      holdsSheet: () => holdsSheet(host.get().repair),
      preview(modal) {
        if (!modal.startsWith("repair") || !host.layout.isSheet(modal)) return false;
        const check = host.preview?.check ?? null;
        host.update((s) => ({ ...s, repair: { ...INITIAL_REPAIR, phase: "checked", check }, sheet: modal }));
        service.startCheck().catch(() => {});
        return true;
      },
    };
  },
});

/** The repair state this render shows, with its operations. */
export function useRepair() {
  const { record, api } = useSlice(repairSlice);
  return { repair: record, ...api };
}
