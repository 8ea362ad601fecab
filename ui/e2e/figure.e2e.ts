import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { BORED_SWITCH_MS } from "../src/features/scene/player/logic";
import { REMAKE_AFTER_MS } from "../src/features/scene/player/remake";
import type { FigureDescription } from "../src/features/scene/player/types";
import type { YardPhase } from "../src/features/scene/player/yardTimeline";
import { screenshotter, usePageHarness } from "./harness";
import { scaled } from "./limits";

// The player figure on WebGL in software, checked through its own description after real input.
const harness = usePageHarness({ webgl: true });
const shot = screenshotter("figure-");

const describeFigure = (page: Page) => page.evaluate(() => window.__figure?.describe() ?? null) as Promise<FigureDescription | null>;
const alive = (page: Page) => page.evaluate(() => window.__figure?.alive ?? 0);

/** The figure with the launch dock's state and the page's hold on the figure. */
interface Scene {
  dock: string | undefined;
  act: boolean;
  figure: FigureDescription;
}

/**
 * Watches the scene inside the page, every animation frame, until the block's sparkles fly: each of
 * the figure's frames is seen however slowly the machine draws or answers the test.
 */
const watchScene = (page: Page) =>
  page
    .waitForFunction(
      () => {
        const figure = window.__figure?.describe();
        if (!figure) return null;
        const root = document.documentElement;
        const seen = ((window as unknown as { __scenes?: Scene[] }).__scenes ??= []);
        if (seen.at(-1)?.figure.frames !== figure.frames) seen.push({ dock: root.dataset.dock, act: root.hasAttribute("data-act"), figure });
        return figure.yard.sparkles >= 26 ? seen : null;
      },
      null,
      { polling: "raf", timeout: scaled(60_000) },
    )
    .then((handle) => handle.jsonValue() as Promise<Scene[]>);

/** Waits inside the page, frame by frame, for a phase of the scene: its ending lasts a second of the scene's own time. */
const inPhase = (page: Page, phase: YardPhase) =>
  page
    .waitForFunction(
      (wanted) => {
        const figure = window.__figure?.describe();
        return figure?.yard.phase === wanted ? figure : null;
      },
      phase,
      { polling: "raf", timeout: scaled(40_000) },
    )
    .then((handle) => handle.jsonValue() as Promise<FigureDescription>);

/** Polls the figure's description until the check holds, within a deadline. */
async function until(page: Page, check: (figure: FigureDescription) => boolean, what: string, deadlineMs = 20_000): Promise<FigureDescription> {
  const end = Date.now() + scaled(deadlineMs);
  let last: FigureDescription | null = null;
  while (Date.now() < end) {
    last = await describeFigure(page);
    if (last && check(last)) return last;
    await page.waitForTimeout(50);
  }
  throw new Error(`the figure never ${what}: ${JSON.stringify(last)}`);
}

async function openWardrobe(query = ""): Promise<Page> {
  const page = await harness.openPlain({ query: `noscene&studio${query}` });
  // Half the usual window: software GL draws a quarter of the pixels.
  await page.setViewportSize({ width: 750, height: 450 });
  // The demo offers an update at start; it is put off first.
  await page.locator('.sheet[data-m="update"]:not([hidden])').waitFor();
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => [...document.querySelectorAll<HTMLElement>(".sheet")].every((sheet) => sheet.hidden));
  await until(page, (figure) => figure.frames > 0, "drew");
  return page;
}

