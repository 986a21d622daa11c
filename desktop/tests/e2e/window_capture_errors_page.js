// Runs in both pages of the real program (test builds only) after page_lib.js: the workspace's "capture a
// window" button is pressed twice, each time answered by the harness with a click in the picker: on a window of
// more than 16 megapixels, then on a window that the harness closes while the program holds that capture between
// its checks and the picture. Page and harness hand over by the autostart entry: the page turns it on when it is
// ready for the first click and off when the first capture has been answered; the harness puts it back as its
// word that the second window is shown. What the page got from the program and what it showed the user is left in
// window.__tavikTest for the harness.
if (label !== "workspace") return true;
const ipc = window.__TAVIK_IPC__;
const out = { replies: [], notices: [] };
window.__tavikTest = out;
// The program's answers to the page's capture calls, as they come over the channel.
const passFetch = window.fetch;
window.fetch = async (input, init) => {
  const response = await passFetch(input, init);
  if (String(input).endsWith("/capture_window")) {
    out.replies.push({ status: response.status, value: await response.clone().json().catch(() => null) });
  }
  return response;
};
const noticeText = () => document.querySelector('[data-testid="notice"]')?.textContent ?? "";
const button = await until("the capture button", () => document.querySelector('[data-testid="capture-window"]'), 120000);
await ipc.invoke("open_workspace", {});
// A first start shows the introduction over the workspace; skipped so that the notices can be seen.
[...document.querySelectorAll("button")].find((element) => /^(Überspringen|Skip)$/.test(element.textContent))?.click();
await until("the introduction closed", () => document.querySelector('[data-testid="onboarding"]') === null);
// One press of the button: the program's answer, then the notice the user is shown for it.
const capture = async (step) => {
  const before = out.replies.length;
  button.click();
  const reply = await until(`the program's answer in step ${step}`, () => out.replies[before], 180000);
  const message = reply.value?.message ?? "";
  await until(`the notice of step ${step}`, () => message !== "" && noticeText() === message, 30000);
  out.notices.push(noticeText());
};

// 1: a window of more than 16 megapixels.
await ipc.invoke("set_autostart", { enabled: true });
await capture(1);
await ipc.invoke("set_autostart", { enabled: false });
// 2: once the harness's word is there, a window that it closes after the program has picked it.
const word = async () => (await ipc.invoke("native_capabilities", {}))?.autostart === true;
await until("the harness's word that the second window is shown", word, 120000);
await capture(2);
await ipc.invoke("set_autostart", { enabled: false });
const record = JSON.parse((await ipc.invoke("load_workspace", {})) ?? "null");
out.sources = (record?.sources ?? []).length;
return true;
