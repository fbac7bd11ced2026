// The same chat forwarding on Node's ws package: agent logins, dialog starts
// with a probe and the assignment in rotation, visitor messages forwarded to
// the bound login point with their automatic answer, each record written to the
// day's log at once, as the chat's own log does. Usage: node server.js PORT
'use strict';
const http = require('http');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { WebSocketServer } = require('ws');

const key = 'benchbenchbenchbenchbenchbench01';
const password = 'pw';
const supports = new Map();          // login-point index -> socket, in rotation order
const dialogCustomers = new Map();   // dialog index -> socket
const dialogSupport = new Map();     // dialog index -> login-point index
const autoAnswers = new Map();       // item id -> { keyword: answer }
let usedSupport = 0;
let usedDialog = 0;

const send = (ws, text) =>
  new Promise((resolve, reject) => ws.send(text, (err) => (err ? reject(err) : resolve())));
const two = (n) => String(n).padStart(2, '0');
const stamp = (t = new Date()) =>
  `${t.getFullYear()}${two(t.getMonth() + 1)}${two(t.getDate())}_` +
  `${two(t.getHours())}${two(t.getMinutes())}${two(t.getSeconds())}`;
const startTime = stamp();
const logDir = fs.mkdtempSync(path.join(os.tmpdir(), 'chat-peer-'));
process.on('SIGTERM', () => {
  fs.rmSync(logDir, { recursive: true, force: true });
  process.exit(0);
});
let logDay = null;
let logFd = null;
// One write per record: handed to the operating system before the next.
function log(text) {
  const now = stamp();
  if (now.slice(0, 8) !== logDay) {
    if (logFd !== null) fs.closeSync(logFd);
    logDay = now.slice(0, 8);
    logFd = fs.openSync(path.join(logDir, logDay + '.log'), 'a');
  }
  fs.writeSync(logFd, `${now}|${text}\r\n`);
}
const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');

function agent(ws) {
  const connectTime = new Date().toISOString();
  let index = null;
  ws.on('message', async (data) => {
    let m;
    try { m = JSON.parse(data.toString()); } catch { return; }
    if (m === null || typeof m !== 'object' || m.type !== 'first_connect') return;
    if (m.password !== password) return send(ws, JSON.stringify({ password_status: false }));
    index = String(++usedSupport);
    supports.set(index, ws);
    await send(ws, JSON.stringify({
      password_status: true, support_index: index,
      client_token: connectTime + '|' + sha256(key + connectTime + index),
    }));
    ws.connectTime = stamp();
    log(`客服登录|bench|${ws.connectTime}`);
  });
  ws.on('close', () => { if (index && supports.get(index) === ws) supports.delete(index); });
}

function visitor(ws, itemId) {
  let dialog = null;
  let busy = false;
  ws.on('message', async (data) => {
    if (busy) return;
    let m;
    try { m = JSON.parse(data.toString()); } catch { return; }
    if (m === null || typeof m !== 'object') return;
    try {
      if (m.type === 'first_connect') {
        busy = true;
        dialog = String(++usedDialog);
        dialogCustomers.set(dialog, ws);
        await send(ws, JSON.stringify({ dialog_index: dialog, client_token: sha256(key + dialog) }));
        for (const [index, agentWs] of [...supports]) {
          supports.delete(index);
          supports.set(index, agentWs);
          try { await send(agentWs, '__test__'); } catch { continue; }
          await send(agentWs, JSON.stringify({ type: 'creat_chat', dialog_index: dialog, item_id: itemId }));
          dialogSupport.set(dialog, index);
          log(`新的对话|bench|${agentWs.connectTime}|${startTime}_${dialog}|${itemId}`);
          break;
        }
        busy = false;
      } else if (m.type === 'chat') {
        if (!('keyword' in m) || !('msg' in m)) return;
        const agentWs = supports.get(dialogSupport.get(dialog));
        const answers = autoAnswers.get(itemId) || {};
        const answer = typeof m.keyword === 'string' && m.keyword in answers ? answers[m.keyword] : null;
        await send(agentWs, JSON.stringify({ type: 'chat', dialog_index: dialog, msg: m.msg, auto_answer: answer }));
        log(`访客发言|bench|${agentWs.connectTime}|${startTime}_${dialog}|${m.msg}`);
      }
    } catch {
      try { await send(ws, '当前客服未在线, 请稍后再咨询!'); } catch {}
    }
  });
  ws.on('close', () => { if (dialog && dialogCustomers.get(dialog) === ws) dialogCustomers.delete(dialog); });
}

const server = http.createServer((req, res) => { res.writeHead(404); res.end(); });
const wss = new WebSocketServer({ noServer: true, perMessageDeflate: false });
server.on('upgrade', (req, socket, head) => {
  const item = /^\/item\/(\w+)\/chat$/.exec(req.url);
  const qa = /^\/support\/(\w+)\/qa$/.exec(req.url);
  if (!item && !qa) return socket.destroy();
  wss.handleUpgrade(req, socket, head, (ws) => (item ? visitor(ws, item[1]) : agent(ws)));
});
server.listen(Number(process.argv[2]), '127.0.0.1', () => console.log('ready ' + server.address().port));
