// The switch "bidi": every text the demo hands over from outside the launcher (names, notes and
// messages of the services, file names, the game's output) ends in controls that turn the rest of
// its line right to left, as a careless or hostile source could send them: a stray closing isolate,
// then an open right-to-left isolate and override. The page must keep its own text in order around
// them. What the page sends back loses the marks again, so the demo still finds its records.
import type { EventHandlers, Service } from "../service/service";

export const OUTSIDE_MARK = "\u2069\u2067\u202E";

type Keys = readonly string[];

const ACCOUNTS = ["name", "current"];
const CAPES = ["name"];
const SKINS = ["name"];
const CONFIGS = ["title", "author", "authorName", "description"];
const PROFILES = ["name"];
const SERVERS = ["name", "address"];
const SONGS = ["name"];
const SESSION = ["server", "address", "detail"];
// Folders and files on the player's disk, and the files the game's manifest lists.
const ROOTS = ["gameRoot", "defaultRoot", "current", "target", "oldRootKept"];
const FILES = ["path", "detail"];

/** Per command, the keys of its reply (at any depth) that hold outside text. */
const REPLIES: { [K in keyof Service]?: Keys } = {
  boot: [...ACCOUNTS, "text", ...SESSION, "gameRoot", "defaultRoot"],
  loginMicrosoft: ACCOUNTS,
  pickSkin: ["name"],
  planDirectory: ROOTS,
  addOffline: ACCOUNTS,
  switchAccount: ACCOUNTS,
  removeAccount: ACCOUNTS,
  playHistory: ["address", "lastServer"],
  capes: CAPES,
  wearCape: CAPES,
  uploadCape: CAPES,
  renameCape: CAPES,
  deleteCape: CAPES,
  uploadAnimatedCape: CAPES,
  skinLibrary: SKINS,
  skinAdd: SKINS,
  skinKeepOwn: SKINS,
  skinUpdate: SKINS,
  skinRemove: SKINS,
  skinWear: SKINS,
  communityStatus: ["emailHint"],
  bindSite: ["accountHint"],
  bindCodePreview: ["accountHint"],
  bindCodeConfirm: ["accountHint"],
  announcements: ["title"],
  announcement: ["title", "summary", "body", "text", "items", "caption", "alt"],
  configLibrary: CONFIGS,
  configFavorites: CONFIGS,
  configBackups: CONFIGS,
  localProfiles: PROFILES,
  installConfig: PROFILES,
  serverList: SERVERS,
  serverAdd: SERVERS,
  serverRemove: SERVERS,
  serverReorder: SERVERS,
  serverPing: ["motd", "version"],
  packList: ["id", "description"],
  installPack: ["name"],
  musicList: SONGS,
  musicAdd: SONGS,
  musicPick: SONGS,
  musicRename: SONGS,
  shotList: ["name"],
  homeScene: ["caption"],
  checkUpdate: ["changelog"],
  changelog: ["text"],
};

/** Per followed event, the keys of its payload that hold outside text. */
const EVENTS: { [K in keyof EventHandlers]?: Keys } = {
  launch: ["text", "detail"],
  accounts: ACCOUNTS,
  repair: FILES,
  directory: [...ROOTS, "detail"],
  update: ["detail"],
  sessionEnded: SESSION,
};
const MUSIC_EVENT: Keys = ["title", "name", "detail"];

const markText = (value: unknown, keys: ReadonlySet<string>): unknown => {
  if (typeof value === "string") return value === "" ? value : value + OUTSIDE_MARK;
  if (Array.isArray(value)) return value.map((item) => markText(item, keys));
  return mark(value, keys);
};

/** The value with the outside texts under the keys marked, at any depth. */
export function mark<T>(value: T, keys: Keys | ReadonlySet<string>): T {
  const named = keys instanceof Set ? keys : new Set(keys as Keys);
  if (Array.isArray(value)) return value.map((item) => mark(item, named)) as T;
  if (value === null || typeof value !== "object" || value instanceof Blob) return value;
  return Object.fromEntries(
    Object.entries(value).map(([key, item]) => [key, named.has(key) ? markText(item, named) : mark(item, named)]),
  ) as T;
}

/** The value without the marks, as the demo made it. */
function unmark<T>(value: T): T {
  if (typeof value === "string") return value.split(OUTSIDE_MARK).join("") as T;
  if (Array.isArray(value)) return value.map(unmark) as T;
  if (value === null || typeof value !== "object" || value instanceof Blob) return value;
  return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, unmark(item)])) as T;
}

/** A failure's detail is the service's own words. */
const markFailure = (error: unknown): unknown =>
  error !== null && typeof error === "object" && "detail" in error ? mark(error, ["detail"]) : error;

export function withOutsideMarks(service: Service): Service {
  const wrapped: Record<string, unknown> = { ...service };
  for (const [name, member] of Object.entries(service)) {
    if (typeof member !== "function" || name === "subscribe" || name === "onMusic") continue;
    const keys = REPLIES[name as keyof Service] ?? [];
    wrapped[name] = (...args: unknown[]) => {
      const answer: unknown = member(...args.map(unmark));
      return answer instanceof Promise ? answer.then((value) => mark(value, keys), (error) => Promise.reject(markFailure(error))) : answer;
    };
  }
  wrapped.subscribe = (handlers: EventHandlers) =>
    service.subscribe(
      Object.fromEntries(
        Object.entries(handlers).map(([name, handler]) => {
          const keys = EVENTS[name as keyof EventHandlers] ?? [];
          return [name, (payload?: unknown) => (handler as (payload?: unknown) => void)(mark(payload, keys))];
        }),
      ) as EventHandlers,
    );
  wrapped.onMusic = ((handler) => service.onMusic((event) => handler(mark(event, MUSIC_EVENT)))) satisfies Service["onMusic"];
  return wrapped as unknown as Service;
}