describe("the player figure in the wardrobe", () => {
  it("blends into the action picked, turns when dragged, greets on a click and stops when the wardrobe closes", async () => {
    const page = await openWardrobe();
    const first = await until(page, (figure) => figure.studio && figure.active && figure.action === "idle", "stood in the wardrobe");
    expect(first.canvas.width).toBeGreaterThan(100);
    // The wardrobe shows the demo's animated cape, its first frame.
    await until(page, (figure) => figure.cape.loaded && figure.cape.visible, "wore its cape");
    await page.locator(".studio-acts").waitFor();
    await shot(page, "wardrobe");

    // Picking "Sneak" in the picker blends into the crouch.
    await page.locator('.studio-acts [data-action="crouch"]').click();
    // (The blend's length is the unit tests' business; here it must start and end.)
    await until(page, (figure) => figure.action === "crouch", "turned to the crouch");
    await until(page, (figure) => figure.action === "crouch" && !figure.blending, "finished its blend");
    expect(await page.locator('.studio-acts [data-action="crouch"]').getAttribute("aria-pressed")).toBe("true");

    // Swimming faces its own way; a long blend.
    await page.locator('.studio-acts [data-action="swim"]').click();
    const swimming = await until(page, (figure) => figure.action === "swim" && !figure.blending, "swam");
    // The swim's own turn comes to rest first: the same turn on two of the figure's frames.
    let previous: FigureDescription | null = null;
    const settled = await until(
      page,
      (figure) => {
        const still = previous !== null && figure.frames > previous.frames && figure.turn === previous.turn;
        previous = figure;
        return still;
      },
      "came to rest",
    );
    const settledTurn = settled.turn;

    // Dragging on the figure turns it by about 0.011 rad per pixel.
    const box = (await page.locator("#wardrobeAvatar").boundingBox())!;
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x + 60, y, { steps: 6 });
    await page.mouse.move(x + 120, y, { steps: 6 });
    await page.mouse.up();
    const turned = await until(page, (figure) => Math.abs(figure.turn - settledTurn) > 0.8, "turned");
    expect(swimming.rise).toBeLessThan(0);
    expect(turned.action).toBe("swim");

    // Closing the wardrobe frees its figure; the home figure is the one left.
    const framesBefore = (await describeFigure(page))!.frames;
    expect(framesBefore).toBeGreaterThan(10);
    expect(await alive(page)).toBe(2);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => window.__figure?.alive === 1);
    const home = await until(page, (figure) => !figure.studio && figure.active, "went back home");
    expect(home.action).toBe("swim");
  }, scaled(90_000));

  it("dissolves a new cape in over the old one, flies on wings painted from it and wears it away while delete is held", async () => {
    const page = await openWardrobe();
    await until(page, (figure) => figure.cape.visible && figure.back.equipment === "cape" && figure.back.arrived === 1, "wore its cape");
    /** Waits inside the page, frame by frame, for a state that lasts only a moment. */
    const caught = (moment: "arriving" | "eroding") =>
      page
        .waitForFunction(
          (which) => {
            const figure = window.__figure?.describe();
            if (!figure) return null;
            const seen = which === "arriving" ? figure.back.arrived > 0 && figure.back.arrived < 1 : figure.cape.worn > 0.1 && figure.back.particles > 0;
            // An erosion is let go in the same frame, long before the hold could complete.
            if (seen && which === "eroding") document.querySelector("#capeDelete")?.dispatchEvent(new PointerEvent("pointercancel", { bubbles: true }));
            return seen ? figure : null;
          },
          moment,
          { polling: "raf", timeout: scaled(20_000) },
        )
        .then((handle) => handle.jsonValue() as Promise<FigureDescription>);

    // Another cape picked in the wardrobe comes in over the old one.
    const arriving = caught("arriving");
    await page.locator('[data-cape="custom:91cd"]').click();
    expect((await arriving).cape.visible).toBe(true);
    await until(page, (figure) => figure.back.arrived === 1 && figure.cape.visible, "finished the cape's dissolve");

    // Flying, the demo's cape (no wing art of its own) gives the wings their look.
    await page.locator('.studio-acts [data-action="fly"]').click();
    const flying = await until(page, (figure) => figure.action === "fly" && figure.back.wings === 0 && figure.back.cape === 1, "spread its wings");
    expect(flying.back).toMatchObject({ equipment: "elytra", elytraArt: false, wingsVisible: true, capeVisible: false });
    expect(flying.wingSpread).toBeGreaterThan(1);
    await page.locator('.studio-acts [data-action="idle"]').click();
    await until(page, (figure) => figure.back.cape === 0 && !figure.back.wingsVisible && figure.cape.visible, "wore its cape again");

    // Holding delete wears the cape away from the bottom, shedding particles; letting go keeps it worn.
    await page.locator("#capeDelete").hover();
    const eroding = caught("eroding");
    await page.mouse.down();
    const worn = (await eroding).cape.worn;
    await page.mouse.up();
    const after = await until(page, (figure) => figure.back.particles === 0, "let its particles go");
    expect(after.cape.worn).toBeGreaterThanOrEqual(worn);
    expect(after.cape.worn).toBeLessThan(0.85);
    expect(after.cape).toMatchObject({ loaded: true, visible: true });
    await shot(page, "eroded");
  }, scaled(90_000));

  it("frees every figure across twenty visits and still draws the last one", async () => {
    // Still: each visit makes and frees a whole figure but draws it once.
    const page = await harness.openPlain({ query: "still&noscene&studio" });
    await page.setViewportSize({ width: 750, height: 450 });
    await until(page, (figure) => figure.frames > 0, "drew");
    for (let visit = 0; visit < 20; visit++) {
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => window.__figure?.alive === 1 && window.__figure.describe()?.studio === false);
      await page.locator("#wardrobeEntry").click();
      await page.waitForFunction(() => window.__figure?.alive === 2 && (window.__figure.describe()?.frames ?? 0) > 0);
    }
    // The home figure and the wardrobe's: no more, after 21 wardrobe figures.
    expect(await alive(page)).toBe(2);
    expect(await page.evaluate(() => window.__figure?.made)).toBe(22);
    // The last figure's context is live: it draws a new pose when asked.
    const frames = (await describeFigure(page))!.frames;
    await page.locator('.studio-acts [data-action="wave"]').click();
    await until(page, (figure) => figure.frames > frames && figure.action === "wave", "drew again");
    expect(await page.evaluate(() => document.querySelector<HTMLCanvasElement>("#wardrobeAvatar")?.getContext("webgl2")?.isContextLost())).toBe(false);
    // Software GL compiles the figure's shaders anew for every visit: seconds each.
  }, scaled(300_000));

  it("wears the default look for a skin picture of the wrong size or kind, and no cape for such a cape picture, without an error", async () => {
    const page = await openWardrobe();
    const errors: string[] = [];
    page.on("pageerror", (error) => errors.push(error.message));
    expect((await describeFigure(page))?.skinFallback).toBe(false);
    const small = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 16;
      canvas.height = 16;
      return canvas.toDataURL();
    });
    for (const picture of [small, "data:image/png;base64,bm90IGEgcGljdHVyZQ=="]) {
      await page.evaluate((src) => window.__figure?.setSkin(src), picture);
      await until(page, (figure) => figure.skinFallback, "fell back to the default look");
      await page.evaluate(() => window.__figure?.setSkin(null));
      await until(page, (figure) => !figure.skinFallback, "took its own skin again");
      // The same pictures as a cape: refused with the cape's own reason, and no cape shown.
      const refusal = await page.evaluate((src) => window.__figure?.setCape(src)?.then(() => "worn", (error: Error) => error.message), picture);
      expect(refusal).toBe("Cape picture could not be read");
      expect((await describeFigure(page))?.cape).toMatchObject({ loaded: false, visible: false });
      await page.evaluate(() => window.__figure?.setCape(null));
      await until(page, (figure) => figure.cape.loaded && figure.cape.visible, "wore its cape again");
    }
    expect(errors).toEqual([]);
  }, scaled(60_000));
});

