// The action picker's 24 × 24 pictograms, drawn in the text colour from a head, limbs and a body.
import type { ReactNode } from "react";
import type { ActionName } from "../player/logic";

type Point = [number, number];

function rotate([x, y]: Point, degrees: number): Point {
  const r = (degrees * Math.PI) / 180;
  return [x * Math.cos(r) - y * Math.sin(r), x * Math.sin(r) + y * Math.cos(r)];
}

/** A 6 × 6 head with eye holes: two seen from the front, one from the side. */
function Head({ x, y, side = false }: { x: number; y: number; side?: boolean }) {
  const eyes = side ? [3.9] : [1, 3.6];
  const holes = eyes.map((ex) => `M${x + ex} ${y + 2.4}h1.4v1.4h-1.4z`).join("");
  return <path fillRule="evenodd" d={`M${x} ${y}h6v6h-6z${holes}`} />;
}

/** A bar hanging from its pivot, turned by an angle in degrees. */
function Limb({ x, y, angle = 0, w = 3.3, h = 8.5, opacity }: { x: number; y: number; angle?: number; w?: number; h?: number; opacity?: number }) {
  return <rect x={x - w / 2} y={y} width={w} height={h} transform={angle ? `rotate(${angle} ${x} ${y})` : undefined} opacity={opacity} />;
}

interface Side {
  hip?: Point;
  lean?: number;
  arm: number;
  farArm?: number;
  leg: number;
  farLeg?: number;
  forward?: number;
  back?: ReactNode;
}

/** A figure seen from the side, standing on its hip. */
function SideFigure({ hip = [12, 15], lean = 0, arm, farArm = -arm, leg, farLeg = -leg, forward = 0, back }: Side) {
  const [hx, hy] = hip;
  const [ox, oy] = rotate([0, -8.5], lean);
  const shoulder: Point = [hx + ox, hy + oy];
  const [ax, ay] = rotate([0, -7.9], lean);
  const armAt: Point = [hx + ax, hy + ay];
  return (
    <>
      {back}
      <Limb x={armAt[0]} y={armAt[1]} angle={farArm} opacity={0.45} />
      <Limb x={hx} y={hy} angle={farLeg} opacity={0.45} />
      <rect x={hx - 2.2} y={hy - 8.5} width={4.4} height={8.5} transform={lean ? `rotate(${lean} ${hx} ${hy})` : undefined} opacity={0.8} />
      <Limb x={hx} y={hy} angle={leg} />
      <Limb x={armAt[0]} y={armAt[1]} angle={arm} />
      <Head x={shoulder[0] - 3 + forward} y={shoulder[1] - 6} side />
    </>
  );
}

/** A figure seen from the front; the left arm hangs, the rest is the caller's. */
function FrontFigure({ dx = 0, dy = 0, headY = 0.5, body = 8.5, leg = 8.5, children }: { dx?: number; dy?: number; headY?: number; body?: number; leg?: number; children?: ReactNode }) {
  return (
    <g transform={dx || dy ? `translate(${dx} ${dy})` : undefined}>
      <Head x={9} y={headY} />
      <rect x={9} y={6.5} width={6} height={body} opacity={0.8} />
      <rect x={9} y={15} width={2.85} height={leg} />
      <rect x={12.15} y={15} width={2.85} height={leg} />
      <rect x={5.6} y={6.5} width={3.1} height={8.5} />
      {children}
    </g>
  );
}

const Sparkle = ({ x, y, opacity = 0.6 }: { x: number; y: number; opacity?: number }) => (
  <path d={`M${x} ${y - 3}l0.9 2.1 2.1 0.9-2.1 0.9-0.9 2.1-0.9-2.1-2.1-0.9 2.1-0.9z`} opacity={opacity} />
);

