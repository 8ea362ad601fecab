import { act, fireEvent } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { CapeItem, CapeSlot } from "../../service/records/capes";
import type { CommunityStatus } from "../../service/records/community";
import { LINKS } from "../../state/nav";
import { makeTranslator } from "../../texts/translate";
import { daysLeft, homeNotices, type NoticeFacts } from "./notices";
import { openSheets, renderLaunch } from "./testPage.fixture";

const t = makeTranslator("en_us");
const NOW = Date.UTC(2026, 4, 1, 12);
const DAY = 86_400_000;
const at = (ms: number) => new Date(NOW + ms).toISOString();

const status = (mode: CommunityStatus["mode"], supporter: CommunityStatus["supporter"] = null): CommunityStatus => ({
  mode,
  capabilities: [],
  account: null,
  supporter,
});
const facts = (changes: Partial<NoticeFacts>): NoticeFacts => ({ update: null, community: null, capes: [], hidden: () => false, now: NOW, ...changes });
const animated = (key: string, name: string, slot: Partial<CapeSlot> | null): CapeItem =>
  ({ key, name, group: "animated", slot: slot && { active: true, expiresAt: null, retainedUntil: null, periodEndsAt: null, uploadsUsed: 0, ...slot } }) as CapeItem;
const shown = (changes: Partial<NoticeFacts>) => homeNotices(facts(changes), t).map((notice) => [notice.id, notice.text, notice.dismissKey]);

describe("home notices", () => {
  it.each<[string, Partial<NoticeFacts>, (string | null)[][]]>([
    ["nothing known", {}, []],
    ["an update found", { update: { phase: "found", version: "2.1.0" } }, [["update", "New version 2.1.0", null]]],
    ["an update downloading", { update: { phase: "downloading", percent: 62 } }, [["update", "Downloading the update: 62%", null]]],
    ["an update restarting", { update: { phase: "restarting" } }, [["update", "Restarting to finish the update…", null]]],
    ["an unlinked account", { community: status("unlinked") }, [["bind", t("home.bindNote"), "bind"]]],
    ["the bind note dismissed", { community: status("unlinked"), hidden: (key) => key === "bind" }, []],
    [
      "a plan ending in 2.5 days, after the update",
      { update: { phase: "verifying" }, community: status("linked", { active: true, expiresAt: at(2.5 * DAY) }) },
      [
        ["update", "Checking the update…", null],
        ["supporter", "Your supporter plan ends in 3 days", `expiry:supporter:${at(2.5 * DAY)}`],
      ],
    ],
    ["a plan ending in 8 days", { community: status("linked", { active: true, expiresAt: at(8 * DAY) }) }, []],
    ["a permanent plan", { community: status("linked", { active: true, permanent: true, expiresAt: at(DAY) }) }, []],
    ["a plan no longer active", { community: status("linked", { active: false, expiresAt: at(DAY) }) }, []],
    ["a plan of an unreadable end", { community: status("linked", { active: true, expiresAt: "soon" }) }, []],
    [
      "the first animated cape whose slot ends within a week",
      {
        capes: [
          animated("animated:a", "Aurora", { expiresAt: at(30 * DAY) }),
          { ...animated("custom:b", "Plain", { expiresAt: at(DAY) }), group: "custom" },
          animated("animated:c", "Comet", { active: false, expiresAt: at(DAY) }),
          animated("animated:d", "Dusk", { expiresAt: at(6 * DAY) }),
          animated("animated:e", "Ember", { expiresAt: at(DAY) }),
        ],
      },
      [["slot", "Animated cape slot Dusk ends in 6 days", `expiry:animated:d:${at(6 * DAY)}`]],
    ],
    [
      "the ending slot dismissed, and no other named",
      { capes: [animated("animated:d", "Dusk", { expiresAt: at(6 * DAY) }), animated("animated:e", "Ember", { expiresAt: at(DAY) })], hidden: (key) => key.startsWith("expiry:animated:d:") },
      [],
    ],
  ])("%s", (_name, changes, expected) => {
    expect(shown(changes)).toEqual(expected);
  });

  it.each([
    [7 * DAY, 7],
    [7 * DAY + 1, null],
    [1, 1],
    [0, 0],
    [-DAY, 0],
  ])("counts %i ms as %j days left", (left, days) => {
    expect(daysLeft(at(left), NOW)).toBe(days);
  });
});

describe("the notices on the home page", () => {
  it("opens the update and the bind sheets, and keeps a dismissed notice away", async () => {
    const page = await renderLaunch({ updateNotice: { phase: "found", version: "2.1.0" } });
    act(() => page.community.set({ ...page.community.get(), community: status("unlinked") }));
    const pills = () => [...document.querySelectorAll<HTMLElement>(".home-notice")].map((pill) => pill.dataset.notice);
    expect(pills()).toEqual(["update", "bind"]);
    // The update cannot be dismissed.
    expect(document.querySelector('[data-notice="update"] .notice-x')).toBeNull();

    fireEvent.click(document.querySelector('[data-notice="update"] .notice-go') as HTMLElement);
    expect(openSheets()).toEqual(["update"]);

    fireEvent.click(document.querySelector('[data-notice="bind"] .notice-x') as HTMLElement);
    expect(pills()).toEqual(["update"]);
    expect(page.community.get().dismissed).toEqual(["bind"]);
  });

  it("opens the support page for a plan about to end, and the cape account page for a slot", async () => {
    const page = await renderLaunch();
    const ends = new Date(Date.now() + DAY).toISOString();
    act(() => page.community.set({ ...page.community.get(), community: status("linked", { active: true, expiresAt: ends }) }));
    act(() => page.capes.set({ ...page.capes.get(), capes: { mode: "library", worn: "", items: [animated("animated:d", "Dusk", { expiresAt: ends })], management: null, uploaded: null } }));
    fireEvent.click(document.querySelector('[data-notice="supporter"] .notice-go') as HTMLElement);
    fireEvent.click(document.querySelector('[data-notice="slot"] .notice-go') as HTMLElement);
    await page.settle();
    expect(page.argsOf("open_url")).toEqual([{ url: LINKS.support }, { url: LINKS.capeAccount }]);
  });
});
