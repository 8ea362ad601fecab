import { createReadStream } from "node:fs";
import { stat } from "node:fs/promises";
import { createServer } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, resolve, sep } from "node:path";

/** The policy the shell sends with the page; tests serve the build under the same one. */
export const CONTENT_SECURITY_POLICY =
  "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; " +
  "img-src 'self' data: blob: http://zorv.localhost zorv:; font-src 'self'; " +
  "connect-src 'self' ipc: http://ipc.localhost data: blob:; media-src 'self' blob:";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".svg": "image/svg+xml",
  ".ttf": "font/ttf",
  ".woff2": "font/woff2",
};

export interface StaticServer {
  origin: string;
  close(): Promise<void>;
}

/** Serves a built page folder on 127.0.0.1 with the shell's content security policy. */
export async function serveFolder(folder: string): Promise<StaticServer> {
  const root = resolve(folder);
  const server = createServer(async (request, response) => {
    const headers: Record<string, string> = { "Content-Security-Policy": CONTENT_SECURITY_POLICY, "Cache-Control": "no-store" };
    let pathname: string;
    try {
      pathname = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
    } catch {
      response.writeHead(400, headers).end();
      return;
    }
    if (pathname === "/favicon.ico") {
      // Chromium asks for it on its own; the shell's web view keeps no favicons.
      response.writeHead(204, headers).end();
      return;
    }
    const file = normalize(join(root, pathname === "/" ? "index.html" : pathname));
    const info = file.startsWith(root + sep) ? await stat(file).catch(() => null) : null;
    if (request.method !== "GET" || info === null || !info.isFile()) {
      response.writeHead(404, headers).end();
      return;
    }
    // The build names its assets by their content, so the browser may keep them: a page loaded again
    // runs its scripts from the code it compiled before, and each test's load costs far less.
    if (pathname.startsWith("/assets/")) headers["Cache-Control"] = "max-age=31536000, immutable";
    response.writeHead(200, {
      ...headers,
      "Content-Type": CONTENT_TYPES[extname(file)] ?? "application/octet-stream",
      "Content-Length": info.size,
      "X-Content-Type-Options": "nosniff",
    });
    createReadStream(file).pipe(response);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((done) => server.close(() => done())),
  };
}
