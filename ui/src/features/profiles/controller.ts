// The configs page's requests to the back end: the local profiles and the site's library.
import type { Service } from "../../service/service";
import type { ConfigTab } from "./configs";

type ProfilesService = Pick<
  Service,
  "localProfiles" | "useProfile" | "configOptions" | "configLibrary" | "configFavorites" | "configBackups" | "configFavorite" | "installConfig"
>;

export function createProfilesController(service: ProfilesService) {
  return {
    localProfiles: () => service.localProfiles(),
    useProfile: (id: string) => service.useProfile(id),
    options: () => service.configOptions(),
    /** A page of a tab's listing; the library alone filters by tag and sorts. */
    listing: (tab: ConfigTab, search: string, page: number, tag: string, sort: string) =>
      tab === "library"
        ? service.configLibrary(search, page, tag, "", sort)
        : tab === "favorite"
          ? service.configFavorites(search, page)
          : service.configBackups(search, page),
    favorite: (id: string, on: boolean) => service.configFavorite(id, on),
    install: (kind: string, id: string, title: string, activate: boolean) => service.installConfig(kind, id, title, activate),
  };
}
