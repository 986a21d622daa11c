// Tests that leave problems on their pages without checking for them, run by the page watch's own test in a
// run of their own: which of them fail, and with what, shows that the watch blames each problem on its test.
import { it } from "vitest";

import { useBrowserSession, type Session } from "../browser";

let session: Session;
useBrowserSession({ locale: "en-US" }, (started) => (session = started));

const workspace = async () => {
  const page = await session.openPage({ path: "/?window=workspace" });
  await page.getByTestId("composer").waitFor();
  return page;
};

it("breaks the policy and ends at once", async () => {
  const page = await workspace();
  await page.evaluate(() => {
    const picture = document.createElement("img");
    picture.src = "https://example.invalid/picture.png";
    document.body.append(picture);
  });
});

it("leaves a console error for just after its end", async () => {
  const page = await workspace();
  await page.evaluate(() => void setTimeout(() => console.error("reported after the test"), 0));
});

it("does nothing wrong", async () => {
  await workspace();
});

it("leaves an uncaught exception for just after the file's last test", async () => {
  const page = await workspace();
  await page.evaluate(() => void setTimeout(() => {
    throw new Error("thrown after the last test");
  }, 0));
});
