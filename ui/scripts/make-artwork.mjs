#!/usr/bin/env node
// Draws the page's built-in pictures, all the project's own artwork, and writes them into the
// source tree, where they are committed: the build never runs this.
//
//   node scripts/make-artwork.mjs
//
// Debian's Chromium draws them on canvases (the same browser the page's tests use); this script
// encodes the PNGs itself so the logo mark can be grey with alpha.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { crc32, deflateSync } from "node:zlib";
import { chromium } from "playwright-core";

const ASSETS = fileURLToPath(new URL("../src/widgets/assets/", import.meta.url));

/** A PNG of 8-bit samples: 2 channels (grey, alpha) or 4 (RGBA). */
function encodePng(width, height, channels, samples) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const check = Buffer.alloc(4);
    check.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, check]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;
  header[9] = channels === 2 ? 4 : 6;
  const stride = width * channels;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) raw.set(samples.subarray(y * stride, (y + 1) * stride), y * (stride + 1) + 1);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Everything below runs inside the browser page.
function drawAll() {
  const canvas = (width, height) => {
    const element = document.createElement("canvas");
    element.width = width;
    element.height = height;
    return [element, element.getContext("2d")];
  };
  const pixels = (element) => Array.from(element.getContext("2d").getImageData(0, 0, element.width, element.height).data);

  // A seeded generator so every run draws the same picture.
  let seed = 20260;
  const random = () => {
    seed = (seed * 16807) % 2147483647;
    return (seed - 1) / 2147483646;
  };

  // The mark: a disc with a Z cut out, in a 24-unit box.
  const mark = (ctx, x, y, size) => {
    const unit = size / 24;
    const path = new Path2D();
    path.arc(x + 12 * unit, y + 12 * unit, 11 * unit, 0, Math.PI * 2);
    const zed = [[7, 6.5], [17, 6.5], [17, 8.8], [10.4, 15.2], [17, 15.2], [17, 17.5], [7, 17.5], [7, 15.2], [13.6, 8.8], [7, 8.8]];
    zed.forEach(([px, py], i) => (i === 0 ? path.moveTo : path.lineTo).call(path, x + px * unit, y + py * unit));
    path.closePath();
    ctx.fill(path, "evenodd");
  };

  const [logo, logoCtx] = canvas(64, 64);
  logoCtx.fillStyle = "#ffffff";
  mark(logoCtx, 0, 0, 64);

  const [icon, iconCtx] = canvas(256, 256);
  const iconFill = iconCtx.createLinearGradient(0, 0, 256, 256);
  iconFill.addColorStop(0, "#6ff0a0");
  iconFill.addColorStop(1, "#17804a");
  iconCtx.fillStyle = iconFill;
  iconCtx.beginPath();
  iconCtx.roundRect(8, 8, 240, 240, 56);
  iconCtx.fill();
  iconCtx.fillStyle = "rgba(3, 32, 14, 0.25)";
  mark(iconCtx, 46, 50, 164);
  iconCtx.fillStyle = "#ffffff";
  mark(iconCtx, 46, 46, 164);

  // The default skin: a player in a green hoodie, grey-blue trousers and dark shoes.
  const [skin, s] = canvas(64, 64);
  const paint = (colour, x, y, w, h) => {
    s.fillStyle = colour;
    s.fillRect(x, y, w, h);
  };
  const C = {
    skin: "#dba679", skinShade: "#c48d60", hair: "#3a281d", hairLight: "#4d3627", white: "#f4f4f0", eye: "#2f6bc4",
    mouth: "#8f4f3c", hoodie: "#2f9e63", hoodieDark: "#23794b", zip: "#dff3e6", trousers: "#3a4660", trousersDark: "#2c3549", shoe: "#25272d",
  };
  // Head
  paint(C.hair, 8, 0, 8, 8);
  paint(C.skinShade, 16, 0, 8, 8);
  for (const x of [0, 8, 16, 24]) paint(C.skin, x, 8, 8, 8);
  paint(C.hair, 0, 8, 8, 3);
  paint(C.hair, 16, 8, 8, 3);
  paint(C.hair, 24, 8, 8, 7);
  paint(C.hair, 8, 8, 8, 2);
  paint(C.hairLight, 9, 9, 2, 1);
  paint(C.hair, 8, 10, 1, 1);
  paint(C.hair, 15, 10, 1, 1);
  paint(C.white, 9, 12, 1, 1);
  paint(C.eye, 10, 12, 1, 1);
  paint(C.eye, 13, 12, 1, 1);
  paint(C.white, 14, 12, 1, 1);
  paint(C.skinShade, 11, 13, 2, 1);
  paint(C.mouth, 11, 14, 2, 1);
  // Body
  paint(C.hoodie, 20, 16, 16, 4);
  paint(C.hoodie, 16, 20, 24, 12);
  paint(C.zip, 24, 20, 1, 9);
  paint(C.hoodieDark, 21, 28, 6, 2);
  paint(C.hoodieDark, 16, 31, 24, 1);
  paint(C.hoodieDark, 33, 20, 6, 2);
  // Arms: sleeves, a cuff and hands
  const arm = (x, y) => {
    paint(C.hoodie, x + 4, y, 4, 4);
    paint(C.skin, x + 8, y, 4, 4);
    paint(C.hoodie, x, y + 4, 16, 8);
    paint(C.hoodieDark, x, y + 12, 16, 1);
    paint(C.skin, x, y + 13, 16, 3);
  };
  arm(40, 16);
  arm(32, 48);
  // Legs: trousers and shoes
  const leg = (x, y) => {
    paint(C.trousers, x + 4, y, 4, 4);
    paint(C.shoe, x + 8, y, 4, 4);
    paint(C.trousers, x, y + 4, 16, 10);
    paint(C.trousersDark, x + 4, y + 4, 1, 10);
    paint(C.shoe, x, y + 14, 16, 2);
  };
  leg(0, 16);
  leg(16, 48);

  // The home photo: a blocky meadow under an evening sky, with level ground where the player stands.
  const [photo, p] = canvas(1500, 900);
  const sky = p.createLinearGradient(0, 0, 0, 640);
  sky.addColorStop(0, "#24507f");
  sky.addColorStop(0.55, "#7fb4dc");
  sky.addColorStop(0.85, "#f2d4a4");
  sky.addColorStop(1, "#f7c98f");
  p.fillStyle = sky;
  p.fillRect(0, 0, 1500, 900);
  const sun = p.createRadialGradient(360, 470, 0, 360, 470, 360);
  sun.addColorStop(0, "rgba(255, 244, 214, 0.95)");
  sun.addColorStop(0.12, "rgba(255, 232, 184, 0.7)");
  sun.addColorStop(1, "rgba(255, 220, 170, 0)");
  p.fillStyle = sun;
  p.fillRect(0, 0, 1500, 900);
  p.filter = "blur(14px)";
  p.fillStyle = "rgba(255, 255, 255, 0.45)";
  for (let i = 0; i < 9; i++) {
    const x = random() * 1500;
    const y = 60 + random() * 260;
    for (let j = 0; j < 4; j++) {
      p.beginPath();
      p.ellipse(x + j * 60 - 90, y + random() * 20, 70 + random() * 60, 18 + random() * 10, 0, 0, Math.PI * 2);
      p.fill();
    }
  }
  p.filter = "none";
  const ridge = (base, amplitude, step, colour, phase) => {
    p.fillStyle = colour;
    p.beginPath();
    p.moveTo(0, 900);
    for (let x = 0; x <= 1500; x += step) {
      const wave = Math.sin(x / 170 + phase) * 0.55 + Math.sin(x / 61 + phase * 2) * 0.3 + Math.sin(x / 23 + phase) * 0.15;
      const y = Math.round((base - wave * amplitude) / step) * step;
      p.lineTo(x, y);
      p.lineTo(x + step, y);
    }
    p.lineTo(1500, 900);
    p.closePath();
    p.fill();
  };
  ridge(520, 90, 12, "#8aa6c4", 0.4);
  ridge(560, 70, 12, "#6c8daa", 2.1);
  ridge(600, 40, 10, "#5b8f52", 4.2);
  // Trees on the far hill line
  for (let i = 0; i < 26; i++) {
    const x = Math.round((random() * 1500) / 10) * 10;
    const y = 560 + Math.round((random() * 40) / 10) * 10;
    p.fillStyle = "#4a3626";
    p.fillRect(x + 10, y + 20, 10, 20);
    p.fillStyle = random() > 0.5 ? "#3d7337" : "#356a31";
    p.fillRect(x, y, 30, 24);
    p.fillRect(x + 6, y - 10, 18, 12);
  }
  // The meadow: level around the player's place, made of small blocks.
  const ground = (x) => 630 + Math.round((Math.sin(x / 260 + 1.3) * 14 * Math.min(1, Math.abs(x - 1126) / 300)) / 6) * 6;
  for (let x = 0; x < 1500; x += 6) {
    const top = ground(x);
    for (let y = top; y < 900; y += 6) {
      const depth = (y - top) / (900 - top);
      const light = 1 - depth * 0.45 + (random() - 0.5) * 0.12;
      const green = y - top < 8 ? [118, 178, 76] : [86, 148, 58];
      p.fillStyle = `rgb(${green.map((c) => Math.round(c * light)).join(" ")})`;
      p.fillRect(x, y, 6, 6);
    }
  }
  for (let i = 0; i < 140; i++) {
    const x = Math.round((random() * 1500) / 6) * 6;
    const y = ground(x) + 12 + Math.round((random() * 230) / 6) * 6;
    p.fillStyle = ["#f2e36b", "#ffffff", "#e88fb0", "#9fd7f2"][Math.floor(random() * 4)];
    p.fillRect(x, y, 6, 6);
  }

  return {
    logo: pixels(logo),
    icon: pixels(icon),
    skin: pixels(skin),
    photo: photo.toDataURL("image/jpeg", 0.84),
  };
}

