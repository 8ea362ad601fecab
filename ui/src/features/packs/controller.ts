// The resource packs page's requests to the back end.
import type { Service } from "../../service/service";

type PacksService = Pick<Service, "packList" | "packFiles" | "packUse" | "openPacksFolder" | "installPack">;

export function createPacksController(service: PacksService) {
  return {
    list: () => service.packList(),
    /** Files of a pack (null: the game's own), for its preview. */
    files: (pack: string | null, paths: string[]) => service.packFiles(pack, paths),
    use: (pack: string | null) => service.packUse(pack),
    openFolder: () => service.openPacksFolder(),
    /** A pack's ZIP dropped on the window. */
    install: (file: File) => service.installPack(file),
  };
}
