import type { ChangelogEntry } from "../../service/records/support";
import { useSlice } from "../../state/provider";
import { defineSlice } from "../../state/slice";

export type ChangelogState = { status: "loading" } | { status: "ready"; entries: ChangelogEntry[] } | { status: "failed" };

/** The changelog, read once the page is shown and again on request; only the latest read counts. */
export const supportSlice = defineSlice({
  key: "changelog",
  initial: (): ChangelogState => ({ status: "loading" }),
  create(host) {
    let generation = 0;
    const reloadChangelog = async () => {
      const asked = ++generation;
      host.update((s) => ({ ...s, changelog: { status: "loading" } }));
      try {
        const entries = await host.service.changelog();
        if (asked === generation) host.update((s) => ({ ...s, changelog: { status: "ready", entries } }));
      } catch {
        if (asked === generation) host.update((s) => ({ ...s, changelog: { status: "failed" } }));
      }
    };
    return {
      api: { reloadChangelog },
      mount() {
        void reloadChangelog();
      },
    };
  },
});

export function useChangelog() {
  const { record, api } = useSlice(supportSlice);
  return { changelog: record, ...api };
}
