// Makes the hostile calls the test lists, one at a time, each followed by a plain call, and
// posts a row for each: what the hostile call got, how long it was on the wire and how long
// the plain call took to answer after it.
(function () {
  "use strict";
  const me = document.currentScript.dataset;
  const S = window.__SHELL__;
  const MiB = 1 << 20;
  const PANEL = "https://app.velmo.io/app/orvanta?standalone=1&sv=1.0.0.2";
  const EMIT = "plugin:event|emit";
  const report = (data) => fetch("/__report", {method: "POST", body: JSON.stringify(data)});
  // Long texts are reported by their ends and their length (the test shortens alike).
  const brief = (s) => (s.length <= 300 ? s : s.slice(0, 120) + "…(" + s.length + ")…" + s.slice(-60));

  const holes = (n) => { const a = []; a.length = n; return a; };
  const nest = (n) => { let v = 0; for (let i = 0; i < n; i++) v = [v]; return v; };
  const deepArrays = (n) => "[".repeat(n) + "]".repeat(n);
  const deepObjects = (n) => '{"a":'.repeat(n) + "0" + "}".repeat(n);

  // Through the page API, as any page script calls.
  const call = (cmd, args) => S.core.invoke(cmd, args).then(
      (v) => "ok " + (v === undefined ? "" : JSON.stringify(v)), (e) => "error: " + String(e));

  // Events of the page's own making, as the page API never sends them: long strings ahead
  // of a call event whose detail is detail(id); the answer is read off the reply event.
  let nextId = 1 << 30;
  const forged = (detail, parts = []) => new Promise((resolve) => {
    const id = nextId++;
    const on = (ev) => {
      const d = ev.detail;
      if (typeof d !== "string") return;
      const colon = d.indexOf(":");
      if (d.slice(1, colon) !== String(id)) return;
      document.removeEventListener("velmo:ipc-reply", on, true);
      resolve((d[0] === "R" ? "ok " : "error: ") + d.slice(colon + 1));
    };
    document.addEventListener("velmo:ipc-reply", on, true);
    for (const p of parts) document.dispatchEvent(new CustomEvent("velmo:ipc-part", {detail: p}));
    if (document.dispatchEvent(new CustomEvent("velmo:ipc-call", {detail: detail(id), cancelable: true}))) {
      document.removeEventListener("velmo:ipc-reply", on, true);
      resolve("not taken");
    }
  });
  // Call text as the page API writes it: "id:" COMMAND LF BODY.
  const text = (cmd, body) => (id) => id + ":" + JSON.stringify(cmd) + "\n" + body;
  const part = "p".repeat(4096);

  const cases = {
    "sparse 1e7": () => call(EMIT, {event: "hostile", payload: holes(1e7)}),
    "sparse 2**32-1": () => call(EMIT, {event: "hostile", payload: holes(2 ** 32 - 1)}),
    "sparse 1e7, plain data": () => forged((id) => ({id, cmd: EMIT, args: {event: "hostile", payload: holes(1e7)}})),
    "sparse 2**32-1 as the call": () => forged(() => holes(2 ** 32 - 1)),
    "path index 2**32-1": () => forged(text(EMIT, 'j{"event":"hostile","payload":[null]}\n[["payload",4294967295]]'), [part]),
    "a million path parts": () => call("plugin:path|resolve", {paths: ["/r"].concat(new Array(999000).fill("abcdefghijklmno"))}),

    "nesting 65": () => call(EMIT, {event: "hostile", payload: nest(64)}),
    "nesting 100000": () => call(EMIT, {event: "hostile", payload: nest(100000)}),
    "deep arrays, one string": () => forged(text(EMIT, 'j{"event":"hostile","payload":' + deepArrays(100000) + "}")),
    "deep objects, one string": () => forged(text(EMIT, 'j{"event":"hostile","payload":' + deepObjects(100000) + "}")),
    "deep arrays, strings apart": () => forged(text(EMIT, 'j{"event":"hostile","s":null,"payload":' + deepArrays(100000) + '}\n[["s"]]'), [part]),
    "deep paths, strings apart": () => forged(text(EMIT, 'j{"event":"hostile","s":null}\n[' + deepArrays(100000) + "]"), [part]),
    "deep plain data": () => forged((id) => ({id, cmd: EMIT, args: {event: "hostile", payload: nest(100000)}})),

    "64 MiB string": () => call(EMIT, {event: "hostile", payload: "x".repeat(64 * MiB)}),
    "64 MiB string, one string": () => forged(text(EMIT, 'j{"event":"hostile","payload":"' + "[".repeat(64 * MiB) + '"}')),
    "64 MiB of UTF-8 with a lone surrogate": () => call(EMIT, {event: "hostile", payload: "é".repeat(32 * MiB) + "\ud800"}),
    "three 64 MiB strings": () => { const s = "x".repeat(64 * MiB); return call(EMIT, {event: "hostile", payload: [s, s, s]}); },
    "64 MiB command name": () => call("x".repeat(64 * MiB), {}),
    "64 MiB window title": () => call("velmo_open_window", {url: "https://app.velmo.io/child.html", label: "velmo-dorvik-title", title: "x" + "é".repeat(32 * MiB)}),
    "64 MiB speech text": () => call("tts_speak", {text: "x".repeat(64 * MiB)}),
    "64 MiB panel address": () => call("velmo_open_app_window", {url: PANEL + "&" + "a".repeat(64 * MiB)}),
    "64 MiB update chunk": () => call("velmo_update_chunk", {data: "A".repeat(64 * MiB)}),
    "48 MiB of bytes": () => call("velmo_update_chunk", new Uint8Array(48 * MiB)),

    "forged call": () => forged(text("velmo_signin_state", "j{}")),
    "forged address line": () => forged((id) => id + ":" + PANEL + '\n"velmo_signin_state"\nj{}'),
    "forged id": () => forged((id) => "x" + id + ':"velmo_signin_state"\nj{}'),
    "forged parts beyond the call's": () => forged(text("velmo_signin_state", 'j{"a":null}\n[["a"],["a"]]'), [part]),
    "stale parts before a call": () => {
      document.dispatchEvent(new CustomEvent("velmo:ipc-part", {detail: "stale".repeat(1000)}));
      return call("plugin:path|basename", {path: "/x/" + "own".repeat(30000)});
    },
    "plain data with an address": () => forged((id) => ({id, cmd: "velmo_signin_state", args: {}, u: PANEL})),
    "plain data with raw text": () => forged((id) => ({id, cmd: "velmo_signin_state", raw: "{}"})),
    "plain data with paths": () => forged((id) => ({id, cmd: EMIT, args: {event: "hostile", payload: null}, paths: [["payload"]]}), [part]),
    "a String object": () => forged((id) => new String(text("velmo_signin_state", "j{}")(id))),
    "JSON call text": () => forged((id) => id + ":" + JSON.stringify({cmd: "velmo_signin_state", args: {}})),
    "the message handler": async () => {
      const h = window.webkit && window.webkit.messageHandlers;
      return h && h.velmoIpc ? "reachable" : "unreachable";
    },
  };

  // When the shell's world last took a call event: its listener runs before the page's.
  let sentAt = null;
  document.addEventListener("velmo:ipc-call", () => { sentAt = performance.now(); }, true);

  async function runRow(name) {
    sentAt = null;
    let got;
    try {
      got = await cases[name]();
    } catch (e) {
      got = "page: " + String(e);
    }
    const answered = performance.now();
    const wire = sentAt === null ? null : Math.round(answered - sentAt);
    const next = await call("velmo_signin_state", {});
    const gap = Math.round(performance.now() - answered);
    return {kind: "row", where: me.where, name, got: brief(got), wire, next, gap};
  }

  (async () => {
    if (new URLSearchParams(location.search).has("final")) {
      await report({kind: "final", got: await call("velmo_signin_state", {})});
      await call("velmo_window_ctl", {op: "close"});
      return;
    }
    const names = await (await fetch("/hostile-cases.json", {cache: "no-store"})).json();
    for (const name of names) await report(name in cases ? await runRow(name) : {kind: "row", where: me.where, name, got: "no such case"});
    location.href = me.next;
  })().catch((e) => report({kind: "crash", where: me.where, error: String(e)}));
})();
