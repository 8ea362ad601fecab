// The hand-made actions, the fidgets and the gestures as poses laid over the skin viewer's joints.
// Each function sets or adds to joint angles for a time; none keeps state.
import type { PlayerObject } from "skinview3d";
import { FIDGET_TIMES, clamp, mix, smoothstep, type FidgetName } from "./logic";
import type { RummagePose } from "./yardTimeline";

export const CAPE_REST = (10.8 * Math.PI) / 180;
const TAU = Math.PI * 2;

/** Player root, head, body, arms, legs, cape and wings: the joints the blend carries. */
export function joints(player: PlayerObject) {
  const { skin, cape, elytra } = player;
  return [player, skin.head, skin.body, skin.leftArm, skin.rightArm, skin.leftLeg, skin.rightLeg, cape, elytra.leftWing, elytra.rightWing];
}

function ramp(t: number, start: number, length: number): number {
  return clamp((t - start) / length, 0, 1);
}

/** Wing angles from rest (k 0) to fully spread (k 1). */
export function spreadWings(player: PlayerObject, k: number, flutter = 0): void {
  const wing = player.elytra.leftWing;
  const rest = (15 * Math.PI) / 180;
  wing.rotation.x = rest + ((20 - 15) * Math.PI * k) / 180 + flutter;
  wing.rotation.z = rest + ((90 - 15) * Math.PI * k) / 180 + flutter;
  player.elytra.updateRightWing();
}

