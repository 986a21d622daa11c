// The content-security policy that the desktop program sends with its pages, read from the built-in
// configuration's source so that the tests hold the preview to exactly the production policy.

import { existsSync, readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

const CONFIG_DIR = fileURLToPath(new URL("../../../desktop/config/", import.meta.url));
const SOURCE = `${CONFIG_DIR}app_config.cpp`;
const HEADER = `${CONFIG_DIR}app_config.hpp`;

function fail(what: string): never {
  throw new Error(`Cannot read the content-security policy from ${SOURCE}: ${what}`);
}

// The string constants of the header: inline constexpr std::string_view kName = "value";
function headerConstants(header: string): Map<string, string> {
  const constants = new Map<string, string>();
  for (const m of header.matchAll(/constexpr\s+std::string_view\s+(k\w+)\s*=\s*"([^"]*)"\s*;/g)) {
    constants.set(m[1]!, m[2]!);
  }
  return constants;
}

// Evaluates a C++ concatenation of string literals and std::string(kConstant) terms.
function evaluateConcatenation(expression: string, constants: Map<string, string>): string {
  return expression.split("+").map((term) => {
    const trimmed = term.trim();
    const literal = /^"([^"]*)"$/.exec(trimmed);
    if (literal) return literal[1]!;
    const constant = /^std::string(?:_view)?\((k\w+)\)$/.exec(trimmed);
    if (constant && constants.has(constant[1]!)) return constants.get(constant[1]!)!;
    return fail(`unexpected term ${JSON.stringify(trimmed)}`);
  }).join("");
}

export function productionPolicy(): string {
  // A moved configuration must fail here rather than hold the preview to some other policy.
  if (!existsSync(SOURCE)) fail("the file is missing");
  if (!existsSync(HEADER)) fail(`${HEADER} is missing`);
  const source = readFileSync(SOURCE, "utf8");
  const constants = headerConstants(readFileSync(HEADER, "utf8"));

  const connect = /csp_directives\(\)\s*\{\s*return\s+directives_with_connect\(([^;]*)\);/.exec(source);
  if (!connect) fail("no production connect-src");
  const connectSources = evaluateConcatenation(connect[1]!, constants);

  const table = /directives_with_connect\(std::string\s+\w+\)\s*\{([\s\S]*?)\n\}/.exec(source);
  if (!table) fail("no directive table");
  const directives = [...table[1]!.matchAll(/\{"([a-z-]+)",\s*(?:"([^"]*)"|std::move\(\w+\))\}/g)].map(
    (m) => `${m[1]} ${m[2] ?? connectSources}`,
  );
  if (directives.length !== 11 || !directives.some((d) => d.startsWith("connect-src "))) {
    fail(`expected eleven directives with connect-src, found ${JSON.stringify(directives)}`);
  }
  return directives.join("; ");
}

// The browser preview is no desktop program: it has no command channel and sends its cloud requests itself,
// so its pages get the same policy except that they may connect to themselves and to any HTTPS address.
export const PREVIEW_CONNECT_SOURCES = "'self' https:";

export function previewPolicy(): string {
  return productionPolicy()
    .split("; ")
    .map((directive) => (directive.startsWith("connect-src ") ? `connect-src ${PREVIEW_CONNECT_SOURCES}` : directive))
    .join("; ");
}
