// Media: songs and their download, screenshots, the backdrop and the home scene.
import type { Service } from "../service/service";
import type { MusicEvent, SceneInfo, Shot, Track } from "../service/records/media";
import { toneSequenceWav, SONG_SECONDS } from "./audio";
import { appError, type DemoContext } from "./context";
import { gradientPicture } from "./pictures";

const MUSIC = "C:\\Users\\Player\\AppData\\Roaming\\.zorvclient\\music";
const SHOTS = "C:\\Users\\Player\\AppData\\Roaming\\.zorvclient\\game\\screenshots";
const DAY = 86_400_000;

export function isSongName(name: string): boolean {
  return /\.(mp3|wav|ogg)$/i.test(name);
}

/** Why a song link cannot be downloaded, or null: it must be http:// or https:// and something more. */
export function songLinkProblem(url: string): string | null {
  return /^https?:\/\/\S/i.test(url.trim()) ? null : "music.badLink";
}

function track(name: string, ext: string, addedAt: number, favorite = false): Track {
  return { path: `${MUSIC}\\${name}.${ext}`, name, ext, bytes: 1_048_576 + name.length * 40_960, addedAt, seconds: SONG_SECONDS, favorite };
}

const stemOf = (name: string) => name.replace(/\.[^.]*$/, "");

export function mediaDemo(context: DemoContext) {
  const now = Date.now();
  let songs: Track[] = [
    track("Morning Fields", "mp3", now - 2 * DAY, true),
    track("Lantern Night", "ogg", now - 4 * DAY),
    track("Creeper Shuffle", "wav", now - 6 * DAY),
    track("Deep Caves", "mp3", now - 9 * DAY, true),
    track("Sky Island", "ogg", now - 12 * DAY),
  ];
  const withCovers = new Set(["Morning Fields", "Lantern Night"]);
  let shots: Shot[] = Array.from({ length: 9 }, (_, i) => {
    const taken = new Date(now - i * 3 * 3_600_000 - i * DAY);
    const name = `${taken.toISOString().slice(0, 19).replace("T", "_").replace(/:/g, ".")}.png`;
    return { path: `${SHOTS}\\${name}`, name, takenAt: taken.getTime(), bytes: 2_400_000 + i * 81_920 };
  });
  let backdrop: string | null = null;
  let downloading = false;

  const findSong = (path: string) => songs.find((song) => song.path === path);
  const music = (event: MusicEvent) => context.music(event);

  const scene = (): SceneInfo | null =>
    context.switches.scene
      ? {
          id: "summer-festival",
          revision: 3,
          endsAt: Date.now() + 3 * DAY,
          footX: 0.62,
          footY: 0.8,
          action: "wave",
          caption: "Summer festival",
          photoType: "image/png",
          photo: gradientPicture("scene:summer-festival", 1500, 900),
        }
      : null;

  return {
    musicList: () => context.reply(0, () => songs),
    musicCover: (path) => {
      const song = findSong(path);
      return song && withCovers.has(song.name) ? context.reply(0, () => gradientPicture(`cover:${song.name}`, 256, 256)) : context.refuse(0, "music.noCover");
    },
    musicAudio: (path) =>
      findSong(path) ? context.reply(0, () => URL.createObjectURL(new Blob([toneSequenceWav()], { type: "audio/wav" }))) : context.refuse(0, "music.gone"),
    musicAdd: (file) =>
      isSongName(file.name)
        ? context.reply(0, () => {
            const ext = file.name.slice(file.name.lastIndexOf(".") + 1).toLowerCase();
            const added = { ...track(stemOf(file.name), ext, Date.now()), bytes: file.size };
            songs = [added, ...songs.filter((song) => song.path !== added.path)];
            return added;
          })
        : context.refuse(0, "music.notAudio"),
    musicPick: () => context.reply(0, null),
    musicRename: (path, name) =>
      context.reply(0, () => {
        const song = findSong(path);
        if (!song) throw appError("music.gone");
        const renamed = { ...song, name, path: `${MUSIC}\\${name}.${song.ext}` };
        songs = songs.map((entry) => (entry === song ? renamed : entry));
        return renamed;
      }),
    musicDelete: (path) =>
      context.reply(0, () => {
        songs = songs.filter((song) => song.path !== path);
        return null;
      }),
    musicFavorite: (name, on) =>
      context.reply(0, () => {
        songs = songs.map((song) => (song.name === name ? { ...song, favorite: on } : song));
        return null;
      }),
    musicFolder: () => context.reply(0, null),
    musicDownload: (url) => {
      if (downloading) return context.refuse(0, "music.busy");
      const problem = songLinkProblem(url);
      if (problem !== null) return context.refuse(0, problem);
      downloading = true;
      const failing = url.toLowerCase().includes("fail");
      const total = 4_800_000;
      const progress = Array.from(
        { length: 20 },
        (_, i) => [540 + i * 140, () => music({ type: "progress", done: (total * (i + 1)) / 20, total, speed: 1_700_000 })] as const,
      );
      context.play("music", [
        [400, () => music({ type: "title", title: "Festival Theme" })],
        ...progress,
        [3_400, () => music({ type: "converting" })],
        [
          4_300,
          () => {
            downloading = false;
            if (failing) {
              music({ type: "failed", ...appError("music.downloadFailed", "the link gave no audio") });
              return;
            }
            const added = track("Festival Theme", "mp3", Date.now());
            songs = [added, ...songs.filter((song) => song.path !== added.path)];
            music({ type: "finished", track: added, existed: false });
          },
        ],
      ]);
      return context.reply(0, null);
    },
    musicCancel: () =>
      context.reply(0, () => {
        if (context.cancel("music")) {
          downloading = false;
          music({ type: "cancelled" });
        }
        return null;
      }),
    shotList: () => context.reply(0, () => shots),
    shotThumbnail: (path) => context.reply(120, () => gradientPicture(`shot:${path}`, 240, 135)),
    shotFull: (path) => context.reply(0, () => gradientPicture(`shot:${path}`, 1280, 720)),
    shotReveal: () => context.reply(0, null),
    shotFolder: () => context.reply(0, null),
    shotDelete: (path) =>
      context.reply(0, () => {
        shots = shots.filter((shot) => shot.path !== path);
        return null;
      }),
    backdropImage: () => context.reply(0, () => backdrop),
    backdropSet: (path, title) => {
      const set = () => (backdrop = gradientPicture(`backdrop:${path ?? "picked"}`, 1500, 900));
      return path === null ? context.dialog(0, title, set) : context.reply(0, set);
    },
    backdropClear: () =>
      context.reply(0, () => {
        backdrop = null;
        return null;
      }),
    homeScene: () => context.reply(0, scene),
  } satisfies Partial<Service>;
}
