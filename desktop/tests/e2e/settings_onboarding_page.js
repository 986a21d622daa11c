// Runs in both pages of the real program (test builds only) after page_lib.js; settings_onboarding.sh puts
// `const phase = "...";` in front. The workspace's page drives the introduction and the settings page through
// their DOM, as a user would, and reads the stored workspace back (load_workspace). Whenever the harness is to
// look at the desktop, the page hands over (`look`): it maximises its window and waits until the harness has
// restored it.
//  first:  a German desktop's first start. The workspace comes up by itself with the introduction, in German; its language buttons switch to
//          English and back; it is walked to its end. In the settings: always on top off and on, autostart on
//          and off, a shortcut that another program holds refused, a free one accepted, then English. Last,
//          the record for the next start gets old and recent conversations and documents.
//  second: the workspace stays hidden until it is asked for, without the introduction; the page is English. Keeping content 30 days instead of always (a question the
//          harness answers) removes what is older; "Delete history" and "Delete everything" (each asked)
//          clear what they name; "Open folder" opens the logs folder; then German.
// What the pages find is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label, phase, looks: [], steps: [] };
window.__tavikTest = out;
const step = (name) => out.steps.push(name);

const loaded = () => document.documentElement.dataset.saveStatus !== undefined && document.querySelector('[data-testid="composer"]');
const onboarding = () => document.querySelector('[data-testid="onboarding"]');
const onboardingHeading = () => onboarding()?.querySelector("h2")?.textContent ?? null;
const settingsPage = () => document.querySelector('[data-testid="settings-layer"]');
const button = (text, root = document) => [...root.querySelectorAll("button")].find((element) => element.textContent === text);
const named = (name) => settingsPage()?.querySelector(`[aria-label="${name}"]`);
const notice = () => document.querySelector('[data-testid="notice"]')?.textContent ?? "";
const dismissNotice = async () => {
  document.querySelector(".tavik-notice button")?.click();
  await until("the notice closed", () => notice() === "");
};
const stored = async () => {
  const text = await ipc.invoke("load_workspace", {});
  return text === null ? null : JSON.parse(text);
};
const storedSettings = async () => (await stored())?.settings ?? {};

// Hands over to the harness, which looks at the desktop and restores the window when it is done. Once the
// program has noticed the maximisation, a small magenta mark near the top left corner (clear of the rounded corner) tells the harness so: it
// restores the window only after that (a quick look could otherwise restore it before the program read the
// window's state, which it then never sees maximised).
const mark = document.createElement("div");
mark.style.cssText = "position:fixed;left:16px;top:16px;width:8px;height:8px;background:#ff00ff;z-index:2147483647;pointer-events:none";
const look = async (what) => {
  out.looks.push(what);
  await ipc.window.toggleMaximize();
  await until(`the window maximised for "${what}"`, () => ipc.window.isMaximized());
  document.body.append(mark);
  await until(`the harness's look at "${what}"`, async () => !(await ipc.window.isMaximized()), 120000);
  mark.remove();
};
// A switch of the settings page, clicked until it shows `on`, and that state in the store under `key`.
const flip = async (name, on, key) => {
  const control = await until(`the switch "${name}"`, () => named(name));
  await until(`the switch "${name}" usable`, () => !control.disabled);
  control.click();
  await until(`the switch "${name}" ${on ? "on" : "off"}`, () => control.getAttribute("aria-checked") === String(on));
  if (key) await until(`${key} stored as ${on}`, async () => (await storedSettings())[key] === on);
};
// A choice of a radio group of the settings page.
const choose = async (group, label) => {
  const item = [...(await until(`the choice "${group}"`, () => named(group))).querySelectorAll('[role="radio"]')].find(
    (element) => element.textContent === label,
  );
  item.click();
  await until(`"${label}" chosen`, () => item.getAttribute("aria-checked") === "true");
};
// Typing into the shortcut field and leaving it.
const enterShortcut = (name, text) => {
  const field = named(name);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
  field.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));
  return field;
};
const language = (lang) => until(`the page in "${lang}"`, () => document.documentElement.lang === lang);

