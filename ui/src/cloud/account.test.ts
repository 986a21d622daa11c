// The account records and the cloud document client against our fake endpoint (in the browser preview's way:
// the channel's fetch answers from the fake).
import { beforeAll, describe, expect, it } from "vitest";

import { createDocument } from "../documents";
import { setLanguage } from "../shell/language";
import {
  CloudUsageSchema,
  RetentionSchema,
  bindingValid,
  bindingsAfterDeletion,
  cloudDocumentClient,
  type CloudBinding,
} from "./account";
import { retentionNeedsConfirmation } from "./CloudRetention";
import { FakeCloud, FAKE_USER_ID } from "./testing/fake_cloud";
import type { CloudChannel } from "./transport";

beforeAll(() => setLanguage("de"));

const API = "https://api.example.com";
const SETTINGS = { apiUrl: API, supabaseUrl: "https://proj.example.com" };

// The fake endpoint behind a preview page's fetch; `change` may rewrite an answer's body.
function preview(cloud: FakeCloud, change?: (path: string, body: Record<string, unknown>) => Record<string, unknown>): CloudChannel {
  return {
    isDesktop: false,
    invokeCommand: () => Promise.reject(new Error("no native side")),
    fetch: async (input, init) => {
      const url = new URL(String(input));
      const headers: Record<string, string> = {};
      new Headers(init?.headers).forEach((value, name) => (headers[name] = value));
      const answer = cloud.handle({ method: init?.method ?? "GET", path: url.pathname + url.search, headers, body: String(init?.body ?? "") });
      const body = change && answer.status === 200 ? JSON.stringify(change(url.pathname, JSON.parse(answer.body) as Record<string, unknown>)) : answer.body;
      return new Response(body, { status: answer.status, headers: answer.headers });
    },
  };
}

function signedIn() {
  const cloud = new FakeCloud(SETTINGS.supabaseUrl);
  const token = String(cloud.issueSession("ada@example.com").access_token);
  return { cloud, token };
}

describe("account records", () => {
  it.each([
    ["a usage answer of a known plan", CloudUsageSchema, { plan: "pro", period: "2026-12", usage: { used_tokens: 0, reserved_tokens: 0 }, limits: { monthly_tokens: 1, parallel_tasks: 1 }, extra: 1 }, true],
    ["a usage answer with the plan business", CloudUsageSchema, { plan: "business", period: "2026-12", usage: { used_tokens: 0, reserved_tokens: 0 }, limits: { monthly_tokens: 1, parallel_tasks: 1 } }, false],
    ["a usage answer with no monthly tokens", CloudUsageSchema, { plan: "free", period: "p", usage: { used_tokens: 0, reserved_tokens: 0 }, limits: { monthly_tokens: 0, parallel_tasks: 1 } }, false],
    ["a retention of 30 days", RetentionSchema, { contentRetentionDays: 30 }, true],
    ["a retention of 14 days", RetentionSchema, { contentRetentionDays: 14 }, false],
    ["a retention with a further key", RetentionSchema, { contentRetentionDays: 0, note: "x" }, false],
  ] as const)("%s", (_name, schema, value, valid) => {
    expect(schema.safeParse(value).success).toBe(valid);
  });

  it.each([
    // loaded, chosen, asked first
    [30, 90, false],
    [90, 30, true],
    [0, 7, true],
    [7, 0, false],
    [30, 30, false],
  ])("a change of the cloud retention from %i to %i days asks first: %s", (loaded, chosen, asked) => {
    expect(retentionNeedsConfirmation(loaded, chosen)).toBe(asked);
  });
});

