// The community site: status, linking, redemption codes, announcements and activity.
import type { Service } from "../service/service";
import type { Announcement, CommunityStatus } from "../service/records/community";
import { appError, type DemoContext } from "./context";
import { gradientPicture } from "./pictures";
import { between, seededRandom } from "./random";

export const CAPABILITIES = [
  "cape_library_v1",
  "cloud_configs_v1",
  "private_backups_v1",
  "supporter_cosmetics_v1",
  "account_manage_v1",
  "redemption_v1",
  "favorite_add_v1",
  "activity_v1",
];

const DAY = 86_400_000;
const isoIn = (ms: number) => new Date(Date.now() + ms).toISOString();
const dateText = (time: number) => new Date(time).toISOString().slice(0, 10);
const ACCOUNT_HINT = "a***x@zorvmail.com";

/** A link code: exactly 12 letters and digits. */
export function isLinkCode(code: string): boolean {
  return /^[A-Za-z0-9]{12}$/.test(code);
}

/** What a redemption code gives in the demo, or null for a code it refuses. */
export function redeemPreviewOf(code: string): Record<string, unknown> | null {
  const upper = code.toUpperCase();
  if (upper.includes("BAD")) return null;
  if (upper.includes("CAPE")) return { product: "CAPE_ADDON", permanent: false, durationMonths: 3, durationDays: null };
  return { product: "SUPPORTER", permanent: false, durationMonths: null, durationDays: 31 };
}

/** Minutes played per day over half a year, the same on every run. */
export function sampleActivity(today = Date.now()) {
  const random = seededRandom(7);
  const days: { date: string; minutes: number }[] = [];
  const hours = Array.from({ length: 24 }, () => 0);
  for (let back = 181; back >= 0; back--) {
    if (random() < 0.45) continue;
    const minutes = between(random, 10, 240);
    days.push({ date: dateText(today - back * DAY), minutes });
    const hour = between(random, 14, 23);
    hours[hour] = (hours[hour] ?? 0) + minutes;
  }
  return {
    today: dateText(today),
    days,
    totalMinutes: days.reduce((sum, day) => sum + day.minutes, 0),
    activeDays: days.length,
    hours,
    since: dateText(today - 181 * DAY),
  };
}

export function sampleAnnouncement(): Announcement {
  return {
    id: "summer-festival",
    popupVersion: 1,
    title: "Summer festival on Zorv",
    summary: "Two weeks of events, a festival cape and a new home scene.",
    publishedAt: isoIn(-2 * DAY),
    blocks: [
      { type: "heading", text: "What’s on" },
      { type: "paragraph", text: ["From Friday, ", { text: "every weekend", bold: true }, " brings a build contest on the festival server."] },
      { type: "list", style: "ordered", items: ["Build contest", "Parkour race", "Fireworks night"] },
      { type: "list", style: "bullet", items: ["Festival cape for everyone who joins", "Double screenshots contest prizes"] },
      { type: "quote", text: "See you by the lanterns!" },
      { type: "divider" },
      { type: "image", imageId: "lanterns", width: 80, align: "center", alt: "Lanterns over the spawn", caption: "The festival spawn" },
      { type: "section", title: "Rules", children: [{ type: "paragraph", text: "Be kind, build fair, have fun." }] },
    ],
  };
}

export function communityDemo(context: DemoContext) {
  const { state, switches } = context;
  let siteWindow: ((error: unknown) => void) | null = null;

  const current = () => state.accounts.accounts.find((entry) => entry.name === state.accounts.current) ?? null;
  const status = (): CommunityStatus => {
    if (current()?.type !== "MICROSOFT") return { mode: "offline", capabilities: [], account: null, supporter: null };
    if (!state.linked) return { mode: "unlinked", capabilities: [], account: null, supporter: null };
    return {
      mode: "linked",
      capabilities: [...CAPABILITIES],
      account: { emailHint: ACCOUNT_HINT, linkedAt: isoIn(-120 * DAY) },
      supporter: { active: true, permanent: false, expiresAt: isoIn(5 * DAY), plan: "monthly" },
    };
  };
  /** Reads that need a linked Microsoft account. */
  const linkedOnly = <T>(ms: number, value: T | (() => T)): Promise<T> => {
    if (current()?.type !== "MICROSOFT") return context.refuse(ms, "community.offline");
    if (!state.linked) return context.refuse(ms, "community.notLinked");
    return context.reply(ms, value);
  };
  /** A site window: it ends after a while, or when it is cancelled or closed. */
  const inSiteWindow = <T>(ms: number, finish: () => T): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      siteWindow?.(appError("bind.siteClosed"));
      const timer = setTimeout(() => {
        siteWindow = null;
        try {
          resolve(finish());
        } catch (error) {
          reject(error);
        }
      }, ms);
      siteWindow = (error) => {
        clearTimeout(timer);
        siteWindow = null;
        reject(error);
      };
    });

  return {
    communityStatus: () => context.reply(300, status),
    communityActivity: () => linkedOnly(350, () => sampleActivity()),
    bindBegin: () =>
      context.reply(500, () => ({ state: switches.zorv === "unsupported" ? "unsupported" : state.linked ? "linked" : "unlinked" })),
    bindCancel: () => context.reply(0, null),
    bindSite: (register) =>
      inSiteWindow(register ? 4_000 : 2_500, () => {
        if (switches.zorv === "siteLinked") throw appError("bind.siteAlreadyLinked");
        state.linked = true;
        return { linked: true, accountHint: ACCOUNT_HINT };
      }),
    bindSiteCancel: () =>
      context.reply(0, () => {
        siteWindow?.(appError("bind.siteClosed"));
        return null;
      }),
    bindCodePreview: (code) =>
      isLinkCode(code.replace(/[^A-Za-z0-9]/g, ""))
        ? context.reply(500, () => ({ accountHint: ACCOUNT_HINT, expiresAt: Date.now() + 60_000 }))
        : context.refuse(500, "bind.linkCodeInvalid"),
    bindCodeConfirm: () =>
      context.reply(500, () => {
        state.linked = true;
        return { linked: true, accountHint: ACCOUNT_HINT };
      }),
    unlinkOnSite: () =>
      inSiteWindow(3_000, () => {
        state.linked = false;
        return { unlinked: true as const };
      }),
    redeemPreview: (code) => {
      const preview = redeemPreviewOf(code);
      return preview === null ? context.refuse(500, "redeem.invalid") : linkedOnly(500, preview);
    },
    redeemCode: (code, slot) =>
      linkedOnly(700, () => {
        const preview = redeemPreviewOf(code);
        const product = typeof preview?.product === "string" ? preview.product : "SUPPORTER";
        return { redemption: { product, benefitExpiresAt: preview?.permanent === true ? null : isoIn(40 * DAY), slot: slot ?? null } };
      }),
    onlineCount: () => context.reply(0, 1_284),
    announcements: () => context.reply(0, () => ({ items: switches.notice ? [{ id: "summer-festival", popupVersion: 1, title: "Summer festival on Zorv" }] : [] })),
    announcement: (id) => (id === "summer-festival" ? context.reply(0, sampleAnnouncement) : context.refuse(0, "community.failed")),
    announcementImage: (id, image) => context.reply(0, () => gradientPicture(`${id}/${image}`, 640, 300)),
  } satisfies Partial<Service>;
}