const SHAPES: Record<ActionName, ReactNode> = {
  idle: (
    <FrontFigure>
      <rect x={15.3} y={6.5} width={3.1} height={8.5} />
    </FrontFigure>
  ),
  walk: <SideFigure arm={-28} leg={26} />,
  run: <SideFigure hip={[11, 15.4]} lean={14} arm={-50} leg={46} />,
  wave: (
    <FrontFigure dx={-2}>
      <Limb x={16} y={8.2} angle={-142} w={3.1} />
    </FrontFigure>
  ),
  cheer: (
    <FrontFigure dy={-2} body={7.5} leg={7.5}>
      <Limb x={7.3} y={9.3} angle={148} w={3.1} />
      <Limb x={16.7} y={9.3} angle={-148} w={3.1} />
    </FrontFigure>
  ),
  dance: (
    <>
      <Head x={9} y={1.5} />
      <rect x={9} y={7.5} width={6} height={8} opacity={0.8} />
      <rect x={9} y={15.5} width={2.85} height={8} />
      <Limb x={13.6} y={15.5} angle={-24} w={2.85} h={8} />
      <Limb x={7.4} y={8.2} angle={40} w={3.1} />
      <Limb x={16.6} y={8.2} angle={-140} w={3.1} />
      <path d="M19 2v5.2a1.6 1.6 0 1 1-1-1.5V2h3v1.4z" opacity={0.6} />
    </>
  ),
  crouch: <SideFigure hip={[9, 15.5]} lean={32} arm={-30} farArm={-8} leg={-7} farLeg={7} forward={1.2} />,
  sit: <SideFigure hip={[8, 20]} lean={-4} arm={-62} farArm={-56} leg={-90} farLeg={-84} />,
  rummage: (
    <SideFigure
      hip={[6.6, 15]}
      lean={58}
      arm={-28}
      farArm={-8}
      leg={0}
      farLeg={0}
      forward={0.8}
      back={
        <g opacity={0.6}>
          <rect x={14.4} y={16.5} width={7.6} height={6.5} />
          <rect x={14.4} y={15} width={7.6} height={1} />
        </g>
      }
    />
  ),
  hit: (
    <SideFigure
      hip={[8.2, 15]}
      arm={-98}
      leg={20}
      farArm={32}
      farLeg={-20}
      back={
        <g transform="rotate(45 16.6 6)">
          <rect x={15.65} y={-1.6} width={1.9} height={7.6} />
          <rect x={14.1} y={6} width={5} height={1.5} />
        </g>
      }
    />
  ),
  swim: (
    <SideFigure
      hip={[8.2, 10.4]}
      lean={82}
      arm={-38}
      farArm={38}
      leg={72}
      farLeg={92}
      forward={2.2}
      back={<path d="M1 19c2-1.6 4-1.6 6 0s4 1.6 6 0 4-1.6 6 0 3 1.2 4 0.6v1.6c-1.6 0.8-3-0.2-4-0.8-2-1.6-4-1.6-6 0s-4 1.6-6 0-4-1.6-6 0z" opacity={0.6} />}
    />
  ),
  fly: <SideFigure hip={[7.6, 17]} lean={58} arm={44} farArm={-22} leg={62} farLeg={50} forward={1.6} back={<Limb x={9} y={9} angle={84} w={5.4} h={12.5} opacity={0.45} />} />,
  flaunt: (
    <>
      <path d="M9.4 6.5h5.2l1.4 12h-8z" opacity={0.6} />
      <Head x={9} y={0.5} />
      <rect x={9} y={15} width={2.85} height={8.5} />
      <rect x={12.15} y={15} width={2.85} height={8.5} />
      <Limb x={7.4} y={7.2} angle={30} w={3.1} />
      <Limb x={16.6} y={7.2} angle={-140} w={3.1} />
      <Sparkle x={20} y={4} />
    </>
  ),
  elytra: (
    <>
      <path d="M9 7 2 9l1.5 11L9 14z M15 7l7 2-1.5 11L15 14z" opacity={0.55} />
      <Head x={9} y={0.5} />
      <rect x={9} y={6.5} width={6} height={8.5} opacity={0.8} />
      <rect x={9} y={15} width={2.85} height={8.5} />
      <rect x={12.15} y={15} width={2.85} height={8.5} />
    </>
  ),
};

export function Pictogram({ action }: { action: ActionName }) {
  return (
    <svg className="act-icon" viewBox="0 0 24 24" width={24} height={24} fill="currentColor" aria-hidden="true">
      {SHAPES[action]}
    </svg>
  );
}
