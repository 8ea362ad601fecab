// The music page's requests to the back end: the songs, their covers and sound, their files and the
// downloads, whose progress comes as music events while the page follows them.
import type { Service } from "../../service/service";
import type { Translate } from "../../texts/translate";

type MusicService = Pick<
  Service,
  "musicList" | "musicAdd" | "musicCover" | "musicAudio" | "musicFavorite" | "musicRename" | "musicDelete" | "musicPick" | "musicDownload" | "musicFolder" | "musicCancel" | "onMusic"
>;

export function createMusicController(service: MusicService, showError: (error: unknown) => void, t: Translate) {
  return {
    list: () => service.musicList(),
    /** A song dropped on the window, streamed to the library. */
    add: (file: File) => service.musicAdd(file),
    cover: (path: string) => service.musicCover(path),
    /** An object URL of the song's bytes; the caller revokes it. */
    audio: (path: string) => service.musicAudio(path),
    favorite: (name: string, on: boolean) => service.musicFavorite(name, on),
    rename: (path: string, name: string) => service.musicRename(path, name),
    remove: (path: string) => service.musicDelete(path),
    pick: () => service.musicPick(t("dialog.songs")),
    download: (url: string) => service.musicDownload(url),
    cancelDownload: () => service.musicCancel().catch(showError),
    openFolder: () => service.musicFolder().catch(showError),
    /** Follows the music events until the returned function is called. */
    follow: (handler: Parameters<MusicService["onMusic"]>[0]) => service.onMusic(handler),
  };
}

export type MusicController = ReturnType<typeof createMusicController>;
