// The cloud account and cloud tasks in the built pages against our fake endpoint and sign-in project: in the
// browser preview, whose HTTPS requests the test driver answers, and in desktop pages, whose requests go
// through the fake native side's relay.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { FAKE_CODE } from "../src/cloud/testing/fake_cloud";
import { emptyWorkspace, serializeWorkspace, type WorkspaceSettings } from "../src/workspace/record";
import { openDesktopPage, takeExpectedProblems, useBrowserSession, type Session } from "./support/browser";
import { FAKE_API, FAKE_PROJECT, RELAYED_HEADERS, driveFakeCloud, type CloudDriver } from "./support/fake_cloud_driver";

let session: Session;
let driver: CloudDriver;
useBrowserSession({ locale: "de-DE" }, (started) => (session = started));
beforeAll(async () => {
  driver = await driveFakeCloud(session.context);
});
afterAll(async () => {
  await driver?.detach();
});

const STORE_KEY = "tavik-fake-native-workspace";
const PROMPT = "Schreib eine Zusammenfassung über Bienen";

async function skipIntroduction(page: Page) {
  await page.getByTestId("composer").waitFor();
  if ((await page.getByTestId("onboarding").count()) > 0) {
    await page.getByRole("button", { name: "Überspringen" }).click();
    await page.getByTestId("onboarding").waitFor({ state: "detached" });
  }
}

async function openCloudSettings(page: Page) {
  await page.getByRole("button", { name: "Einstellungen", exact: true }).click();
  await page.getByRole("main", { name: "Einstellungen" }).waitFor();
  const section = page.getByTestId("cloud-account");
  if ((await section.getAttribute("open")) === null) await section.locator("summary").first().click();
  return section;
}

async function connectAndSignIn(page: Page) {
  const section = await openCloudSettings(page);
  await section.getByText("Verbindung einrichten").click();
  await section.getByLabel("Tavik API-Adresse").fill(`${FAKE_API}/`);
  await section.getByRole("button", { name: "Endpunkt prüfen" }).click();
  const preview = section.getByTestId("cloud-preview");
  await preview.waitFor();
  expect(await preview.innerText()).toContain(`Anmeldung: ${FAKE_PROJECT}`);
  expect(await preview.innerText()).toContain("Cloud-KI ist verfügbar.");
  await preview.getByRole("button", { name: "Verbindung übernehmen" }).click();
  await section.getByText("Verbindung gespeichert. Melde dich für Cloud-KI auf deinem Tavik-Konto an.").waitFor();

  await section.getByLabel("E-Mail-Adresse").fill(" ada@example.com ");
  await section.getByRole("button", { name: "Code senden" }).click();
  await page.getByText("Code ist unterwegs – schau in deine E-Mails.").waitFor();
  await section.getByLabel("Code aus der E-Mail").fill(FAKE_CODE);
  await section.getByRole("button", { name: "Anmelden" }).click();
  await section.getByTestId("cloud-signed-in").waitFor();
  expect(await section.getByTestId("cloud-signed-in").innerText()).toContain("Angemeldet als ada@example.com");
  return section;
}

// Runs the request and waits for its result; the fake cuts the first task stream after three events.
async function runCutTask(page: Page) {
  driver.cloud.faults.cutTaskAfter = 3;
  const before = driver.cloud.log.filter((request) => request.path === "/v1/tasks").length;
  await page.getByRole("button", { name: "Einstellungen schließen" }).click();
  const composer = page.getByTestId("composer");
  await composer.fill(PROMPT);
  await composer.press("Enter");
  await page.getByText("Zweiter Teil der Antwort.").first().waitFor({ timeout: 120_000 });
  const starts = driver.cloud.log.filter((request) => request.path === "/v1/tasks").slice(before);
  expect(starts.map((request) => request.headers["last-event-id"] ?? null)).toEqual([null, expect.stringMatching(/:3$/)]);
  // Each part of the answer shows as often as the other: nothing was repeated after the resume.
  const body = await page.locator("body").innerText();
  const count = (text: string) => body.split(text).length - 1;
  expect(count("Zweiter Teil der Antwort.")).toBeGreaterThan(0);
  expect(count("Erster Teil der Antwort.")).toBe(count("Zweiter Teil der Antwort."));
}

