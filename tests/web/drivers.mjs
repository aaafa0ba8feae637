// The browsers the page test drives, behind one small interface: Debian's
// chromium and firefox-esr through puppeteer-core (Firefox over WebDriver
// BiDi), and WebKitGTK's MiniBrowser through WebKitWebDriver under Xvfb in
// plain W3C WebDriver, which puppeteer does not speak. No browser is
// downloaded: each is the system's, and missing is missing.
//
//   const browser = await launch("firefox", { downloads: DIR });
//   const page = await browser.newPage(); await page.goto(url); ...
import { spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import puppeteer from "puppeteer-core";

// libwebkit2gtk-4.1-0's, in the machine's multiarch folder.
const MINIBROWSER = fs.readdirSync("/usr/lib").map((d) => `/usr/lib/${d}/webkit2gtk-4.1/MiniBrowser`)
  .find((p) => fs.existsSync(p));
const EXECUTABLES = {
  chromium: ["/usr/lib/chromium/chromium", "/usr/bin/chromium"],
  firefox: ["/usr/lib/firefox-esr/firefox-esr", "/usr/bin/firefox-esr"],
  webkit: ["/usr/bin/WebKitWebDriver"],
};
const executable = (name) => EXECUTABLES[name].find((p) => fs.existsSync(p));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- puppeteer: Chromium and Firefox ------------------------------------

class PuppeteerPage {
  constructor(page, browser) {
    this.page = page;
    this.browser = browser;
    this.errors = [];
    page.on("pageerror", (e) => this.errors.push(e.message));
    page.on("console", (m) => { if (m.type() === "error") this.errors.push(`console: ${m.text()}`); });
  }
  async goto(url) {
    await this.page.goto(url);
    if (this.browser.name === "chromium" && this.browser.downloads) {
      const cdp = await this.page.createCDPSession();
      await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: this.browser.downloads });
    }
  }
  evaluate(fn, ...args) { return this.page.evaluate(fn, ...args); }
  async waitFor(fn, arg, timeout) {
    try {
      await this.page.waitForFunction(fn, { timeout, polling: 50 }, arg);
      return true;
    } catch (e) {
      return false;
    }
  }
  click(selector) { return this.page.click(selector); }
  async uploadFile(selector, file) { await (await this.page.$(selector)).uploadFile(file); }
  async select(selector, value) { await this.page.select(selector, value); }
  type(text) { return this.page.keyboard.type(text); }
  async press(key, shift = false) {
    if (shift) await this.page.keyboard.down("Shift");
    await this.page.keyboard.press(key);
    if (shift) await this.page.keyboard.up("Shift");
  }
  sendCharacter(text) { return this.page.keyboard.sendCharacter(text); }
  clickAt(x, y) { return this.page.mouse.click(x, y); }
  setViewport(width, height) { return this.page.setViewport({ width, height }); }
  screenshot(file) { return this.page.screenshot({ path: file }); }
  // The main thread's task time as the browser counts it (ms), where it can tell.
  async mainThreadMs() {
    if (this.browser.name !== "chromium") return null;
    return (await this.page.metrics()).TaskDuration * 1000;
  }
  close() { return this.page.close(); }
}

async function launchPuppeteer(name, downloads) {
  const root = process.getuid && process.getuid() === 0;
  const browser = name === "chromium"
    ? await puppeteer.launch({
      executablePath: executable(name), headless: true,
      args: [...(root ? ["--no-sandbox"] : []), "--disable-dev-shm-usage", "--autoplay-policy=no-user-gesture-required",
             "--disable-background-networking", "--disable-component-update", "--no-first-run"],
    })
    // Over BiDi there is no CDP session for downloads: Firefox takes them from its preferences.
    : await puppeteer.launch({
      browser: "firefox", executablePath: executable(name), headless: true,
      extraPrefsFirefox: {
        "browser.download.dir": downloads, "browser.download.folderList": 2, "browser.download.useDownloadDir": true,
        "browser.download.always_ask_before_handling_new_types": false, "media.autoplay.default": 0,
      },
    });
  const wrapper = {
    name, downloads,
    async newPage() { return new PuppeteerPage(await browser.newPage(), wrapper); },
    close: () => browser.close(),
  };
  return wrapper;
}

// --- W3C WebDriver: WebKit ------------------------------------------------

// WebDriver's codes for the keys the test presses by name.
const KEY_CODES = { Escape: "\uE00C", Enter: "\uE007", Tab: "\uE004", Shift: "\uE008", Backspace: "\uE003",
                    ArrowUp: "\uE013", ArrowDown: "\uE015", ArrowLeft: "\uE012", ArrowRight: "\uE014" };
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

