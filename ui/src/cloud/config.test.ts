import { describe, expect, it } from "vitest";

import { CloudConfigSchema, capabilitiesOf, isPublicSupabaseKey, publicProjectOrigin } from "./config";

const token = (payload: object) =>
  ["eyJhbGciOiJIUzI1NiJ9", Buffer.from(JSON.stringify(payload)).toString("base64url"), "c2lnbmF0dXJl"].join(".");
const ANON = token({ role: "anon", iss: "supabase" });

describe("publicProjectOrigin", () => {
  it.each([
    ["https://project.example.com", "https://project.example.com"],
    ["  https://project.example.com/  ", "https://project.example.com"],
    ["https://project.example.com.:443/", "https://project.example.com"],
    ["https://PROJECT.Example.com", "https://project.example.com"],
  ])("accepts %j as %j", (input, origin) => {
    expect(publicProjectOrigin(input)).toBe(origin);
  });

  it.each([
    "https://project.example.com/api",
    "https://project.example.com/?x=1",
    "https://project.example.com/?",
    "https://project.example.com/#top",
    "https://project.example.com:8443",
    "http://project.example.com",
    "https://user:pw@project.example.com",
    "https://localhost",
    "https://app.localhost",
    "https://service.internal",
    "https://printer.local",
    "https://10.0.0.1",
    "https://[::1]",
    "https://intranet",
    "not a url",
    `https://${"a".repeat(2_040)}.example.com`,
  ])("refuses %j", (input) => {
    expect(() => publicProjectOrigin(input)).toThrow(/öffentliche HTTPS-Projektadresse|public HTTPS project URL/);
  });
});

describe("isPublicSupabaseKey", () => {
  it.each([
    ["an anon token", ANON, true],
    ["a publishable key", "sb_publishable_AbC-12_x", true],
    ["a service-role token", token({ role: "service_role" }), false],
    ["a token without role", token({ iss: "supabase" }), false],
    ["a secret key", "sb_secret_AbC123", false],
    ["a publishable prefix alone", "sb_publishable_", false],
    ["a publishable key with a dot", "sb_publishable_ab.cd", false],
    ["two parts", ANON.split(".").slice(0, 2).join("."), false],
    ["a payload that is an array", ["a", Buffer.from("[1]").toString("base64url"), "c"].join("."), false],
    ["a payload that is no JSON", ["a", Buffer.from("role=anon").toString("base64url"), "c"].join("."), false],
    ["empty", "", false],
    ["too long", `sb_publishable_${"a".repeat(8_200)}`, false],
  ])("%s", (_name, key, expected) => {
    expect(isPublicSupabaseKey(key)).toBe(expected);
  });
});

const LIMITS = { fileBytes: 1_000, requestBytes: 1_000, contexts: 12, contextCharacters: 200_000, outputTokens: 8_192, timeoutMs: 180_000 };
const CONFIG = {
  version: 1,
  auth: true,
  ai: true,
  research: false,
  limits: LIMITS,
  login: { supabaseUrl: "https://proj.example.com/", supabaseAnonKey: ANON },
};

describe("CloudConfigSchema", () => {
  it("accepts a consistent configuration and keeps the project's origin", () => {
    const parsed = CloudConfigSchema.parse(CONFIG);
    expect(parsed.login?.supabaseUrl).toBe("https://proj.example.com");
  });

  it.each([
    ["ai without auth", { ...CONFIG, auth: false }],
    ["auth without login", { ...CONFIG, ai: false, login: null }],
    ["research without ai", { ...CONFIG, ai: false, research: true }],
    ["an extra top-level key", { ...CONFIG, extra: 1 }],
    ["an extra limit", { ...CONFIG, limits: { ...LIMITS, more: 1 } }],
    ["a limit out of range", { ...CONFIG, limits: { ...LIMITS, contexts: 13 } }],
    ["version 2", { ...CONFIG, version: 2 }],
    ["a project address with a path", { ...CONFIG, login: { ...CONFIG.login, supabaseUrl: "https://proj.example.com/rest" } }],
    ["a service-role key", { ...CONFIG, login: { ...CONFIG.login, supabaseAnonKey: token({ role: "service_role" }) } }],
  ])("refuses %s", (_name, value) => {
    expect(CloudConfigSchema.safeParse(value).success).toBe(false);
  });

  it("accepts an endpoint without sign-in", () => {
    expect(CloudConfigSchema.safeParse({ ...CONFIG, auth: false, ai: false, login: null }).success).toBe(true);
  });
});

describe("capabilitiesOf", () => {
  it.each([
    [{ capabilities: { auth: true, ai: "yes", research: 1 } }, { auth: true, ai: false, research: false }],
    [{ auth: true, ai: true, research: true }, { auth: true, ai: true, research: true }],
    [{ capabilities: [true] }, undefined],
    [[], undefined],
    ["text", undefined],
  ])("reads %j", (body, expected) => {
    expect(capabilitiesOf(body)).toEqual(expected);
  });
});