describe("cloud connection in the preview", () => {
  it("connects, signs in with the e-mail code, runs a task resumed once, and keeps a cloud copy", { timeout: 600_000 }, async () => {
    const page = await session.openPage({ path: "/?window=workspace" });
    await skipIntroduction(page);
    const section = await connectAndSignIn(page);
    await expect
      .poll(() => section.getByTestId("cloud-usage").innerText())
      .toBe("Pro · Dein Monatskontingent\n12.345 von 1.000.000 Tokens verbraucht · 500 für laufende Aufgaben reserviert. Maximal 2 parallele Aufgaben.");
    await session.screenshot(page, "cloud-account-preview-de.png");

    await runCutTask(page);

    const again = await openCloudSettings(page);
    await again.getByText("Verbindung einrichten").click();
    await again.getByRole("switch", { name: "Cloud-Dokumentversionen bewusst speichern" }).click();
    const documents = again.getByTestId("cloud-documents");
    await documents.waitFor();
    expect(await documents.getByTestId("cloud-current").innerText()).toContain("Neue Cloud-Kopie");
    await documents.getByRole("button", { name: "Diese Dokumentversion speichern" }).click();
    await documents.getByText("Cloud-Version 1 gespeichert.").waitFor();
    expect(await documents.getByTestId("cloud-current").innerText()).toContain("Cloud-Version 1");
    await session.screenshot(page, "cloud-documents-preview-de.png");
    await documents.getByRole("button", { name: "Lokal öffnen" }).click();
    await page.getByTestId("settings-layer").waitFor({ state: "detached" });
    await page.getByText("Cloud-Version als eigene lokale Kopie geöffnet.").waitFor();
    await page.getByRole("heading", { name: PROMPT }).first().waitFor();
    expect(driver.cloud.documents.size).toBe(1);
    await page.close();
  });
});

describe("cloud connection in the desktop program (fake native side)", () => {
  it("keeps a desktop page's own requests to the cloud blocked, while a preview page may send them", async () => {
    const desktop = await openDesktopPage(session, "de", { sharedStore: true });
    const outcome = await desktop.evaluate((address) => fetch(`${address}/v1/config`).then(() => "sent", () => "blocked"), FAKE_API);
    expect(outcome).toBe("blocked");
    const blocked = [
      /securitypolicyviolation: connect-src blocked https:\/\/api\.tavik-cloud\.test/,
      /Connecting to 'https:\/\/api\.tavik-cloud\.test\/v1\/config' violates .*connect-src 'self' ipc: ipc:\/\/localhost/,
      /Fetch API cannot load https:\/\/api\.tavik-cloud\.test/,
    ];
    await expect.poll(() => blocked.every((pattern) => session.problems.some((line) => pattern.test(line)))).toBe(true);
    takeExpectedProblems(session, blocked);
    const preview = await session.openPage({ path: "/?window=workspace" });
    expect(await preview.evaluate((address) => fetch(`${address}/v1/config`).then((response) => response.status), FAKE_API)).toBe(200);
    await desktop.close();
    await preview.close();
  });

  it("relays the sign-in with admitted headers only, restores the session after a restart and signs the bar out", { timeout: 600_000 }, async () => {
    const settings: Partial<WorkspaceSettings> = { onboarded: true, language: "de" };
    const prepare = (page: Page) => driver.attachDesktop(page);
    const workspace = await openDesktopPage(session, "de", { sharedStore: true }, { prepare });
    await workspace.evaluate(([key, value]) => localStorage.setItem(key!, value!), [
      STORE_KEY,
      serializeWorkspace({ ...emptyWorkspace(), settings: { ...emptyWorkspace().settings, ...settings } }),
    ] as const);
    await workspace.reload();
    await skipIntroduction(workspace);
    await connectAndSignIn(workspace);
    expect(driver.storedSession()).not.toBeNull();
    expect(driver.relayedHeaderNames.length).toBeGreaterThan(0);
    for (const name of new Set(driver.relayedHeaderNames)) expect(RELAYED_HEADERS, `header ${name}`).toContain(name.toLowerCase());

    await runCutTask(workspace);

    const bar = await openDesktopPage(session, "de", { sharedStore: true, label: "bar" }, { prepare });
    // The bar restores the stored session: the project checks it once.
    await expect.poll(() => driver.cloud.log.filter((request) => request.path === "/auth/v1/user").length).toBeGreaterThan(0);
    await workspace.reload();
    const section = await openCloudSettings(workspace);
    await section.getByTestId("cloud-signed-in").waitFor();
    await session.screenshot(workspace, "cloud-account-desktop-de.png");

    const barRelays = async () =>
      (await bar.evaluate(() => (window as unknown as { __TAVIK_FAKE__: { calls: { command: string; args: unknown }[] } }).__TAVIK_FAKE__.calls)).filter(
        (call) => call.command === "cloud_request",
      ).length;
    const relaysBefore = await barRelays();
    await section.getByRole("button", { name: "Abmelden" }).click();
    await workspace.getByText("Abgemeldet.").waitFor();
    expect(driver.storedSession()).toBeNull();
    expect(driver.cloud.log.at(-1)?.path).toMatch(/^\/auth\/v1\/logout/);
    // The bar follows: it looks at the store and signs out locally, without a request of its own.
    await expect
      .poll(async () =>
        (await bar.evaluate(() => (window as unknown as { __TAVIK_FAKE__: { calls: { command: string }[] } }).__TAVIK_FAKE__.calls)).filter(
          (call) => call.command === "get_session",
        ).length,
      )
      .toBeGreaterThan(1);
    expect(await barRelays()).toBe(relaysBefore);
    await bar.close();
    await workspace.close();
  });
});