/** Poses of the actions the library does not have; p is seconds since the action started. */
export function handMade(player: PlayerObject, action: string, p: number, rise: (y: number) => void): boolean {
  const { skin, cape } = player;
  switch (action) {
    case "run": {
      const phase = 9.6 * p + Math.PI / 2;
      const s = Math.sin(phase);
      skin.leftLeg.rotation.x = 0.72 * s;
      skin.rightLeg.rotation.x = -0.72 * s;
      skin.leftArm.rotation.x = -0.66 * s;
      skin.rightArm.rotation.x = 0.66 * s;
      skin.leftArm.rotation.z = 0.1 + 0.04 * s;
      skin.rightArm.rotation.z = -0.1 + 0.04 * s;
      rise(0.7 * Math.abs(Math.cos(phase)));
      player.rotation.x = 0.1;
      cape.rotation.x = CAPE_REST + 0.36 + 0.07 * s;
      return true;
    }
    case "sit": {
      rise(-10);
      player.rotation.x = -0.05 + 0.012 * Math.sin((TAU * p) / 1.6);
      skin.leftLeg.rotation.x = skin.rightLeg.rotation.x = -1.6;
      skin.leftLeg.rotation.z = 0.2;
      skin.rightLeg.rotation.z = -0.2;
      skin.leftArm.rotation.x = skin.rightArm.rotation.x = -1.02;
      skin.head.rotation.x = 0.06;
      cape.rotation.x = CAPE_REST + 0.38;
      return true;
    }
    case "swim": {
      player.rotation.x = 1.42;
      rise(-6);
      skin.head.rotation.x = -0.82;
      const reach = smoothstep(p / 0.5);
      const stroke = 0.62 * Math.sin(3.4 * p) * reach;
      skin.leftArm.rotation.x = -Math.PI * reach + stroke;
      skin.rightArm.rotation.x = -Math.PI * reach - stroke;
      skin.leftArm.rotation.z = -0.18 * reach;
      skin.rightArm.rotation.z = 0.18 * reach;
      skin.leftLeg.rotation.x = 0.3 * Math.sin(5.78 * p);
      skin.rightLeg.rotation.x = -0.3 * Math.sin(5.78 * p);
      cape.rotation.x = CAPE_REST - 0.06 + 0.04 * Math.sin(3.4 * p);
      return true;
    }
    case "fly": {
      player.rotation.x = 0.96;
      rise(-3 + 0.7 * Math.sin(1.5 * p));
      skin.head.rotation.x = -0.72;
      const sway = 0.03 * Math.sin(1.1 * p);
      skin.leftArm.rotation.z = 0.62 + sway;
      skin.rightArm.rotation.z = -0.62 - sway;
      skin.leftLeg.rotation.x = 0.08 + 0.05 * Math.sin(2 * p);
      skin.rightLeg.rotation.x = 0.08 - 0.05 * Math.sin(2 * p);
      cape.rotation.x = CAPE_REST + 0.16 + 0.07 * Math.sin(6.5 * p) + 0.03 * Math.sin(14.95 * p);
      spreadWings(player, 1 - 0.2 ** 1.5, 0.03 * Math.sin(6.5 * p));
      return true;
    }
    case "dance": {
      const beat = 1.9 * p;
      const s = Math.sin(Math.PI * beat);
      rise(0.9 * Math.abs(s));
      player.rotation.y = 0.24 * Math.sin((Math.PI * beat) / 2);
      player.rotation.z = 0.07 * s;
      skin.head.rotation.z = -0.1 * s;
      skin.leftArm.rotation.z = 0.2 + 2.2 * (0.5 + 0.5 * s);
      skin.rightArm.rotation.z = -0.2 - 2.2 * (0.5 - 0.5 * s);
      const even = Math.floor(beat) % 2 === 0;
      skin.leftLeg.rotation.z = even ? 0.2 * Math.abs(s) : 0;
      skin.rightLeg.rotation.z = even ? 0 : -0.2 * Math.abs(s);
      cape.rotation.x = CAPE_REST + 0.06 + 0.12 * Math.abs(Math.sin(Math.PI * beat - 0.5));
      return true;
    }
    case "cheer": {
      const h = Math.abs(Math.sin((Math.PI * p) / 0.62));
      rise(2.2 * h);
      const shake = 0.12 * Math.sin(4.2 * p * TAU);
      skin.leftArm.rotation.z = 2.5 + 0.3 * h + shake;
      skin.rightArm.rotation.z = -(2.5 + 0.3 * h) - shake;
      skin.leftArm.rotation.x = skin.rightArm.rotation.x = -0.15;
      skin.head.rotation.x = -0.24;
      skin.leftLeg.rotation.z = 0.1 * h;
      skin.rightLeg.rotation.z = -0.1 * h;
      cape.rotation.x = CAPE_REST + 0.08 + 0.22 * (1 - h);
      return true;
    }
    case "flaunt": {
      const t = p % 7;
      player.rotation.x = -0.045 + 0.008 * Math.sin(2 * t);
      skin.leftArm.rotation.z = 0.5;
      skin.rightArm.rotation.z = -0.5;
      skin.leftArm.rotation.x = skin.rightArm.rotation.x = 0.32;
      const left = ramp(t, 1.0, 0.45) * (1 - ramp(t, 2.15 - 0.45, 0.45));
      skin.leftArm.rotation.x += (1.2 - 0.32) * left;
      skin.leftArm.rotation.z += (-0.3 - 0.5) * left;
      const twirl = ramp(t, 2.75, 1.05);
      if (twirl > 0 && twirl < 1) {
        player.rotation.y = smoothstep(twirl) * TAU;
        rise(1.2 * Math.sin(Math.PI * twirl));
        skin.leftArm.rotation.z = 1.05;
        skin.rightArm.rotation.z = -1.05;
        cape.rotation.x = CAPE_REST + 0.95 * Math.sin(Math.PI * twirl);
      } else if (twirl >= 1) {
        const s = t - 3.8;
        cape.rotation.x = CAPE_REST + Math.exp(-4.5 * s) * Math.sin(13 * s) * 0.28;
      } else cape.rotation.x = CAPE_REST;
      const right = ramp(t, 4.05, 0.35) * (1 - ramp(t, 5.5, 0.5));
      skin.rightArm.rotation.x += (-2.55 - 0.32) * right;
      skin.rightArm.rotation.z += (-0.2 + 0.5) * right;
      return true;
    }
    case "elytra": {
      const t = p % 8;
      const glide = ramp(t, 2.25, 0.75) * (1 - ramp(t, 4.45, 0.75));
      const flex = ramp(t, 1.75, 0.35) * (1 - ramp(t, 2.25, 0.35)) + ramp(t, 4.6, 0.2) * (1 - ramp(t, 5.0, 0.2));
      const formed = ramp(t, 0.95, 0.75) * (1 - ramp(t, 5.8, 0.75));
      const flap = Math.sin(6.3 * t);
      skin.leftLeg.rotation.x = skin.rightLeg.rotation.x = -0.5 * flex + (0.12 + 0.06 * flap) * glide;
      player.rotation.x = 0.22 * flex + 0.1 * glide;
      player.rotation.y = 0.18 * glide;
      rise(-0.9 * flex + (3 - 0.45 * flap) * glide);
      skin.leftArm.rotation.z = 0.1 + 0.5 * glide;
      skin.rightArm.rotation.z = -0.1 - 0.5 * glide;
      const spread = glide * (1 - 0.2 ** 1.5);
      spreadWings(player, Math.max(spread, (0.4 * flex * formed)), 0.12 * flap * glide);
      return true;
    }
    case "rummage":
      // Stands; the yard's timeline lays the search over it (rummageOver).
      return true;
  }
  return false;
}

