/** The position at time t (s) of a unit-mass spring released towards 1. */
export function springPosition(stiffness: number, damping: number, t: number): number {
  const omega = Math.sqrt(stiffness);
  const zeta = damping / (2 * omega);
  const omegaD = omega * Math.sqrt(1 - zeta * zeta);
  return 1 - Math.exp(-zeta * omega * t) * (Math.cos(omegaD * t) + ((zeta * omega) / omegaD) * Math.sin(omegaD * t));
}

/** The spring as a CSS linear() easing of 49 points and its settling time in ms. */
export function springEasing(stiffness: number, damping: number): [easing: string, durationMs: number] {
  let lastUnsettled = 0;
  // Whole hundredths avoid the drift of adding 0.01 four hundred times.
  for (let step = 0; step < 400; step++) {
    const t = step / 100;
    if (Math.abs(springPosition(stiffness, damping, t) - 1) > 0.002) lastUnsettled = t;
  }
  const settle = lastUnsettled + 0.02;
  const values = Array.from({ length: 49 }, (_, i) =>
    i === 48 ? 1 : Math.round(springPosition(stiffness, damping, (settle * i) / 48) * 10_000) / 10_000,
  );
  return [`linear(${values.join(",")})`, Math.round(settle * 1000)];
}
