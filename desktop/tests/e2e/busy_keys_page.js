// Runs in both pages of the real program (test builds only) after page_lib.js, as the body of an async function
// with the argument `label`; busy_keys.sh puts `const letters = "...";` (typed into the workspace's composer) and
// `const barLetters = "...";` (typed into the bar's request field) in front. The bar opens the workspace, which
// skips the introduction, notes where its composer is once it can be used, and keeps its main thread busy for two
// seconds from the first pointer move over the composer (as a mascot compiling its programs, or a page loading on
// a busy machine, would) while the harness clicks into it and types right after. The bar page then waits until
// its field shows what the composer holds (the two windows share the draft) and then, for each way of opening the
// island (the pointer over the pill, the global shortcut), holds its main thread from the moment the island opens,
// while the harness moves the pointer down onto the field, clicks into it and types right after, as a student who
// knows where the field appears does before the busy page has drawn it. The harness learns of the opening from a
// note, which on a busy machine can reach it after a short hold has ended: a burst whose first key came after the
// hold tested the letters but not the busy page, so that way is tried again with a longer hold (3 s, then 10 s,
// then 30 s). Each page waits for the letters: all of them, or none more for 20 s (the bar counts from the end of
// its busy time). What it found is left in window.__tavikTest for the harness.
const ipc = window.__TAVIK_IPC__;
const out = { label: ipc.label };
window.__tavikTest = out;

// Holds the page's main thread for `ms`; gives the time it ended.
const holdBusy = (ms) => {
  const end = performance.now() + ms;
  while (performance.now() < end) {
    // busy
  }
  return end;
};
// Holds the page's main thread for two seconds from the first pointer move over `field`.
const busyFromFirstMove = (field) => {
  const hold = (event) => {
    if (!field.contains(event.target)) return;
    window.removeEventListener("pointermove", hold, true);
    holdBusy(2000);
    out.heldBusy = true;
  };
  window.addEventListener("pointermove", hold, true);
};
const place = (element) => {
  const box = element.getBoundingClientRect();
  // Near the left edge: a press there puts the caret in front of any text the field holds.
  return { x: Math.round(box.left + 6), y: Math.round(box.top + box.height / 2) };
};
// Whether `typed` is what the field held with all the `letters`, in order, at one place: after it while the page
// was busy, or where the click put the caret when the page had drawn the field by then.
const whole = (typed, before, letters) =>
  Array.from({ length: before.length + 1 }, (_, at) => before.slice(0, at) + letters + before.slice(at)).includes(typed);
// Waits for the letters typed into `field()` after `before`: all of them, or none more for 20 s (with `lost`, also
// when none came at all).
const lettersIn = async (field, before, letters, lost = false) => {
  let seen = field().value;
  let since = Date.now();
  await until("the typed letters", () => {
    const now = field()?.value ?? "";
    if (now !== seen) {
      seen = now;
      since = Date.now();
    }
    return seen.length >= before.length + letters.length || ((lost || seen !== before) && Date.now() - since > 20000);
  }, 120000);
  return field()?.value ?? "";
};

if (label === "bar") {
  await ipc.invoke("open_workspace", {});
  const page = () => document.querySelector("main.tavik-bar-page");
  const field = () => document.querySelector('input[data-testid="composer"]');
  await until("the bar's field", () => page() && field());
  // What the composer holds reaches the bar's field through the stored draft (the workspace page leaves it in the
  // pages' shared web storage too); the bar's own bursts come after it.
  await until("the composer's text in the bar", () => {
    const composer = localStorage.getItem("tavik-test-composer");
    return composer !== null && field().value === composer;
  }, 120000);
  // Where the open island's field lies: its content keeps the open island's layout while collapsed (clipped).
  const target = place(field());
  out.bursts = [];
  const holds = [3000, 10000, 30000];
  let wentWrong = false;
  for (const way of ["pointer", "shortcut"]) {
    for (const [index, hold] of holds.entries()) {
      const attempt = index + 1;
      const burst = { way, attempt, hold };
      out.bursts.push(burst);
      // Right as the island opens (the next task after the change), the page turns busy, as a page on a busy
      // machine may be right then, while the student goes on into the field.
      const watch = new MutationObserver(() => {
        if (page().dataset.expanded !== "true") return;
        watch.disconnect();
        burst.before = field()?.value ?? "";
        tellHarness({ step: "open", way, attempt });
        setTimeout(() => (burst.busyUntil = holdBusy(hold)), 0);
      });
      watch.observe(page(), { attributes: true, attributeFilter: ["data-expanded"] });
      const keys = [];
      const onKey = (event) => keys.push(event.timeStamp);
      window.addEventListener("keydown", onKey, true);
      tellHarness({ step: "ready", way, attempt, ...target });
      await until("the island opened", () => burst.busyUntil !== undefined, 120000);
      burst.typed = await lettersIn(field, burst.before, barLetters, true);
      window.removeEventListener("keydown", onKey, true);
      // The burst began while the page was held busy, or the case tested nothing (null: no key reached the page).
      burst.typedWhileBusy = keys.length > 0 ? keys[0] < burst.busyUntil : null;
      burst.focused = document.activeElement === field();
      burst.expanded = page().dataset.expanded;
      // A burst that went wrong ends the bar's part: the harness's Escape would not reach a field without the focus.
      const kept = whole(burst.typed, burst.before, barLetters) && burst.focused && burst.expanded === "true";
      // Letters that all came after the hold: this way again, held longer.
      const again = kept && burst.typedWhileBusy === false && attempt < holds.length;
      tellHarness({ step: "typed", way, attempt, more: kept, again });
      if (!kept) {
        wentWrong = true;
        break;
      }
      // The harness's Escape empties the field and lets the island collapse.
      await until("the island collapsed by Escape", () => {
        const value = field()?.value ?? null;
        tellChange({ step: "closing", way, attempt, value, expanded: page().dataset.expanded, focus: document.activeElement?.tagName ?? null });
        return value === "" && page().dataset.expanded === "false";
      });
      if (!again) break;
    }
    if (wentWrong) break;
  }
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
  out.typed = await lettersIn(() => composer, out.before, letters);
  out.focused = document.activeElement === composer;
  localStorage.setItem("tavik-test-composer", out.typed);
}
