// Serves the built pages on 127.0.0.1 the way the desktop program does: files by path, page paths without a
// file falling back to index.html, and the content-security policy on every HTML answer.

import { readFile, stat } from "node:fs/promises";
import { createServer, type IncomingMessage, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, sep } from "node:path";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".webp": "image/webp",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".txt": "text/plain; charset=utf-8",
};

export interface StaticServer {
  origin: string;
  close(): Promise<void>;
}

async function isFile(path: string): Promise<boolean> {
  return stat(path).then((s) => s.isFile(), () => false);
}

// The policy of a page: one text for all pages, or chosen by the request (desktop or preview page).
export type PagePolicy = string | ((request: IncomingMessage) => string);

export async function serveDist(distDir: string, policy: PagePolicy): Promise<StaticServer> {
  const root = normalize(distDir + sep);
  const server: Server = createServer((request, response) => {
    void (async () => {
      let pathname: string;
      try {
        pathname = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
      } catch {
        response.writeHead(400).end();
        return;
      }
      // The browser asks for an icon on its own; the pages link none.
      if (pathname === "/favicon.ico") {
        response.writeHead(204).end();
        return;
      }
      let file = normalize(join(root, pathname));
      if (!file.startsWith(root)) {
        response.writeHead(404).end();
        return;
      }
      if (!(await isFile(file))) {
        // Page paths ("/", "/settings") get the application page; a missing file is simply missing.
        if (extname(pathname) !== "") {
          response.writeHead(404).end();
          return;
        }
        file = join(root, "index.html");
      }
      const type = CONTENT_TYPES[extname(file)] ?? "application/octet-stream";
      const headers: Record<string, string> = { "Content-Type": type, "Cache-Control": "no-store" };
      if (type.startsWith("text/html")) headers["Content-Security-Policy"] = typeof policy === "string" ? policy : policy(request);
      response.writeHead(200, headers).end(await readFile(file));
    })().catch(() => {
      if (!response.headersSent) response.writeHead(500);
      response.end();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise((resolve) => server.close(() => resolve())),
  };
}