class WebDriverPage {
  constructor(session) {
    this.session = session;
    this.errors = [];
  }
  call(method, path, body) { return this.session.call(method, path, body); }
  async goto(url) {
    await this.call("POST", "/url", { url });
    // Errors after the page's own start: WebDriver hands over no console.
    await this.evaluate(() => {
      window.vexaErrors = [];
      window.addEventListener("error", (e) => window.vexaErrors.push(e.message));
      window.addEventListener("unhandledrejection", (e) => window.vexaErrors.push(String(e.reason)));
    });
  }
  // Runs `fn(...args)` in the page, awaiting what it gives.
  async evaluate(fn, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn.toString()})(...Array.from(arguments).slice(0, -1)))
        .then((value) => done({ value }), (e) => done({ error: String(e && e.stack || e) }));`;
    const answer = await this.call("POST", "/execute/async", { script, args });
    if (answer && answer.error) throw new Error(answer.error);
    return answer ? answer.value : undefined;
  }
  async waitFor(fn, arg, timeout) {
    for (const end = Date.now() + timeout; Date.now() < end; await sleep(50))
      if (await this.evaluate(fn, arg)) return true;
    return false;
  }
  async element(selector) {
    return (await this.call("POST", "/element", { using: "css selector", value: selector }))[ELEMENT];
  }
  async click(selector) { await this.call("POST", `/element/${await this.element(selector)}/click`, {}); }
  // A file input takes a path as its keys.
  async uploadFile(selector, file) {
    await this.call("POST", `/element/${await this.element(selector)}/value`, { text: file });
  }
  async select(selector, value) {
    await this.evaluate((s, v) => {
      const select = document.querySelector(s);
      select.value = v;
      select.dispatchEvent(new Event("change", { bubbles: true }));
    }, selector, value);
  }
  keys(list) { return this.call("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: list }] }); }
  async type(text) {
    await this.keys([...text].flatMap((c) => [{ type: "keyDown", value: c }, { type: "keyUp", value: c }]));
  }
  async press(key, shift = false) {
    const code = KEY_CODES[key] || key;
    const inner = [{ type: "keyDown", value: code }, { type: "keyUp", value: code }];
    await this.keys(shift ? [{ type: "keyDown", value: KEY_CODES.Shift }, ...inner, { type: "keyUp", value: KEY_CODES.Shift }]
                          : inner);
    await this.call("DELETE", "/actions");
  }
  // As an input method commits its text (puppeteer's own way over BiDi).
  sendCharacter(text) { return this.evaluate((t) => document.execCommand("insertText", false, t), text); }
  async clickAt(x, y) {
    await this.call("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" },
      actions: [{ type: "pointerMove", x: Math.round(x), y: Math.round(y), origin: "viewport" },
                { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }] }] });
    await this.call("DELETE", "/actions");
  }
  // The window made as large as a viewport of that size needs.
  async setViewport(width, height) {
    const inner = await this.evaluate(() => [window.innerWidth, window.innerHeight]);
    const outer = await this.call("GET", "/window/rect");
    await this.call("POST", "/window/rect", { width: width + outer.width - inner[0], height: height + outer.height - inner[1] });
  }
  async screenshot(file) { fs.writeFileSync(file, Buffer.from(await this.call("GET", "/screenshot"), "base64")); }
  async mainThreadMs() { return null; }
  async close() {
    this.errors.push(...((await this.evaluate(() => window.vexaErrors || []).catch(() => [])) || []));
  }
}

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// WebKitWebDriver under its own X server, then one session of the
// MiniBrowser a page: a page is a window of its own, as in the other two.
async function launchWebKit() {
  const port = await freePort();
  const driver = spawn("xvfb-run", ["-a", "-s", "-screen 0 1920x1200x24", executable("webkit"), `--port=${port}`],
                       { stdio: ["ignore", "ignore", "pipe"], detached: true });
  let log = "";
  driver.stderr.on("data", (d) => { log = (log + d).slice(-4000); });
  const base = `http://127.0.0.1:${port}`;
  async function call(method, path, body) {
    const response = await fetch(base + path, {
      method, headers: { "Content-Type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (answer.value && answer.value.error) throw new Error(`${method} ${path}: ${answer.value.error}: ${answer.value.message}`);
    return answer.value;
  }
  for (let i = 0; ; i++) {
    try {
      if ((await call("GET", "/status")).ready) break;
    } catch (e) {
      if (i > 100) throw new Error(`WebKitWebDriver did not start: ${log}`);
    }
    await sleep(100);
  }
  const sessions = [];
  return {
    name: "webkit", downloads: null,
    async newPage() {
      const { sessionId } = await call("POST", "/session", { capabilities: { alwaysMatch: {
        "webkitgtk:browserOptions": { binary: MINIBROWSER, args: ["--automation"] }, timeouts: { script: 60000 } } } });
      const session = { call: (method, path, body) => call(method, `/session/${sessionId}${path}`, body) };
      const page = new WebDriverPage(session);
      const close = page.close.bind(page);
      page.close = async () => {
        await close();
        await call("DELETE", `/session/${sessionId}`).catch(() => {});
      };
      sessions.push(sessionId);
      return page;
    },
    async close() {
      // xvfb-run, the X server and the driver are one process group.
      try { process.kill(-driver.pid, "SIGTERM"); } catch (e) { /* gone */ }
    },
  };
}

export async function launch(name, { downloads }) {
  if (name === "webkit") return launchWebKit();
  return launchPuppeteer(name, downloads);
}