describe("the player figure on the home stage", () => {
  async function openHome(query: string): Promise<Page> {
    const page = await harness.openPlain({ query: `noscene&${query}` });
    await page.setViewportSize({ width: 750, height: 450 });
    await until(page, (figure) => figure.frames > 0 && figure.active && !figure.studio, "stood on the home page");
    return page;
  }

  it("fidgets in turn with the fidget switch and stops drawing once the window is hidden", async () => {
    const page = await openHome("fidget");
    const seen = new Set<string>();
    const end = Date.now() + scaled(40_000);
    while (seen.size < 2 && Date.now() < end) {
      const figure = await describeFigure(page);
      if (figure?.fidget) seen.add(figure.fidget);
      await page.waitForTimeout(100);
    }
    // The first two of the seven, in their order.
    expect([...seen]).toEqual(["look", "stretch"]);
    await shot(page, "home");

    // Hidden: no more frames, while the page itself goes on through a second and thirty animation frames.
    const frames = await page.evaluate(() => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
      document.dispatchEvent(new Event("visibilitychange"));
      return window.__figure!.describe()!.frames;
    });
    await page.evaluate(
      () =>
        new Promise<void>((done) => {
          const end = performance.now() + 1000;
          let left = 30;
          const next = () => (--left <= 0 && performance.now() >= end ? done() : requestAnimationFrame(next));
          requestAnimationFrame(next);
        }),
    );
    const later = (await describeFigure(page))!;
    expect(later.frames).toBe(frames);
    expect(later.asleep).toBe(true);
  }, scaled(120_000));

  it("sits down when bored, stands up at the next pointer move and comes back anew after its context is lost", async () => {
    const page = await openHome("bored");
    await until(page, (figure) => figure.bored && figure.action === "sit", "sat down", 40_000);
    await page.mouse.move(100, 100);
    await page.mouse.move(300, 200, { steps: 3 });
    const standing = await until(page, (figure) => !figure.bored && figure.action === "idle", "stood up");
    expect(standing.wanted).toBe("idle");

    // A lost context hides the figure, its shadow and its hit area, and frees the figure at once.
    const layers = () =>
      page.evaluate(() => ["#avatar", "#ashadow", "#avatarHit"].map((selector) => document.querySelector<HTMLElement>(selector)?.hidden ?? null));
    expect(await layers()).toEqual([false, false, false]);
    const made = await page.evaluate(() => window.__figure?.made ?? 0);
    expect(await page.evaluate(() => window.__figure?.loseContext())).toBe(true);
    await page.waitForFunction(() => window.__figure?.alive === 0);
    const lostAt = Date.now();
    expect(await layers()).toEqual([true, true, true]);
    // About four seconds later a new figure stands on a new canvas, as the old one did. It is seen
    // inside the page at its first running frames: the bored switch sits it down 4 s after it is made.
    const back = await page
      .waitForFunction(
        (before) => {
          const figure = window.__figure?.made === before + 1 ? window.__figure.describe() : null;
          return figure !== null && figure.active && figure.frames > 1 ? figure : null;
        },
        made,
        { polling: "raf", timeout: scaled(15_000) },
      )
      .then((handle) => handle.jsonValue() as Promise<FigureDescription>);
    const since = Date.now() - lostAt;
    expect(since).toBeGreaterThan(3000);
    // On a loaded machine its first frames may come after the bored switch's wait, and it then sits
    // as any figure that old does; a figure made bored would sit well before that.
    const oldEnoughToSit = since > REMAKE_AFTER_MS + BORED_SWITCH_MS - 2000;
    expect([back.action, back.active, back.studio, back.skinFallback]).toEqual([
      back.bored && oldEnoughToSit ? "sit" : standing.action,
      true,
      false,
      standing.skinFallback,
    ]);
    await until(page, (figure) => figure.cape.loaded === standing.cape.loaded, "wore its cape again");
    expect(await layers()).toEqual([false, false, false]);
    expect(await page.evaluate(() => document.querySelector<HTMLCanvasElement>("#avatar")?.getContext("webgl2")?.isContextLost())).toBe(false);
    expect(await page.locator(".toast.error").count()).toBe(0);
  }, scaled(120_000));

  it("plays the launch scene around the figure: found with sparkles after a launch, a shrug after a cancelled one", async () => {
    const page = await openHome("");
    await page.locator('.sheet[data-m="update"]:not([hidden])').waitFor();
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => [...document.querySelectorAll<HTMLElement>(".sheet")].every((sheet) => sheet.hidden));
    const acting = () => page.evaluate(() => document.documentElement.hasAttribute("data-act"));

    // The demo's launch: files checked for about 2 s, the game started and running after 3.2 s.
    // The scene is watched as a whole, so a slow or a fast frame rate cannot hide a phase.
    const watching = watchScene(page);
    await page.locator("#launchBtn").click();
    const watched = await watching;
    const searching = watched.find((seen) => seen.figure.yard.phase === "search" && seen.figure.yard.cart !== null)!;
    expect(searching.figure.action).toBe("rummage");
    expect(searching.figure.yard.task).toBe(true);
    expect(searching.act).toBe(true);
    // The cart stands in front of the figure, on the page, on a wider track.
    const { cart, track } = searching.figure.yard;
    expect(cart!.width).toBeGreaterThan(20);
    expect(cart!.x + cart!.width / 2).toBeGreaterThan(searching.figure.canvas.x);
    expect(cart!.x + cart!.width / 2).toBeLessThan(searching.figure.canvas.x + searching.figure.canvas.width);
    expect(track!.width).toBeGreaterThan(cart!.width);
    // The game runs, yet the figure stays while its scene plays.
    const running = watched.filter((seen) => seen.dock === "run");
    expect(running.length).toBeGreaterThan(0);
    expect(running.every((seen) => seen.figure.active && seen.act)).toBe(true);
    const found = watched.find((seen) => seen.figure.yard.phase === "found")!.figure;
    expect(found.yard.clock).toBeGreaterThanOrEqual(3.15);
    expect(found.yard.found).toBe(true);
    await shot(page, "yard-found");

    // The page lets the figure go once its scene has ended.
    const ended = await until(page, (figure) => figure.yard.phase === "rest" || figure.yard.phase === null, "ended its scene", 40_000);
    expect(ended.yard.sparkles).toBe(36);
    expect(await acting()).toBe(false);

    // The game exits and the figure leaves the yard; a second launch cancelled during its check ends in a shrug.
    await page.waitForFunction(
      () => {
        const figure = window.__figure?.describe();
        return document.documentElement.dataset.dock === "idle" && figure?.active === true && figure.action !== "rummage" && figure.yard.phase === null;
      },
      null,
      { timeout: scaled(40_000), polling: 100 },
    );
    // The check lasts 2 s of the page's timers, however long the test takes to look: the cancel is
    // pressed inside the page in the frame the figure is first seen searching for it.
    const cancelled = page.waitForFunction(
      () => {
        const figure = window.__figure?.describe();
        const cancel = document.querySelector<HTMLButtonElement>('#launchBtn[data-state="check"]');
        const searching = figure?.action === "rummage" && figure.yard.task && ["lay", "arrive", "search"].includes(figure.yard.phase ?? "");
        if (!searching || !cancel) return false;
        cancel.click();
        return true;
      },
      null,
      { polling: "raf", timeout: scaled(20_000) },
    );
    await page.locator("#launchBtn").click();
    await cancelled;
    const empty = await inPhase(page, "empty");
    expect(empty.yard.found).toBe(false);
    await until(page, (figure) => figure.action !== "rummage" && figure.yard.phase === null, "left the yard", 40_000);
    expect((await describeFigure(page))!.yard.sparkles).toBe(36);
    expect(await acting()).toBe(false);

    // Picked in the wardrobe, the scene plays as a pose: it searches for its own 4.45 s and never holds the page.
    await page.locator("#wardrobeEntry").click();
    await until(page, (figure) => figure.studio && figure.active, "opened the wardrobe");
    await page.locator('.studio-acts [data-action="rummage"]').click();
    const posing = await until(page, (figure) => figure.studio && figure.yard.phase === "search" && figure.yard.cart !== null, "searched in the wardrobe");
    expect(posing.yard.task).toBe(false);
    const posed = await inPhase(page, "found");
    expect(posed.studio).toBe(true);
    expect(posed.yard.clock).toBeGreaterThanOrEqual(4.45);
    expect(await acting()).toBe(false);
  }, scaled(180_000));
});
