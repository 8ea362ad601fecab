// The cape library: a view for each value of the switch "capes", with drawn pictures.
import type { Service } from "../service/service";
import type { CapeAnimation, CapeItem, CapeManagement, CapesView } from "../service/records/capes";
import { appError, type DemoContext } from "./context";
import { capePicture } from "./pictures";

const BUILTIN = [
  ["minecon/2011", "Minecon 2011"],
  ["minecon/2013", "Minecon 2013"],
  ["minecon/2016", "Minecon 2016"],
  ["flag/canada", "Canada"],
  ["flag/france", "France"],
  ["flag/japan", "Japan"],
  ["flag/korean", "Korean"],
  ["flag/united-kingdom", "United Kingdom"],
] as const;

const EIGHT_FRAMES: CapeAnimation = { frames: 8, frameWidth: 64, frameHeight: 32, delays: [8, 8, 8, 8, 8, 8, 8, 8] };
const DAY = 86_400_000;
const isoIn = (days: number) => new Date(Date.now() + days * DAY).toISOString();

function item(key: string, group: CapeItem["group"], name: string, changes: Partial<CapeItem> = {}): CapeItem {
  return {
    key,
    group,
    name,
    version: "1",
    hasImage: true,
    animation: null,
    wearable: true,
    revision: null,
    canUpload: false,
    blocked: false,
    bytes: null,
    addedAt: null,
    slot: null,
    ...changes,
  };
}

const custom = (id: string, name: string, changes: Partial<CapeItem> = {}) =>
  item(`custom:${id}`, "custom", name, { revision: 1, bytes: 1_842, addedAt: isoIn(-30), ...changes });

function management(changes: Partial<CapeManagement> = {}): CapeManagement {
  return {
    canUpload: true,
    canManage: true,
    canWearCustom: true,
    canAdd: true,
    overLimit: false,
    used: 2,
    limit: 5,
    animatedEnabled: true,
    maxSlots: 3,
    uploadsLimit: 2,
    ...changes,
  };
}

const basics = (officialHash: string) => [item("follow", "basic", "", { version: officialHash }), item("none", "basic", "", { hasImage: false })];
const officials = () => [
  item("official:5a1c0b6e-2f4d-4e8a-9b3c-7d6e5f4a3b2c", "official", "Pan", { version: "0f3a9c2e7b1d4f6a8c0e2b4d6f8a0c2e" }),
  item("official:8c7d6e5f-4a3b-4c2d-9e1f-0a9b8c7d6e5f", "official", "Common", { version: "7e6d5c4b3a2f1e0d9c8b7a6f5e4d3c2b" }),
];
const builtins = () => BUILTIN.map(([path, title]) => item(`builtin:zorv/cosmetics/cape/${path}.png`, "builtin", title));

function slot(id: string, changes: Partial<CapeItem>, slotChanges: Partial<NonNullable<CapeItem["slot"]>>): CapeItem {
  return item(`animated:${id}`, "animated", id, {
    revision: 3,
    canUpload: true,
    slot: { active: true, expiresAt: isoIn(45), retainedUntil: null, periodEndsAt: isoIn(12), uploadsUsed: 0, ...slotChanges },
    ...changes,
  });
}

/** The library as the switch "capes" asks for it. */
export function sampleCapesView(variant: string | null): CapesView {
  const active = slot("1", { animation: EIGHT_FRAMES, version: "4" }, { uploadsUsed: 1 });
  const empty = slot("2", { hasImage: false, wearable: false }, {});
  const lapsed = slot("3", { canUpload: false, wearable: false, version: "2", animation: EIGHT_FRAMES }, { active: false, expiresAt: isoIn(-3), retainedUntil: isoIn(27) });
  const granted = item("granted:anniversary", "granted", "Anniversary");
  const customs = [custom("7b0e", "Snow Fox"), custom("91cd", "Night Sky")];

  if (variant === "unbound") {
    return { mode: "unbound", worn: "follow", items: [...basics(officials()[0]?.version ?? ""), ...officials(), ...builtins()], management: null, uploaded: null };
  }
  if (variant === "lapsed") {
    return {
      mode: "library",
      worn: "follow",
      items: [...basics(""), ...customs.map((cape) => ({ ...cape, wearable: false })), custom("0bad", "Taken Down", { blocked: true, wearable: false }), active, empty, lapsed, granted, ...officials(), ...builtins()],
      management: management({ canUpload: false, canWearCustom: false, used: 3 }),
      uploaded: null,
    };
  }
  if (variant === "full") {
    const more = [custom("a11", "Ember"), custom("b22", "Tide"), custom("c33", "Meadow")];
    return {
      mode: "library",
      worn: "custom:7b0e",
      items: [...basics(""), ...customs, ...more, active, empty, lapsed, granted, ...officials(), ...builtins()],
      management: management({ canUpload: false, used: 5 }),
      uploaded: null,
    };
  }
  if (variant === "empty") {
    return {
      mode: "library",
      worn: "none",
      items: [...basics(""), ...officials(), ...builtins()],
      management: management({ used: 0, animatedEnabled: false, maxSlots: 0 }),
      uploaded: null,
    };
  }
  return {
    mode: "library",
    worn: "animated:1",
    items: [...basics(officials()[0]?.version ?? ""), ...customs, active, empty, lapsed, granted, ...officials(), ...builtins()],
    management: management(),
    uploaded: null,
  };
}

