// The configs page's rules as plain functions: the library's tags, the site's detail address and
// the listing after a star changed.
import type { ConfigItem, ConfigListing, ConfigOptions } from "../../service/records/content";

export type ConfigTab = "local" | "favorite" | "backup" | "library";
export const SEARCH_DELAY_MS = 320;
export const SEARCH_LIMIT = 128;
const TAG_LIMIT = 12;

/** The config on the site; the id is encoded, so it cannot change the address. */
export function configAddress(id: string): string {
  return `https://zorvclient.com/configs/detail/?id=${encodeURIComponent(id)}`;
}

/** The tag keys of the options: a text, or the first of key, id, name, label present; empty ones dropped. */
export function optionTags(options: ConfigOptions | null): string[] {
  const tags = Array.isArray(options?.tags) ? options.tags : [];
  const keys: string[] = [];
  for (const tag of tags) {
    let key: unknown = tag;
    if (tag !== null && typeof tag === "object" && !Array.isArray(tag)) {
      const named = tag as Record<string, unknown>;
      key = ["key", "id", "name", "label"].map((member) => named[member]).find((value) => value !== undefined && value !== null);
    }
    if (typeof key === "string" && key !== "") keys.push(key);
  }
  return keys.slice(0, TAG_LIMIT);
}

/**
 * The listing after a star changed: unstarred in the favourites tab the item leaves it. A change
 * the listing already shows (a second answer of a double click) changes nothing more.
 */
export function afterStar(listing: ConfigListing, id: string, on: boolean, tab: ConfigTab): ConfigListing {
  const items = Array.isArray(listing.items) ? listing.items : [];
  if (tab === "favorite" && !on) {
    if (!items.some((item) => item.id === id)) return listing;
    const quota = listing.favoriteQuota;
    return {
      ...listing,
      items: items.filter((item) => item.id !== id),
      ...(quota ? { favoriteQuota: { ...quota, used: Math.max(0, (typeof quota.used === "number" ? quota.used : 1) - 1) } } : {}),
    };
  }
  return {
    ...listing,
    items: items.map((item): ConfigItem =>
      item.id === id && (item.favorited === true) !== on
        ? { ...item, favorited: on, favorites: (typeof item.favorites === "number" ? item.favorites : 0) + (on ? 1 : -1) }
        : item,
    ),
  };
}
