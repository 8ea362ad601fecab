// Game content: community configs and backups, local profiles, servers and resource packs.
import type { Service } from "../service/service";
import type { LocalProfile, PackEntry, ServerEntry, ServerStatus } from "../service/records/content";
import { appError, type DemoContext } from "./context";
import { gradientPicture } from "./pictures";
import { between, seededRandom } from "./random";

export const CONFIGS_PER_PAGE = 6;

const TAGS = ["pvp", "survival", "fps", "minimal", "cinematic"];

// A type literal: the listing passes its records on as the site sent them.
type SampleConfig = {
  id: string;
  title: string;
  author: string;
  tags: string[];
  version: string;
  likes: number;
  favorites: number;
  createdAt: string;
  favorite: boolean;
};

const uuid = (n: number) => `0c9a7e2b-4f1d-4a3e-9b8c-${n.toString(16).padStart(12, "0")}`;

function sampleConfigs(): SampleConfig[] {
  const titles = ["Crisp PvP", "Cozy Survival", "Max FPS", "Clean HUD", "Cinema Mode", "Bedwars Pro", "Soft Shadows", "Speedrun", "Builder's Kit", "Night Owl"];
  return titles.map((title, i) => ({
    id: uuid(i + 1),
    title,
    author: ["Alex", "Mira", "Kenji", "Lea", "Tom"][i % 5] ?? "Alex",
    tags: [TAGS[i % TAGS.length] ?? "pvp", TAGS[(i + 2) % TAGS.length] ?? "fps"],
    version: "1.8.9",
    likes: 40 + i * 17,
    favorites: 5 + i * 3,
    createdAt: new Date(Date.UTC(2026, 3, 1 + i * 2)).toISOString(),
    favorite: i % 4 === 0,
  }));
}

/** One page of configs whose title holds the search text (any case) and that carry the tag. */
export function configPage<T extends { title: string; tags?: string[] }>(all: readonly T[], q: string, page: number, tag = "") {
  const needle = q.trim().toLowerCase();
  const matching = all.filter((entry) => entry.title.toLowerCase().includes(needle) && (tag === "" || (entry.tags ?? []).includes(tag)));
  const pages = Math.max(1, Math.ceil(matching.length / CONFIGS_PER_PAGE));
  const current = Math.min(Math.max(1, Math.trunc(page) || 1), pages);
  return { items: matching.slice((current - 1) * CONFIGS_PER_PAGE, current * CONFIGS_PER_PAGE), page: current, pages, total: matching.length };
}

/** Servers whose address begins with 192.168 are offline; the others answer from a generator seeded by the address's length. */
export function pingOf(address: string): ServerStatus {
  if (address.startsWith("192.168")) {
    return { online: false, latencyMs: null, players: null, max: null, version: "", motd: "", favicon: null };
  }
  const random = seededRandom(address.length + 1);
  const max = [20, 100, 500][between(random, 0, 2)] ?? 100;
  return {
    online: true,
    latencyMs: between(random, 40, 200),
    players: between(random, 0, max),
    max,
    version: "1.8.9",
    motd: "§aWelcome to §lZorvCraft§r\n§7Festival weekend",
    favicon: null,
  };
}

/** Sorts entries by a list of addresses (any case); unknown addresses go last, in their old order. */
export function reorderServers<T extends { address: string }>(entries: readonly T[], order: readonly string[]): T[] {
  const rank = (address: string) => {
    const index = order.findIndex((wanted) => wanted.toLowerCase() === address.toLowerCase());
    return index < 0 ? order.length : index;
  };
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort((a, b) => rank(a.entry.address) - rank(b.entry.address) || a.index - b.index)
    .map(({ entry }) => entry);
}

/** The kind of pack a file name gives, or null when it is no ZIP. */
export function packKindOf(name: string): "resourcePack" | "shaderPack" | null {
  if (!/\.zip$/i.test(name)) return null;
  return /shader/i.test(name) ? "shaderPack" : "resourcePack";
}

