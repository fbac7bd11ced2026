// An agent and a visitor chat through the real server in Chromium.
// Run by run-browser-test inside a network namespace where selvod listens on port 80.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { chromium } from "playwright-core";

const base = "http://127.0.0.1";
const shopDir = process.env.SHOP_DIR;
const outDir = process.env.OUT_DIR;
const serverPid = Number(process.env.SERVER_PID);
const logsDir = path.join(shopDir, "商店配置", "logs");
const wait = { timeout: 15000 };

const step = (text) => console.log("- " + text);
const offline = "当前客服未在线, 请稍后再咨询!";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function serverAlive() {
  try {
    process.kill(serverPid, 0);
    return true;
  } catch {
    return false;
  }
}

async function waitForServer() {
  const deadline = Date.now() + 20000;
  while (Date.now() < deadline) {
    assert.ok(serverAlive(), "selvod ended during start-up");
    try {
      const res = await fetch(base + "/itemids.json");
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(200);
  }
  assert.fail("selvod did not answer on port 80 within 20 s");
}

// Every record of every day file: {stamp, type, fields}. A record's message may hold "|".
function readLog() {
  const records = [];
  if (!fs.existsSync(logsDir)) return records;
  for (const name of fs.readdirSync(logsDir).filter((n) => n.endsWith(".log")).sort()) {
    for (const line of fs.readFileSync(path.join(logsDir, name), "utf8").split("\r\n")) {
      const m = line.match(/^(\d{8}_\d{6})\|([^|]+)(?:\|(.*))?$/);
      if (m) records.push({ stamp: m[1], type: m[2], fields: m[3] === undefined ? [] : m[3].split("|") });
    }
  }
  return records;
}

// Records other than the start record are buffered by the server; page visits with long
// item ids fill the buffer until the records sought reach the disk.
async function logUntil(done) {
  const filler = "z".repeat(2000);
  for (let i = 0; i < 1000; i++) {
    const records = readLog();
    if (done(records)) return records;
    const res = await fetch(`${base}/item/${filler}${i}/desc`);
    await res.arrayBuffer();
  }
  return readLog();
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM_PATH,
  args: process.env.CHROMIUM_NO_SANDBOX ? ["--no-sandbox"] : [],
});
let agent, visitor;
try {
  step("waiting for selvod");
  await waitForServer();

  step("the two start addresses went to the browser opener");
  const opened = path.join(shopDir, "..", "opened.txt");
  const openedLines = () => (fs.existsSync(opened) ? fs.readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
  for (let i = 0; i < 50 && openedLines().length < 2; i++) await sleep(100);
  // The openers are not waited for, so the order of their records proves nothing.
  const addresses = openedLines().map((a) => a.replace(/^http:\/\/[^/]+/, "")).sort();
  assert.deepEqual(addresses, ["/", "/support/ovi_ovi"]);

  step("home page: shop name, every item with its title, price and first image, bottom bar");
  const home = await browser.newPage();
  await home.goto(base + "/");
  await home.waitForFunction(() => {
    const imgs = [...document.querySelectorAll("#items .item img")];
    return imgs.length === 3 && imgs.every((i) => i.complete && i.naturalWidth > 0);
  }, null, wait);
  assert.equal(await home.textContent("#shop-name"), "溪山茶舍");
  const cards = await home.$$eval("#items .item", (as) =>
    Object.fromEntries(as.map((a) => [a.getAttribute("href"), [a.querySelector(".title").textContent, a.querySelector(".price").textContent]])));
  assert.deepEqual(cards, {
    "/item/a01/desc": ["明前西湖龙井 100g", "¥ 128.0"],
    "/item/b02/desc": ["白瓷品茗杯（两只装）", "¥ 59.9"],
    "/item/c03/desc": ["楠竹储水茶盘", "¥ 268.0"],
  });
  assert.match(await home.textContent("#bottom-text"), /营业时间/);
  await home.screenshot({ path: path.join(outDir, "browser-home.png"), fullPage: true });
  await home.close();

  step("an item page before any agent is logged in gets the offline notice");
  const lateCtx = await browser.newContext();
  const late = await lateCtx.newPage();
  await late.goto(base + "/item/b02/desc");
  await late.waitForSelector(`#log .msg.them:text-is("${offline}")`, wait);
  const unassigned = await late.evaluate(() => JSON.parse(sessionStorage.getItem("selvod.visitor.b02")));

  step("agent page: greeting of the profile, a wrong password, then the right one");
  const agentCtx = await browser.newContext({ viewport: { width: 1100, height: 700 } });
  agent = await agentCtx.newPage();
  await agent.goto(base + "/support/ovi_ovi");
  assert.equal(await agent.textContent("#greeting"), "您好，我是店长小欧，茶叶和茶器的问题都可以问我～");
  assert.equal((await agent.content()).includes("您好！很高兴为您服务！"), false);
  await agent.waitForFunction(() => document.getElementById("state").textContent === "请登录", null, wait);
  await agent.fill("#password", "not-the-password");
  await agent.click("#login button");
  await agent.waitForSelector("#login-error:has-text('密码错误')", wait);
  await agent.fill("#password", "ovi-tea-2024");
  await agent.click("#login button");
  await agent.waitForSelector("#desk", { state: "visible", ...wait });

  step("item page: information, description media, keywords, dialog start");
  const visitorCtx = await browser.newContext({ viewport: { width: 1100, height: 900 } });
  visitor = await visitorCtx.newPage();
  await visitor.goto(base + "/item/a01/desc");
  await visitor.waitForSelector("#keywords button", wait);
  assert.equal(await visitor.textContent("#title"), "明前西湖龙井 100g");
  assert.equal(await visitor.textContent("#price"), "¥ 128.0");
  assert.deepEqual(await visitor.$$eval("#keywords button", (bs) => bs.map((b) => b.textContent)), ["发货", "保存", "冲泡"]);
  // Every converted media element loaded from the item's folder.
  await visitor.waitForFunction(() => {
    const imgs = [...document.querySelectorAll("#desc img")];
    return imgs.length === 2 && imgs.every((i) => i.complete && i.naturalWidth > 0);
  }, null, wait);
  await visitor.waitForFunction(() => !document.getElementById("send-button").disabled, null, wait);
  const dialog = await visitor.evaluate(() => JSON.parse(sessionStorage.getItem("selvod.visitor.a01")));
  assert.match(dialog.dialog_index, /^\d+$/);
  assert.match(dialog.client_token, /^[0-9a-f]{64}$/);
  await agent.waitForSelector(`#dialogs li[data-dialog="${dialog.dialog_index}"]:has-text("a01")`, wait);

  step("a keyword reaches the agent with its automatic answer; the one-click reply reaches the visitor");
  await visitor.click("#keywords button:text-is('发货')");
  const answer = "下单后 48 小时内从杭州发出，默认顺丰快递。";
  await agent.waitForSelector(`#messages .msg.visitor:text-is("发货")`, wait);
  await agent.click(`.suggest button:text-is("${answer}")`);
  await visitor.waitForSelector(`#log .msg.them:text-is("${answer}")`, wait);

  step("markup from either side is shown as text");
  const visitorMarkup = "<b>能便宜点吗</b>";
  await visitor.fill("#input", visitorMarkup);
  await visitor.press("#input", "Enter");
  await agent.waitForFunction(
    (t) => [...document.querySelectorAll("#messages .msg.visitor")].some((m) => m.textContent === t),
    visitorMarkup, wait);
  assert.equal(await agent.$$eval("#messages b", (bs) => bs.length), 0);
  const agentMarkup = "<i>已经是最低价啦</i>";
  await agent.fill("#input", agentMarkup);
  await agent.press("#input", "Enter");
  await visitor.waitForFunction(
    (t) => [...document.querySelectorAll("#log .msg.them")].some((m) => m.textContent === t),
    agentMarkup, wait);
  assert.equal(await visitor.$$eval("#log i", (is) => is.length), 0);

  step("reloaded item page resumes the same dialog");
  await visitor.reload();
  await visitor.waitForFunction(() => !document.getElementById("send-button").disabled, null, wait);
  const resumed = await visitor.evaluate(() => JSON.parse(sessionStorage.getItem("selvod.visitor.a01")));
  assert.equal(resumed.dialog_index, dialog.dialog_index);
  await visitor.fill("#input", "刷新之后还在吗？");
  await visitor.press("#input", "Enter");
  await agent.waitForSelector(`#messages .msg.visitor:text-is("刷新之后还在吗？")`, wait);
  assert.equal(await agent.$$eval("#dialogs li[data-dialog]", (ls) => ls.length), 1, "the reload opened another dialog");
  await agent.fill("#input", "在的，请讲");
  await agent.press("#input", "Enter");
  await visitor.waitForSelector(`#log .msg.them:text-is("在的，请讲")`, wait);

  step("reloaded agent page takes its login point back");
  await agent.reload();
  await agent.waitForFunction(() => document.getElementById("state").textContent === "在线", null, wait);
  await agent.waitForSelector(`#dialogs li[data-dialog="${dialog.dialog_index}"]`, wait);
  await visitor.fill("#input", "那我下单了");
  await visitor.press("#input", "Enter");
  await agent.waitForSelector(`#messages .msg.visitor:text-is("那我下单了")`, wait);
  await agent.fill("#input", "好的，谢谢惠顾");
  await agent.press("#input", "Enter");
  await visitor.waitForSelector(`#log .msg.them:text-is("好的，谢谢惠顾")`, wait);

  step("the item page whose dialog no agent took begins a new one after a reload");
  await late.reload();
  await late.waitForFunction(
    (old) => JSON.parse(sessionStorage.getItem("selvod.visitor.b02")).dialog_index !== old,
    unassigned.dialog_index, wait);
  const second = await late.evaluate(() => JSON.parse(sessionStorage.getItem("selvod.visitor.b02")));
  await agent.click(`#dialogs li[data-dialog="${second.dialog_index}"]:has-text("b02")`, wait);
  await late.click("#keywords button:text-is('破损')");
  await agent.waitForSelector(`#messages .msg.visitor:text-is("破损")`, wait);
  await agent.waitForSelector(`.suggest button:text-is("签收时如有破损请拍照联系客服，免费补发。")`, wait);
  await agent.click(`#dialogs li[data-dialog="${dialog.dialog_index}"]`);

  await agent.screenshot({ path: path.join(outDir, "browser-agent.png") });
  await visitor.screenshot({ path: path.join(outDir, "browser-visitor.png"), fullPage: true });

  step("daily log records of the login, the dialog and both sides' messages");
  const visitorId = (start) => `${start}_${dialog.dialog_index}`;
  const complete = (rs) => rs.filter((r) => r.type === "客服发言").length >= 4 && rs.some((r) => r.type === "访客发言" && r.fields.at(-1) === "破损");
  const records = await logUntil(complete);
  assert.ok(complete(records), "the chat's records did not reach the log:\n" + JSON.stringify(records.slice(-12)));
  const start = records.findLast((r) => r.type === "启动商城").stamp;
  const logins = records.filter((r) => r.type === "客服登录");
  assert.equal(logins.length, 1, "one login record: none for the wrong password, none for taking the login back");
  const [login] = logins;
  assert.deepEqual(login.fields.slice(0, 1), ["ovi_ovi"]);
  assert.equal(login.fields[1], login.stamp, "a login record is stamped with its login time");
  const point = ["ovi_ovi", login.stamp, visitorId(start)];
  const chat = (index) =>
    records
      .filter((r) => ["新的对话", "访客发言", "客服发言"].includes(r.type) && r.fields[2] === `${start}_${index}`)
      .map((r) => [r.type, ...r.fields]);
  assert.deepEqual(chat(unassigned.dialog_index), [], "a dialog that no agent took leaves no record");
  const latePoint = ["ovi_ovi", login.stamp, `${start}_${second.dialog_index}`];
  assert.deepEqual(chat(second.dialog_index), [["新的对话", ...latePoint, "b02"], ["访客发言", ...latePoint, "破损"]]);
  assert.deepEqual(chat(dialog.dialog_index), [
    ["新的对话", ...point, "a01"],
    ["访客发言", ...point, "发货"],
    ["客服发言", ...point, answer],
    ["访客发言", ...point, visitorMarkup],
    ["客服发言", ...point, agentMarkup],
    ["访客发言", ...point, "刷新之后还在吗？"],
    ["客服发言", ...point, "在的，请讲"],
    ["访客发言", ...point, "那我下单了"],
    ["客服发言", ...point, "好的，谢谢惠顾"],
  ]);
  assert.ok(records.filter((r) => r.type === "浏览商品" && r.fields[0] === "a01").length >= 2);
  assert.ok(serverAlive(), "selvod ended during the test");
  console.log("browser test passed");
} catch (e) {
  for (const [page, name] of [[agent, "agent"], [visitor, "visitor"]]) {
    if (page) await page.screenshot({ path: path.join(outDir, `browser-${name}-failed.png`) }).catch(() => {});
  }
  throw e;
} finally {
  await browser.close();
}
