// The launch's pages and sheets rendered for a test, with stand-ins for what it asks of other
// features: the players online, whether an update must come first, and the game-file check.
import { act } from "@testing-library/react";
import { expect } from "vitest";
import type { BootSnapshot } from "../../service/types";
import { recordingBridge, type RecordedCall } from "../../testing/recordingBridge";
import { renderFeatures } from "../../testing/renderFeatures";
import { sampleBoot } from "../../testing/samples";
import { settle } from "../../testing/settle";
import type { Ports } from "../../state/ports";
import { createStore } from "../../state/store";
import { standInPorts } from "../../testing/standInPorts";
import type { SheetId } from "../../state/nav";
import type { Feature } from "../../state/slice";
import { Sheet } from "../../widgets/sheet/Sheet";
import { launchFeature } from "./feature";

/** Empty sheets in the places of the sheets of other features that the launch opens. */
const OTHER_SHEETS: Feature = {
  sheets: Object.fromEntries(
    (["add", "update", "bind", "repair-start"] as SheetId[]).map((id) => [id, { view: () => <Sheet name={id} width={400} title={id} /> }]),
  ),
};

export type Answer = unknown | ((args: Record<string, unknown>) => Promise<unknown>);

export const MACHINE = { totalMemory: 17_179_869_184, recommendedGb: 4 };

type CommunityState = ReturnType<Ports["community"]["state"]["get"]>;
type CapeState = ReturnType<Ports["capes"]["state"]["get"]>;

export interface LaunchOptions {
  boot?: BootSnapshot;
  answers?: Record<string, Answer>;
  /** Players online as the community feature tells them. */
  onlineCount?: number | null;
  /** Whether an update on offer must be installed first. */
  updateRequired?: boolean;
  /** The launcher update as the home page names it. */
  updateNotice?: ReturnType<Ports["update"]["notice"]>;
}

/** Renders the launch feature over a recording bridge; a command without an answer replies null. */
export async function renderLaunch(options: LaunchOptions = {}) {
  const community = createStore<CommunityState>({
    community: null,
    communityLoading: false,
    onlineCount: options.onlineCount ?? null,
    notice: null,
    redeem: null,
    dismissed: [],
  });
  const capes = createStore<CapeState>({ capes: null, capesLoading: false, capePick: null, capeWearing: false, capeManaging: false, capeDraft: null });
  const checks: string[] = [];
  const others = standInPorts((host) => ({
    community: {
      state: community,
      hidden: (key) => community.get().dismissed.includes(key),
      hide: (key) => community.set({ ...community.get(), dismissed: [...community.get().dismissed, key] }),
    },
    capes: { reload: async () => {}, state: capes },
    update: { required: () => options.updateRequired === true, notice: () => options.updateNotice ?? null },
    repair: {
      startCheck: async () => {
        checks.push("check");
        host.openSheet("repair-start");
      },
    },
  }));
  const bridge = recordingBridge();
  const answers: Record<string, Answer> = { machine: MACHINE, ...options.answers };
  bridge.answer = (call: RecordedCall) => {
    const answer = answers[call.command];
    if (typeof answer === "function") return (answer as (args: Record<string, unknown>) => Promise<unknown>)(call.kind === "invoke" ? (call.args ?? {}) : {});
    return Promise.resolve(answer ?? null);
  };
  renderFeatures([others, OTHER_SHEETS, launchFeature], { bridge, boot: options.boot ?? sampleBoot() });
  await act(() => settle());
  expect(bridge.listenerCount("launch-event")).toBe(1);
  return {
    bridge,
    answers,
    community,
    capes,
    /** The game-file checks the page asked for. */
    checks,
    emit: (event: string, payload?: unknown) => act(() => bridge.emit(event, payload)),
    /** Lets answers and due timers run, inside React's act. */
    settle: () => act(() => settle()),
    commands: () => bridge.calls.map((call) => call.command),
    argsOf: (command: string) => bridge.calls.filter((call) => call.command === command).map((call) => (call.kind === "invoke" ? call.args : undefined)),
  };
}

export const byId = <T extends HTMLElement = HTMLElement>(id: string) => document.getElementById(id) as T;
export const openSheets = () => [...document.querySelectorAll<HTMLElement>(".sheet:not([hidden])")].map((element) => element.dataset.m);
export const toasts = () => [...document.querySelectorAll(".toast")].map((toast) => toast.textContent);
