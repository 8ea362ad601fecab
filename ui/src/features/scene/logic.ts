// The media state's rules as plain functions: whether the website's home scene still shows.
import type { SceneInfo } from "../../service/records/media";

export const SCENE_REFRESH_MS = 30 * 60_000;
/** The longest delay a browser timer holds; a longer one fires at once. */
export const LONGEST_TIMER_MS = 2_147_483_647;

/** The home scene the pages show: only with siteScene on, and only before its end. */
export function visibleScene(scene: SceneInfo | null, siteScene: boolean, now: number, endedMark: number): SceneInfo | null {
  if (scene === null || !siteScene) return null;
  const endsAt = scene.endsAt;
  if (typeof endsAt !== "number") return scene;
  return endsAt > now && endsAt > endedMark ? scene : null;
}

/**
 * How long to wait before looking at a scene's end again: the time left, at once when it has
 * passed, and at most the longest delay a timer holds, after which it is looked at again.
 */
export function sceneTimerDelay(endsAt: number | undefined, now: number): number | null {
  if (typeof endsAt !== "number" || !Number.isFinite(endsAt)) return null;
  return Math.min(Math.max(0, endsAt - now), LONGEST_TIMER_MS);
}