describe("bindings", () => {
  const binding = (origin: string, owner: string): CloudBinding => ({ origin, owner, documentId: crypto.randomUUID(), version: 2 });

  it("count only at the endpoint and for the user they were made for", () => {
    expect(bindingValid(binding(API, "u1"), `${API}/`, "u1")).toBe(true);
    expect(bindingValid(binding(API, "u1"), "https://other.example.com", "u1")).toBe(false);
    expect(bindingValid(binding(API, "u1"), API, "u2")).toBe(false);
    expect(bindingValid(binding(API, "u1"), API, undefined)).toBe(false);
    expect(bindingValid(undefined, API, "u1")).toBe(false);
  });

  it("a deletion removes only the signed-in user's bindings at the current address", () => {
    const all = { mine: binding(API, "u1"), otherUser: binding(API, "u2"), otherAddress: binding("https://other.example.com", "u1"), broken: { origin: API } };
    expect(Object.keys(bindingsAfterDeletion(all, API, "u1")).sort()).toEqual(["broken", "otherAddress", "otherUser"]);
  });
});

describe("the cloud document client", () => {
  it("saves a new copy at version 1, the next version against the bound one, and opens copies bound to the same version", async () => {
    const { cloud, token } = signedIn();
    const client = cloudDocumentClient(SETTINGS, token, FAKE_USER_ID, preview(cloud));
    const local = createDocument("Bienen", "Bienen bestäuben Blüten.");

    const first = await client.save(local, undefined);
    expect(first).toEqual({ origin: API, owner: FAKE_USER_ID, documentId: expect.not.stringMatching(local.id), version: 1 });
    const second = await client.save(local, first);
    expect(second).toEqual({ ...first, version: 2 });
    const puts = cloud.log.filter((request) => request.method === "PUT");
    expect(puts.map((request) => (JSON.parse(request.body) as { expectedVersion: number }).expectedVersion)).toEqual([0, 1]);
    expect(puts.every((request) => request.headers.authorization === `Bearer ${token}`)).toBe(true);

    const [row] = await client.list();
    expect(row).toMatchObject({ id: first.documentId, title: "Bienen", kind: "document" });
    const a = await client.load(first.documentId);
    const b = await client.load(first.documentId);
    expect(a.binding).toEqual(second);
    expect(b.binding).toEqual(second);
    expect(a.document.id).toBe(first.documentId);

    // A binding of another address or user makes a new cloud document.
    const elsewhere = await client.save(local, { ...second, origin: "https://other.example.com" });
    expect(elsewhere.documentId).not.toBe(first.documentId);
    expect(elsewhere.version).toBe(1);
  });

  it("refuses answers that do not confirm what was asked", async () => {
    // A fresh endpoint holding version 1 of a saved copy, for each check.
    const savedCopy = async () => {
      const { cloud, token } = signedIn();
      const local = createDocument("Bienen");
      const saved = await cloudDocumentClient(SETTINGS, token, FAKE_USER_ID, preview(cloud)).save(local, undefined);
      const client = (change?: Parameters<typeof preview>[1]) => cloudDocumentClient(SETTINGS, token, FAKE_USER_ID, preview(cloud, change));
      return { local, saved, client };
    };
    const stranger = crypto.randomUUID();
    const wrongId = (_path: string, body: Record<string, unknown>) => ({ ...body, document_id: stranger });
    const skipped = (_path: string, body: Record<string, unknown>) => ({ ...body, version: Number(body.version) + 1 });

    let copy = await savedCopy();
    await expect(copy.client(wrongId).save(copy.local, copy.saved)).rejects.toThrow("Die Cloud-Speicherbestätigung ist inkonsistent.");
    copy = await savedCopy();
    await expect(copy.client(skipped).save(copy.local, copy.saved)).rejects.toThrow("Die Cloud-Speicherbestätigung ist inkonsistent.");
    await expect(copy.client(wrongId).load(copy.saved.documentId)).rejects.toThrow("Die Cloud-Dokumentversion ist inkonsistent.");
    await expect(copy.client().load("not-a-uuid")).rejects.toThrow("Die Cloud-Dokumentversion ist inkonsistent.");
    // A version conflict is the endpoint's own answer, shown as it is.
    copy = await savedCopy();
    await expect(copy.client().save(copy.local, { ...copy.saved, version: 7 })).rejects.toThrow("Versionskonflikt.");
  });
});
