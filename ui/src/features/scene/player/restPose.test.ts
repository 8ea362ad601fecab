import { Quaternion, Vector3 } from "three";
import { PlayerObject } from "skinview3d";
import { describe, expect, it } from "vitest";
import { joints } from "./poses";
import { captureRest } from "./restPose";

/** Where the cape's lower edge points, in the player's frame. */
function capeHangs(player: PlayerObject): Vector3 {
  player.updateMatrixWorld(true);
  return new Vector3(0, -1, 0).applyQuaternion(player.cape.quaternion).normalize();
}

describe("the rest pose", () => {
  it("keeps the cape hanging down after a blend has turned it through its quaternion", () => {
    const player = new PlayerObject();
    const parts = joints(player);
    const restore = captureRest(parts);
    const hanging = capeHangs(player);
    expect(hanging.y).toBeLessThan(-0.9);

    // A blend works on quaternions; three reads the angles back as another triple.
    player.cape.quaternion.premultiply(new Quaternion().setFromAxisAngle(new Vector3(1, 0, 0), 0.2));
    player.elytra.leftWing.position.x += 1.5;

    // The library's reset alone sets one angle of that triple: the cape stands up.
    player.resetJoints();
    expect(capeHangs(player).y).toBeGreaterThan(0.9);

    restore();
    player.resetJoints();
    expect(capeHangs(player).toArray().map((v) => +v.toFixed(6))).toEqual(hanging.toArray().map((v) => +v.toFixed(6)));
    expect(player.elytra.leftWing.position.x).toBe(5);
  });
});
