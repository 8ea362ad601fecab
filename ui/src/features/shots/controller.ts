// The screenshots page's requests to the back end.
import type { Service } from "../../service/service";

type ShotsService = Pick<Service, "shotList" | "shotThumbnail" | "shotFull" | "shotReveal" | "shotFolder" | "shotDelete">;

export function createShotsController(service: ShotsService, showError: (error: unknown) => void) {
  return {
    list: () => service.shotList(),
    thumbnail: (path: string) => service.shotThumbnail(path),
    full: (path: string) => service.shotFull(path),
    remove: (path: string) => service.shotDelete(path),
    reveal: (path: string) => service.shotReveal(path).catch(showError),
    openFolder: () => service.shotFolder().catch(showError),
  };
}