/** The yard's search laid over a standing pose: the lean pivots at the hips, the legs stay upright. */
export function rummageOver(player: PlayerObject, pose: RummagePose): void {
  const { skin } = player;
  player.rotation.x += pose.lean;
  player.position.y += 4 * Math.cos(pose.lean) - 4 + pose.hop;
  player.position.z += 4 * Math.sin(pose.lean) - pose.back;
  player.rotation.z += pose.roll;
  player.rotation.y += pose.bodyYaw;
  skin.leftLeg.rotation.x -= pose.lean;
  skin.rightLeg.rotation.x -= pose.lean;
  skin.leftArm.rotation.x += pose.leftArmX;
  skin.leftArm.rotation.z += pose.leftArmOut;
  skin.rightArm.rotation.x = mix(skin.rightArm.rotation.x + pose.rightArmX, 0, pose.lift);
  skin.rightArm.rotation.z = mix(skin.rightArm.rotation.z - pose.rightArmOut, pose.rightArmLift, pose.lift);
  skin.rightArm.position.y -= pose.plunge;
  skin.head.rotation.x += pose.headPitch;
  skin.head.rotation.y = mix(skin.head.rotation.y, pose.headYaw, pose.headWeight) + pose.headShake;
  skin.head.rotation.z += pose.headRoll;
}

/** A fidget laid over the idle pose with weight w; side is 1 or −1. */
export function fidgetPose(player: PlayerObject, name: FidgetName, s: number, w: number, side: number, kick: (amount: number) => void): void {
  const { skin } = player;
  switch (name) {
    case "look": {
      const turn = 0.8 + (-0.65 - 0.8) * smoothstep(ramp(s, 1.35, 0.45));
      skin.head.rotation.y += side * turn * w;
      player.rotation.y += side * turn * 0.18 * w;
      break;
    }
    case "stretch":
      skin.leftArm.rotation.z += (2.95 + 0.04 * Math.sin(21 * s)) * w;
      skin.rightArm.rotation.z -= (2.95 + 0.04 * Math.sin(21 * s)) * w;
      skin.head.rotation.x -= 0.3 * w;
      skin.body.position.y += 0.4 * w;
      break;
    case "scratch":
      skin.rightArm.rotation.x += (-2.75 + 0.07 * Math.sin(22 * s)) * w;
      skin.head.rotation.z += 0.1 * side * w;
      break;
    case "shift": {
      const roll = 0.055 * side * w;
      player.rotation.z += roll;
      player.position.x += 16 * Math.sin(roll);
      (side > 0 ? skin.rightLeg : skin.leftLeg).rotation.x -= 0.3 * w;
      break;
    }
    case "tap":
      skin.rightLeg.rotation.x -= 0.2 * Math.abs(Math.sin(2.5 * Math.PI * s)) * w;
      skin.leftArm.rotation.x -= 0.1 * w;
      skin.rightArm.rotation.x -= 0.1 * w;
      skin.head.rotation.x += 0.1 * w;
      break;
    case "cape":
      skin.head.rotation.y += side * 1.1 * w;
      player.rotation.y += side * 0.38 * w;
      (side > 0 ? skin.leftArm : skin.rightArm).rotation.x -= 0.4 * w;
      if (s >= 1 && s - 1 < 1 / 30) kick(3.8);
      break;
    case "inspect":
      skin.rightArm.rotation.x += -1.25 * w;
      skin.rightArm.rotation.y += 0.5 * Math.sin(3.2 * s) * w;
      skin.head.rotation.x += 0.42 * w;
      break;
  }
}

export const FIDGET_SECONDS = (name: FidgetName) => FIDGET_TIMES[name][0];

/** The swing of a click: x from 0 to 1 over 0.3 s. */
export function swingPose(player: PlayerObject, x: number): void {
  const { skin } = player;
  const j = 0.2 * Math.sin(TAU * Math.sqrt(x));
  skin.body.rotation.y += j;
  skin.leftArm.position.z += 5 * Math.sin(j);
  skin.rightArm.position.z -= 5 * Math.sin(j);
  skin.rightArm.rotation.x -= Math.sin((1 - (1 - x) ** 4) * Math.PI) * 1.2 + Math.sin(Math.PI * x) * (0.7 - skin.head.rotation.x) * 0.75;
  skin.rightArm.rotation.y += 3 * j;
  skin.rightArm.rotation.z -= 0.4 * Math.sin(Math.PI * x);
}

/** The duck of a context menu: x from 0 to 1 over 0.42 s. */
export function duckPose(player: PlayerObject, x: number): void {
  const { skin, cape } = player;
  const w = Math.sin(Math.PI * x);
  skin.head.position.y -= 3.618 * w;
  skin.body.rotation.x += 0.454 * w;
  skin.body.position.y -= 2.104 * w;
  skin.body.position.z -= 2.124 * w;
  for (const arm of [skin.leftArm, skin.rightArm]) {
    arm.rotation.x += 0.41 * w;
    arm.position.y -= 2.539 * w;
    arm.position.z += 0.168 * w;
  }
  skin.leftLeg.position.z -= 3.45 * w;
  skin.rightLeg.position.z -= 3.45 * w;
  cape.rotation.x += 0.294 * w;
  cape.position.y -= 1.851 * w;
  cape.position.z += 0.337 * w;
}
