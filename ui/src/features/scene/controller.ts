// The home page's pictures beside the launcher's core flow: the player's own backdrop and the
// website's home scene. Every background read fails silently and keeps the previous value.
import type { Service } from "../../service/service";
import type { SceneInfo } from "../../service/records/media";
import { createStore } from "../../state/store";
import { ownedTimers } from "../../state/timers";
import { SCENE_REFRESH_MS, sceneTimerDelay, visibleScene } from "./logic";

export interface MediaState {
  backdrop: string | null;
  scene: SceneInfo | null;
  /** When the scene's end timer last found it ended; the scene shows only while it ends later. */
  sceneEndedMark: number;
}

type MediaService = Pick<Service, "backdropImage" | "backdropSet" | "backdropClear" | "homeScene">;

export interface MediaOptions {
  service: MediaService;
  /** The picture dialog's window title, in the page's language. */
  dialogTitle(): string;
  now?(): number;
}

export function createMediaController(options: MediaOptions) {
  const { service } = options;
  const now = options.now ?? (() => Date.now());
  const state = createStore<MediaState>({ backdrop: null, scene: null, sceneEndedMark: 0 });
  const get = () => state.get();
  const patch = (changes: Partial<MediaState>) => state.set({ ...get(), ...changes });

  // Backdrop: a change made meanwhile outranks the first read.

  let backdropChanges = 0;
  const setBackdrop = async (path: string | null = null) => {
    backdropChanges++;
    const picture = await service.backdropSet(path, options.dialogTitle());
    if (picture === null) return false;
    backdropChanges++;
    patch({ backdrop: picture });
    return true;
  };
  const clearBackdrop = async () => {
    backdropChanges++;
    await service.backdropClear();
    backdropChanges++;
    patch({ backdrop: null });
  };

  // The home scene: a reply older than one already shown is dropped.

  let sceneRequest = 0;
  let sceneShown = 0;
  const loadScene = (refresh: boolean) => {
    const request = ++sceneRequest;
    service.homeScene(refresh).then(
      (scene) => {
        if (request < sceneShown) return;
        sceneShown = request;
        patch({ scene });
      },
      () => {},
    );
  };

  let unmount: (() => void) | null = null;

  /** Starts the background reads and timers; returns the function that stops them. */
  const mount = () => {
    if (unmount) return unmount;
    const timers = ownedTimers();
    let live = true;

    const backdropAt = backdropChanges;
    service.backdropImage().then(
      (backdrop) => {
        if (live && backdropAt === backdropChanges) patch({ backdrop });
      },
      () => {},
    );

    loadScene(false);
    loadScene(true);
    const sceneTimer = setInterval(() => loadScene(true), SCENE_REFRESH_MS);

    // The scene's end: a timer for the time left (a very far end is looked at again later).
    let endTimer: ReturnType<typeof setTimeout> | null = null;
    let endFor: SceneInfo | null = null;
    const watchSceneEnd = () => {
      const scene = get().scene;
      if (scene === endFor) return;
      endFor = scene;
      timers.cancel(endTimer);
      endTimer = null;
      const arm = () => {
        const endsAt = scene?.endsAt ?? undefined;
        const delay = sceneTimerDelay(endsAt, now());
        if (delay === null || endsAt === undefined) return;
        endTimer = timers.later(() => {
          endTimer = null;
          if (endsAt <= now()) patch({ sceneEndedMark: now() });
          else arm();
        }, delay);
      };
      arm();
    };
    watchSceneEnd();
    const stopOwn = state.subscribe(watchSceneEnd);

    unmount = () => {
      live = false;
      sceneRequest++;
      sceneShown = Number.MAX_SAFE_INTEGER;
      stopOwn();
      clearInterval(sceneTimer);
      timers.clear();
    };
    return unmount;
  };

  return {
    state,
    mount,
    setBackdrop,
    clearBackdrop,
    /** The website's scene while the settings allow it and it has not ended, else null. */
    homeScene: (siteScene: boolean) => visibleScene(get().scene, siteScene, now(), get().sceneEndedMark),
  };
}

export type MediaController = ReturnType<typeof createMediaController>;
