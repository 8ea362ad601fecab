const SPARK_PIECES = 8;
const SPARK_REACH = 38;

/** The end offsets of the click spark's eight pieces: evenly spread, each turned a little at random. */
export function sparkOffsets(random: () => number = Math.random): { dx: number; dy: number }[] {
  return Array.from({ length: SPARK_PIECES }, (_, i) => {
    const angle = (i / SPARK_PIECES) * 2 * Math.PI + random() * 0.25;
    return { dx: Math.cos(angle) * SPARK_REACH, dy: Math.sin(angle) * SPARK_REACH };
  });
}

/** The delay of a view's entrance for its i-th staged element and its j-th row or theme tile. */
export function stagedDelay(index: number): number {
  return index * 32;
}

export function rowDelay(index: number): number {
  return 90 + Math.min(index, 14) * 34;
}
