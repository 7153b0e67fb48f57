// What a person does in the feed, file and watermark pages, in Chromium:
// node sections.cjs <node_modules> <console origin> <png file>
// Prints nothing and exits 0 when every step behaved; otherwise names the
// step that did not and exits 1.
const [, , modules, origin, png] = process.argv;
const { chromium } = require(`${modules}/playwright-core`);

function check(ok, what) {
  if (!ok) throw new Error(what);
}

async function submit(page, form) {
  await Promise.all([page.waitForNavigation(), page.click(`${form} button[type=submit]`)]);
  check((await page.content()).includes("Save Successful!"), `no confirmation after saving, at ${page.url()}`);
}

// Choosing a file names the link after it, in the link's folder.
async function files(page) {
  await page.goto(`${origin}/admin/file/list/`);
  await page.fill("#link", "/docs/old.txt");
  await page.setInputFiles("#data", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello\n") });
  check((await page.inputValue("#link")) === "/docs/notes.txt", "the link did not follow the chosen file");
  await page.fill("#link", "plain");
  await page.setInputFiles("#data", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from("hello\n") });
  check((await page.inputValue("#link")) === "/notes.txt", "a link without folder did not become /notes.txt");
  await page.fill("#link", "/docs/hello.txt");
  await submit(page, "form");
  check((await page.textContent("pre")).includes("hello"), "the file's text is not shown");
}

// A watermark uploaded from the list, then placed with the number boxes.
async function watermarks(page) {
  await page.goto(`${origin}/admin/water/list/`);
  await page.setInputFiles("#data", png);
  await submit(page, "form");
  await page.click("text=Edit");
  await page.waitForSelector(".water-conf");
  await page.fill(".water-conf input[type=number][aria-label='Scale (%)']", "50");
  check((await page.inputValue("#scale")) === "50", "the scale slider did not follow its number box");
  await submit(page, "form");
  check((await page.content()).includes("scale 50 %"), "the new placement is not shown");
}

// A new feed typed into the Markdown editor, with the RSS limit's pair.
async function feeds(page) {
  await page.goto(`${origin}/admin/feed/edit/`);
  await page.fill("#name", "Sketches");
  await page.click(".TinyMDE");
  await page.keyboard.type("Pencil *studies*.");
  await page.fill("#rss_lim", "30");
  check((await page.inputValue("#rss_lim_range")) === "30", "the RSS limit slider did not follow its number box");
  await submit(page, "form");
  check((await page.content()).includes("<em>studies</em>"), "the description typed in the editor was not saved");
}

(async () => {
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: process.getuid() === 0 ? ["--no-sandbox"] : [],
  });
  let failed = false;
  try {
    const page = await browser.newPage();
    for (const step of [files, watermarks, feeds]) await step(page);
  } catch (e) {
    console.log(e.message);
    failed = true;
  } finally {
    await browser.close();
  }
  process.exit(failed ? 1 : 0);
})();