export function contentDemo(context: DemoContext) {
  const configs = sampleConfigs();
  const backups = [
    { id: uuid(101), title: "Before the 1.8.9 reset", tags: [], createdAt: new Date(Date.UTC(2026, 2, 3)).toISOString(), bytes: 48_210 },
    { id: uuid(102), title: "Tournament setup", tags: [], createdAt: new Date(Date.UTC(2026, 3, 22)).toISOString(), bytes: 51_904 },
  ];
  let profiles: LocalProfile[] = [
    { id: "default", name: "Default", active: false, default: true, source: "local", server: "" },
    { id: uuid(201), name: "Crisp PvP", active: true, default: false, source: "community", server: "" },
    { id: uuid(202), name: "Tournament setup", active: false, default: false, source: "backup", server: "" },
  ];
  let servers: ServerEntry[] = [
    { name: "ZorvCraft", address: "play.zorvcraft.net", icon: gradientPicture("server:zorvcraft", 64, 64) },
    { name: "Friends only", address: "mc.friends-of-zorv.org:25570", icon: null },
    { name: "Home LAN", address: "192.168.1.20", icon: null },
  ];
  let packs: PackEntry[] = [
    {
      id: "Faithful 32x.zip",
      description: "§eFaithful §732x\n§7Twice the detail, same look",
      format: 1,
      icon: gradientPicture("pack:faithful", 64, 64),
      folder: false,
      bytes: 8_421_376,
      enabled: 0,
    },
    {
      id: "Soft Night",
      description: "§9Calm §bblues §ffor §lnight §rbuilders",
      format: 1,
      icon: gradientPicture("pack:night", 64, 64),
      folder: true,
      bytes: 2_310_144,
      enabled: null,
    },
  ];
  const hasServer = (address: string) => servers.some((entry) => String(entry.address).toLowerCase() === address.trim().toLowerCase());
  const activate = (id: string) => (profiles = profiles.map((profile) => ({ ...profile, active: profile.id === id })));

  return {
    configOptions: () => context.reply(350, { tags: TAGS, versions: ["1.8.9"], sorts: ["new", "week", "likes", "favorites"] }),
    configLibrary: (q, page, tag) => context.reply(350, () => configPage(configs, q, page, tag)),
    configFavorites: (q, page) => context.reply(350, () => configPage(configs.filter((entry) => entry.favorite), q, page)),
    configBackups: (q, page) => context.reply(350, () => configPage(backups, q, page)),
    configFavorite: (id, on) =>
      context.reply(300, () => {
        const found = configs.find((entry) => entry.id === id);
        if (!found) throw appError("community.failed", "unknown config");
        found.favorite = on;
        return { id, favorite: on };
      }),
    localProfiles: () => context.reply(0, () => profiles),
    useProfile: (id) => context.reply(0, () => activate(id)),
    installConfig: (kind, _id, title, active) =>
      context.reply(800, () => {
        const source: LocalProfile["source"] = kind === "backup" ? "backup" : "community";
        const profile: LocalProfile = { id: context.uuid(), name: title, active: false, default: false, source, server: "" };
        profiles = [...profiles, profile];
        if (active) activate(profile.id);
        return { name: title, profiles };
      }),
    serverList: () => context.reply(0, () => servers),
    serverPing: (address) => context.reply(300 + (address.length * 37) % 700, () => pingOf(address)),
    serverAdd: (name, address) =>
      context.reply(0, () => {
        if (hasServer(address)) throw appError("server.exists");
        servers = [...servers, { name: name.trim() || "Minecraft Server", address: address.trim(), icon: null }];
        return servers;
      }),
    serverRemove: (address) =>
      context.reply(0, () => {
        if (!hasServer(address)) throw appError("server.gone");
        servers = servers.filter((entry) => String(entry.address).toLowerCase() !== address.toLowerCase());
        return servers;
      }),
    serverReorder: (addresses) => context.reply(0, () => (servers = reorderServers(servers, addresses))),
    packList: () => context.reply(0, () => packs),
    // The demo has no game jar and no pack files to serve.
    packFiles: () => context.reply(0, { game: false, gameUnreadable: false, files: [] }),
    packUse: (pack) =>
      context.reply(0, () => (packs = packs.map((entry) => ({ ...entry, enabled: entry.id === pack ? 0 : null })))),
    installPack: (file) => {
      const kind = packKindOf(file.name);
      if (kind === null) return context.refuse(700, "pack.invalid");
      return context.reply(700, () => {
        if (kind === "resourcePack")
          packs = [...packs, { id: file.name, description: "", format: 1, icon: null, folder: false, bytes: file.size, enabled: null }];
        return { kind, name: file.name };
      });
    },
    openPacksFolder: () => context.reply(0, null),
  } satisfies Partial<Service>;
}