if (label === "bar") {
  await until("the bar's frame", loaded);
  // The introduction belongs to the workspace only.
  await sleep(1000);
  out.onboarding = onboarding() !== null;
  return true;
}

await until("the workspace's frame", loaded);
if (phase === "first") {
  // Nothing else asks for the workspace: the introduction brings its window forward.
  await until("the workspace shown by its introduction", () => ipc.window.isVisible());
  out.shownWithIntroduction = onboarding() !== null;
} else {
  // After the introduction a start leaves the workspace hidden until it is asked for: a moment for it to come
  // up if it (wrongly) would, then it is asked for as the tray would.
  await sleep(3000);
  out.hiddenAtStart = !(await ipc.window.isVisible());
  await ipc.invoke("open_workspace", {});
  await until("the workspace shown when asked for", () => ipc.window.isVisible());
}

if (phase === "first") {
  out.onboarding = { shown: onboarding() !== null, lang: document.documentElement.lang };
  out.onboarding.headings = [onboardingHeading()];
  await look("German start");
  button("English", onboarding()).click();
  await language("en");
  out.onboarding.headings.push(onboardingHeading());
  await until("English stored", async () => (await storedSettings()).language === "en");
  await look("English from the introduction");
  button("Deutsch", onboarding()).click();
  await language("de");
  out.onboarding.headings.push(onboardingHeading());
  await look("German from the introduction");
  // Its four steps to the end, each by its main button.
  out.onboarding.buttons = [];
  for (const heading of ["Mein Kopf ist schon eingebaut", "Ich wohne oben am Bildschirmrand", "Deine Sachen bleiben deine"]) {
    // Without an AI to continue with, the set-up step moves on by "Später einrichten".
    const next = onboarding().querySelector(".tavik-primary") ?? button("Später einrichten", onboarding());
    out.onboarding.buttons.push(next.textContent);
    next.click();
    out.onboarding.headings.push(await until(`the step "${heading}"`, () => onboardingHeading() === heading && heading));
  }
  out.onboarding.buttons.push(onboarding().querySelector(".tavik-primary").textContent);
  onboarding().querySelector(".tavik-primary").click();
  await until("the introduction closed", () => onboarding() === null);
  await until("onboarded stored", async () => (await storedSettings()).onboarded === true);
  step("introduced");

  document.querySelector('.tavik-topbar [aria-label="Einstellungen"]').click();
  await until("the settings page", () => settingsPage());

  await flip("Immer im Vordergrund", false, "alwaysOnTop");
  await look("not on top");
  await flip("Immer im Vordergrund", true, "alwaysOnTop");
  await look("on top");
  step("always on top");

  await flip("Mit dem Computer starten", true);
  out.autostartNotices = [await until("the autostart notice", () => notice())];
  await look("autostart on");
  await dismissNotice();
  await flip("Mit dem Computer starten", false);
  out.autostartNotices.push(await until("the autostart notice", () => notice()));
  await look("autostart off");
  await dismissNotice();
  step("autostart");

  // Another program holds Ctrl+Alt+J: refused, and the field shows the stored shortcut again.
  out.shortcut = { shown: named("Tastenkürzel").value };
  const field = enterShortcut("Tastenkürzel", "Strg + Alt + J");
  out.shortcut.refusal = await until("the refusal", () => notice());
  out.shortcut.afterRefusal = await until("the stored shortcut shown again", () => field.value === out.shortcut.shown && field.value);
  out.shortcut.storedAfterRefusal = (await storedSettings()).shortcut;
  await dismissNotice();
  enterShortcut("Tastenkürzel", "Strg + Alt + K");
  await until("the new shortcut stored", async () => (await storedSettings()).shortcut === "CommandOrControl+Alt+K");
  out.shortcut.accepted = await until("the new shortcut shown", () => named("Tastenkürzel").value !== out.shortcut.shown && named("Tastenkürzel").value);
  out.shortcut.notice = notice();
  await look("new shortcut");
  step("shortcut");

  await choose("Sprache", "English");
  await language("en");
  out.englishHeading = settingsPage().querySelector("h1").textContent;
  await look("English from the settings");
  step("English");

  // For the next start: an old and a recent conversation, an old document, a recent result and a recent
  // document of the user's own, stored as the bar would (the workspace adopts it).
  const day = 86_400_000;
  const ago = (days) => new Date(Date.now() - days * day).toISOString();
  const ids = { oldChat: "aaaaaaaa-0000-4000-8000-000000000001", newChat: "aaaaaaaa-0000-4000-8000-000000000002",
                oldDoc: "bbbbbbbb-0000-4000-8000-000000000001", result: "bbbbbbbb-0000-4000-8000-000000000002",
                ownDoc: "bbbbbbbb-0000-4000-8000-000000000003" };
  const message = (id, conversationId, createdAt, role, text) => ({ id, conversationId, createdAt, role, text, citations: [] });
  const document_ = (id, title, updatedAt) => ({
    id, title, blocks: [{ type: "paragraph", text: title }], sourceRefs: [], createdAt: updatedAt, updatedAt,
  });
  await until("everything saved", () => document.documentElement.dataset.saveStatus === "saved");
  const text = await ipc.invoke("load_workspace", {});
  const record = JSON.parse(text);
  record.messages = [
    message("cccccccc-0000-4000-8000-000000000001", ids.oldChat, ago(60), "user", "Alte Frage"),
    message("cccccccc-0000-4000-8000-000000000002", ids.oldChat, ago(59), "assistant", "Alte Antwort"),
    message("cccccccc-0000-4000-8000-000000000003", ids.newChat, ago(2), "user", "Neue Frage"),
  ];
  record.documents = [document_(ids.oldDoc, "Altes Ergebnis", ago(45)), document_(ids.result, "Neues Ergebnis", ago(1)),
                      document_(ids.ownDoc, "Eigene Notizen", ago(3))];
  record.resultIds = [ids.oldDoc, ids.result];
  await ipc.invoke("save_workspace", { data: JSON.stringify(record), expectedHash: await sha256(text) });
  out.seeded = (await stored()).messages.length;
  step("stored the next start's record");
}

