// The joints as made, to start every pose from. The library's own reset leaves some axes alone (the
// cape's half turn, the wings' places) that a blend changes. Angles are kept as angles: the cape's
// half turn read back from a quaternion comes out as another triple of angles, which the library's
// reset of one angle then turns upside down.
import type { Object3D } from "three";

/** Takes the joints' places and angles now; the function returned puts them back. */
export function captureRest(parts: readonly Object3D[]): () => void {
  const rest = parts.map((part) => ({ position: part.position.clone(), rotation: part.rotation.clone() }));
  return () =>
    parts.forEach((part, i) => {
      part.position.copy(rest[i]!.position);
      part.rotation.copy(rest[i]!.rotation);
    });
}