const browser = await chromium.launch({
  executablePath: process.env.ZORV_CHROMIUM?.trim() || "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"],
});
try {
  const page = await browser.newPage();
  const drawn = await page.evaluate(drawAll);
  const rgba = (values) => Buffer.from(values);
  const greyAlpha = (values) => {
    const samples = Buffer.alloc(values.length / 2);
    for (let i = 0; i < values.length / 4; i++) {
      samples[i * 2] = values[i * 4];
      samples[i * 2 + 1] = values[i * 4 + 3];
    }
    return samples;
  };
  writeFileSync(join(ASSETS, "logo.png"), encodePng(64, 64, 2, greyAlpha(drawn.logo)));
  writeFileSync(join(ASSETS, "window-icon.png"), encodePng(256, 256, 4, rgba(drawn.icon)));
  writeFileSync(join(ASSETS, "home-photo.jpg"), Buffer.from(drawn.photo.split(",")[1], "base64"));
  const skin = encodePng(64, 64, 4, rgba(drawn.skin)).toString("base64");
  writeFileSync(
    join(ASSETS, "defaultSkin.ts"),
    "// Generated by scripts/make-artwork.mjs: the project's own default skin, 64 × 64 RGBA.\n" +
      `export const DEFAULT_SKIN = "data:image/png;base64,${skin}";\n`,
  );
  console.log("artwork written to", ASSETS);
} finally {
  await browser.close();
}
