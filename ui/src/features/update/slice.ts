import type { UpdateEvent } from "../../service/records/support";
import { makeRateMeter } from "../../state/rate";
import { createStore, type Store } from "../../state/store";
import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";
import type { Rate } from "../../texts/format";
import { errorText } from "../../texts/errors";
import { INITIAL_UPDATE, holdsSheet, isUpdating, updateEvent, updateNotice, type UpdateRecord } from "./logic";
import type { UpdatePort } from "./port";

/** The values of a running download that change many times a second; each re-renders only its readers. */
export interface UpdateStores {
  progress: Store<Extract<UpdateEvent, { type: "progress" }> | null>;
  rate: Store<Rate | null>;
}

/** The launcher update: the offer of the latest check, the channel, and the update as it runs. */
export const updateSlice = defineSlice({
  key: "update",
  initial: (): UpdateRecord => INITIAL_UPDATE,
  create(host) {
    const { service, t } = host;
    const stores: UpdateStores = { progress: createStore(null), rate: createStore(null) };
    const meter = makeRateMeter();
    const setOffer = (offer: UpdateRecord["offer"]) => host.update((s) => ({ ...s, update: { ...s.update, offer } }));

    // Only the answer of the latest check counts.
    let generation = 0;
    const runCheck = async (asked: number, announceNone: boolean, openSheetOnUpdate: boolean) => {
      const found = await service.checkUpdate();
      if (asked !== generation) return;
      setOffer(found);
      if (found !== null) {
        // Over another sheet it waits until that one has closed, while the offer stands.
        if (openSheetOnUpdate) host.offerSheet("update", () => host.get().update.offer !== null);
      } else if (announceNone) {
        host.toast(t("update.noChannelUpdate"));
      }
    };
    const setLauncherChannel = async (channel: string) => {
      const asked = ++generation;
      const stored = await service.setLauncherChannel(channel);
      host.update((s) => ({
        ...s,
        config: { ...s.config, launcherChannel: stored as typeof s.config.launcherChannel },
        update: { ...s.update, offer: null },
      }));
      await runCheck(asked, true, true);
    };
    const checkLauncherUpdate = async () => {
      const asked = ++generation;
      setOffer(null);
      await runCheck(asked, true, true);
    };
    /** On the beta channel the offer depends on the account, so a new account asks again. */
    const recheckForAccount = () => {
      if (host.get().config.launcherChannel !== "beta") return;
      const asked = ++generation;
      host.update((s) => ({
        ...s,
        update: { ...s.update, offer: null },
        sheet: s.sheet === "update" && !isUpdating(s.update.run) ? null : s.sheet,
      }));
      const account = host.get().accounts.current;
      runCheck(asked, false, !host.still).catch((error: unknown) => {
        if (asked === generation && account !== null && host.get().accounts.current === account) host.showError(error);
      });
    };
    const startUpdate = async () => {
      host.update((s) => ({ ...s, update: { ...s.update, run: { phase: "downloading", percent: 0 } } }));
      try {
        await service.startUpdate();
      } catch (error) {
        host.update((s) => ({ ...s, update: { ...s.update, run: { phase: "failed", message: errorText(t, error) } } }));
      }
    };
    const cancelUpdate = async () => {
      await service.cancelUpdate();
    };
    const openInstaller = async () => {
      const url = host.get().update.offer?.installer?.url;
      if (url === undefined) return;
      try {
        await service.openUrl(url);
      } catch (error) {
        host.showError(error);
      }
    };
    host.on("accountChanged", recheckForAccount);

    const port: UpdatePort = {
      required: () => host.get().update.offer?.required === true,
      notice: () => updateNotice(host.get().update),
    };
    host.provide("update", port);

    return {
      api: { stores, setLauncherChannel, checkLauncherUpdate, startUpdate, cancelUpdate, openInstaller },
      handlers: {
        update(event) {
          if (event.type === "progress") {
            stores.progress.set(event);
            stores.rate.set(meter.add(event.done, event.total, host.scope.performance.now()));
          } else {
            stores.progress.set(null);
            meter.reset();
            stores.rate.set(null);
          }
          host.update(updateEvent(event, t));
        },
      },
      mount() {
        // A failed first check stays silent: the user asked for nothing.
        runCheck(++generation, false, !host.still).catch(() => {});
      },
      holdsSheet: () => holdsSheet(host.get().update.run),
      preview(modal) {
        if (modal !== "updating") return false;
        const total = 41_943_040;
        stores.progress.set({ type: "progress", percent: 62, done: Math.round(total * 0.62), total });
        host.update((s) => ({ ...s, update: { ...s.update, run: { phase: "downloading", percent: 62 } }, sheet: "update" }));
        return true;
      },
    };
  },
});

export function useUpdate() {
  const { record, api } = useSlice(updateSlice);
  return { update: record, ...api };
}