if (phase === "second") {
  out.onboarding = { shown: onboarding() !== null, lang: document.documentElement.lang };
  await look("English start");
  document.querySelector('.tavik-topbar [aria-label="Settings"]').click();
  await until("the settings page", () => settingsPage());
  const contents = (record) => ({
    messages: record.messages.map((entry) => entry.text),
    documents: record.documents.map((entry) => entry.title),
    resultIds: record.resultIds ?? [],
    days: record.settings.localRetentionDays,
  });
  out.before = contents(await stored());

  // Keeping 30 days instead of always: asked first (the harness answers yes), then older content is gone.
  const keep = named("Keep local content");
  out.keepShown = keep.value;
  Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(keep, "30");
  keep.dispatchEvent(new Event("change", { bubbles: true }));
  await until("30 days stored", async () => (await stored()).settings.localRetentionDays === 30);
  out.afterRetention = contents(await stored());
  out.keepAfter = keep.value;

  button("Delete history", settingsPage()).click();
  await until("the history deleted", async () => (await stored()).messages.length === 0);
  out.afterHistory = contents(await stored());
  out.historyNotice = await until("the history notice", () => notice());
  await dismissNotice();

  // Clearing goes home and closes nothing else: the settings page is opened again where needed.
  if (!settingsPage()) document.querySelector('.tavik-topbar [aria-label="Settings"]').click();
  button("Delete everything", await until("the settings page", () => settingsPage())).click();
  await until("everything deleted", async () => (await stored()).documents.length === 0);
  const last = await stored();
  out.afterEverything = { ...contents(last), language: last.settings.language, onboarded: last.settings.onboarded };
  out.everythingNotice = await until("the clearing notice", () => notice());
  await dismissNotice();
  step("retention and clearing");

  if (!settingsPage()) document.querySelector('.tavik-topbar [aria-label="Settings"]').click();
  button("Open folder", await until("the settings page", () => settingsPage())).click();
  await look("logs folder");
  step("logs folder");

  await choose("Language", "Deutsch");
  await language("de");
  out.germanHeading = settingsPage().querySelector("h1").textContent;
  await until("German stored", async () => (await storedSettings()).language === "de");
  await look("German from the settings");
  step("German");
}
return true;
