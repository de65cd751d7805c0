// Runs batches of page calls that the test hands out through the host, and posts each
// batch's answers to /__report. A batch: {"id": "...", "steps": [{"cmd", "args", "settle"}]}.
(function () {
  const stepsPath = document.currentScript.dataset.steps;
  const where = document.currentScript.dataset.where;
  let last = null;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const report = (data) => fetch("/__report", {method: "POST", body: JSON.stringify(data)});
  async function runBatch(batch) {
    const results = [];
    for (const step of batch.steps) {
      let answer;
      try {
        const v = await window.__SHELL__.core.invoke(step.cmd, step.args === undefined ? {} : step.args);
        answer = {ok: v === undefined ? "(undefined)" : v};
      } catch (e) {
        answer = {err: String(e)};
      }
      if (step.settle) await sleep(step.settle);
      answer.w = window.innerWidth;
      answer.h = window.innerHeight;
      results.push(answer);
    }
    await report({kind: "batch", where, href: location.href, id: batch.id, results});
  }
  async function poll() {
    for (;;) {
      try {
        const r = await fetch(stepsPath, {cache: "no-store"});
        if (r.ok) {
          const batch = await r.json();
          if (batch && batch.id && batch.id !== last) {
            last = batch.id;
            await runBatch(batch);
          }
        }
      } catch (e) {}
      await sleep(200);
    }
  }
  report({kind: "loaded", where, href: location.href, panel: window.__VL_PANEL_URL,
          shell: typeof window.__SHELL__ === "object", w: window.innerWidth, h: window.innerHeight});
  poll();
})();
