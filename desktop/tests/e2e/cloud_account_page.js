// Runs in both pages of the real program (test builds only), as the body of an async function with the
// argument `label`; cloud_account.sh puts ai_page_lib.js in front of it. The bar asks for the endpoint check,
// which is the workspace's alone. The workspace page, as a user would:
// opens the settings' cloud section, checks and adopts the endpoint https://api.tavik-cloud.test, signs in
// with the e-mail code the fake project accepts, then asks for a document, which runs as a cloud task. What
// the page finds is left in window.__tavikTest for the harness.
const out = { label: ipc.label, steps: [] };
window.__tavikTest = out;
if (label === "bar") {
  // The endpoint check belongs to the workspace alone.
  out.bootstrap = await ipc.invoke("read_cloud_bootstrap", { apiUrl: "https://api.tavik-cloud.test" }).then(
    () => "answered",
    (error) => JSON.stringify(error?.code ?? error?.message ?? error),
  );
  return true;
}

const enabled = (root, what) => until(`the enabled ${what}`, () => {
  const found = root.querySelector("button[type=submit]") ?? root.querySelector("button");
  return found && !found.disabled ? found : null;
});
const openDetails = (details) => {
  if (!details.open) details.querySelector("summary").click();
};

await frameReady();
document.querySelector(".tavik-settings-button").click();
const section = await until("the cloud section", () => document.querySelector('[data-testid="cloud-account"]'));
openDetails(section);
openDetails(section.querySelector(".tavik-cloud-connection"));

// The endpoint: checked, then adopted with the sign-in project its configuration names.
const setup = await until("the set-up", () => section.querySelector('[data-testid="cloud-setup"]'));
typeInto(setup.querySelector('input[type="url"]'), "https://api.tavik-cloud.test/");
(await enabled(setup, "check button")).click();
const preview = await until("the endpoint's preview", () => setup.querySelector('[data-testid="cloud-preview"]'));
out.preview = preview.textContent;
preview.querySelector("button").click();
out.steps.push("connected");

// The e-mail code sign-in.
const form = await until("the sign-in form", () => section.querySelector('[data-testid="cloud-sign-in"]'));
typeInto(form.querySelector('input[type="email"]'), "ada@example.com");
(await enabled(form, "send button")).click();
const code = await until("the code field", () => section.querySelector('[data-testid="cloud-sign-in"] input[inputmode="numeric"]'));
typeInto(code, "246810");
(await enabled(section.querySelector('[data-testid="cloud-sign-in"]'), "sign-in button")).click();
out.signedIn = (await until("the signed-in account", () => section.querySelector('[data-testid="cloud-signed-in"]'))).textContent;
out.usage = (await until("the usage line", () => section.querySelector('[data-testid="cloud-usage"]')))?.textContent ?? "";
out.steps.push("signed in");

// A request, run as a cloud task whose stream the endpoint cuts once.
button(/^(Zurück|Back)$/).click();
await until("the workspace again", () => composer());
await ask("Write a summary about bees as a document");
await until("the whole answer", () => document.body.innerText.includes("Second part of the answer."), 90000);
out.text = document.body.innerText;
out.steps.push("task");
return true;
