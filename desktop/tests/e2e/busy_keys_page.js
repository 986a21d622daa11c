// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async function
// with the argument `label`; busy_keys.sh puts `const letters = "...";` in front. The bar opens the workspace, which
// skips the introduction, notes where its composer is once it can be used, and keeps its main thread busy for two
// seconds from the first pointer move over the composer (as a mascot compiling its programs, or a page loading on
// a busy machine, would) while the harness clicks into it and types right after. It then waits for the letters:
// all of them, or none more for 20 s. What it found is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label };
window.__tavikTest = out;

// Holds the page's main thread for two seconds from the first pointer move over `field`.
const busyFromFirstMove = (field) => {
  const hold = (event) => {
    if (!field.contains(event.target)) return;
    window.removeEventListener("pointermove", hold, true);
    const end = performance.now() + 2000;
    while (performance.now() < end) {
      // busy
    }
    out.heldBusy = true;
  };
  window.addEventListener("pointermove", hold, true);
};
const place = (element) => {
  const box = element.getBoundingClientRect();
  // Near the left edge: a press there puts the caret in front of any text the field holds.
  return { x: Math.round(box.left + 6), y: Math.round(box.top + box.height / 2) };
};
const lettersIn = async (field, before, letters) => {
  let seen = field.value;
  let since = Date.now();
  await until("the typed letters", () => {
    if (field.value !== seen) {
      seen = field.value;
      since = Date.now();
    }
    return seen.length >= before.length + letters.length || (seen !== before && Date.now() - since > 20000);
  }, 120000);
  return field.value;
};

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
} else {
  (await until("the introduction", () =>
    [...document.querySelectorAll('[data-testid="onboarding"] button')].find((element) => /^(Überspringen|Skip)$/.test(element.textContent ?? "")),
  )).click();
  const composer = await until("the home's composer", () => {
    const found = document.querySelector('.tavik-home textarea[data-testid="composer"]');
    return found && document.querySelector('[data-testid="onboarding"]') === null && !found.closest("[inert]") ? found : null;
  });
  document.activeElement?.blur();
  out.before = composer.value;
  busyFromFirstMove(composer);
  tellHarness({ step: "composer", ...place(composer) });
  out.typed = await lettersIn(composer, out.before, letters);
  out.focused = document.activeElement === composer;
}