/** An offline account's view: no cape or a built-in one. */
function localView(): CapesView {
  return { mode: "local", worn: "none", items: [item("none", "basic", "", { hasImage: false }), ...builtins()], management: null, uploaded: null };
}

export function capesDemo(context: DemoContext) {
  let view = sampleCapesView(context.switches.capes);
  // Pictures uploaded in this session, returned as they were sent.
  const uploads = new Map<string, string>();

  const microsoft = () => context.state.accounts.accounts.find((entry) => entry.name === context.state.accounts.current)?.type === "MICROSOFT";
  const current = () => (microsoft() ? { ...view, uploaded: null } : localView());
  const replace = (items: CapeItem[], changes: Partial<CapesView> = {}) => {
    view = { ...view, items, uploaded: null, ...changes };
    return view;
  };
  const find = (key: string) => view.items.find((entry) => entry.key === key);
  const checked = (key: string, revision: number) => {
    const found = find(key);
    if (!found) throw appError("cape.gone");
    if ((found.revision ?? 0) !== revision) throw appError("cape.conflict");
    return found;
  };
  const counted = (used: number) => (view.management ? { management: { ...view.management, used, canUpload: used < view.management.limit } } : {});

  return {
    capes: () => context.reply(0, current),
    capeImage: (key) =>
      context.reply(0, () => {
        const uploaded = uploads.get(key);
        if (uploaded) return uploaded;
        const found = current().items.find((entry) => entry.key === key);
        if (!found || !found.hasImage) throw appError("cape.gone");
        return capePicture(`${key}@${found.version}`, found.animation, found.group === "official");
      }),
    wearCape: (key) =>
      context.reply(500, () => {
        const found = current().items.find((entry) => entry.key === key);
        if (!found || !found.wearable) throw appError("cape.notAllowed");
        if (!microsoft()) return { ...localView(), worn: key };
        return replace(view.items, { worn: key });
      }),
    uploadCape: (_account, name, pngBase64) =>
      context.reply(700, () => {
        const used = view.management?.used ?? 0;
        if (!view.management?.canUpload) throw appError("cape.limit");
        const key = `custom:${context.uuid()}`;
        uploads.set(key, `data:image/png;base64,${pngBase64}`);
        const added = custom(key.slice("custom:".length), name, { addedAt: new Date().toISOString(), bytes: Math.round((pngBase64.length * 3) / 4) });
        const customs = view.items.filter((entry) => entry.group === "custom").length;
        const at = view.items.findIndex((entry) => entry.group !== "basic") + customs;
        const items = [...view.items.slice(0, at), added, ...view.items.slice(at)];
        return { ...replace(items, counted(used + 1)), uploaded: { key, deduplicated: false } };
      }),
    renameCape: (_account, key, name, revision) =>
      context.reply(300, () => {
        const found = checked(key, revision);
        return replace(view.items.map((entry) => (entry === found ? { ...entry, name, revision: revision + 1 } : entry)));
      }),
    deleteCape: (_account, key, revision) =>
      context.reply(400, () => {
        checked(key, revision);
        uploads.delete(key);
        return replace(
          view.items.filter((entry) => entry.key !== key),
          { worn: view.worn === key ? "follow" : view.worn, ...counted(Math.max(0, (view.management?.used ?? 1) - 1)) },
        );
      }),
    uploadAnimatedCape: (_account, key, pngBase64, frames, delays, revision) =>
      context.reply(700, () => {
        const found = checked(key, revision);
        const used = found.slot?.uploadsUsed ?? 0;
        if (!found.canUpload || used >= (view.management?.uploadsLimit ?? 0)) throw appError("cape.slotLocked");
        uploads.set(key, `data:image/png;base64,${pngBase64}`);
        // The strip's size from its header: frames stacked from top to bottom.
        const header = atob(pngBase64.slice(0, 32));
        const word = (at: number) => ((header.charCodeAt(at) << 24) | (header.charCodeAt(at + 1) << 16) | (header.charCodeAt(at + 2) << 8) | header.charCodeAt(at + 3)) >>> 0;
        const frameWidth = word(16);
        const animation: CapeAnimation = { frames, frameWidth, frameHeight: Math.round(word(20) / Math.max(1, frames)), delays };
        const next: CapeItem = {
          ...found,
          hasImage: true,
          wearable: true,
          animation,
          version: String(Number(found.version) + 1),
          revision: revision + 1,
          slot: found.slot ? { ...found.slot, uploadsUsed: used + 1 } : null,
        };
        return { ...replace(view.items.map((entry) => (entry === found ? next : entry))), uploaded: { key, deduplicated: false } };
      }),
    downloadCape: (_account, _key, title) => context.dialog(300, title, true).then((saved) => saved === true),
  } satisfies Partial<Service>;
}
