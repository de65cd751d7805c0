// Desktop bridge: runs at the start of every top-level document of the shell's windows,
// after the prologue that sets window.__VL_PANEL_URL. Two independent parts, each installed
// at most once per document. Neither may let an exception reach the page.

// Speech bridge: answers the panel's velmo.tts.* window messages with the shell's native
// speech, so the panel code written for the mobile shells runs unchanged.
(function () {
  "use strict";
  var w = window;
  if (w.__VELMO_DESKTOP_BRIDGE_INSTALLED__) return;
  w.__VELMO_DESKTOP_BRIDGE_INSTALLED__ = true;
  w.__VELMO_DESKTOP__ = true;

  var PLATFORM_DOMAIN = "@VELMO_PLATFORM_DOMAIN@";
  var MAX_TEXT = 400; // UTF-16 code units passed on
  var DEFAULT_LANG = "fa-IR";
  var DEFAULT_RATE = 1.0;
  // Kept from before any page script runs, so a page that replaces the global cannot
  // stall the bridge.
  var P = w.Promise;

  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;

  // Looked up at each call: the page API may be installed after this script.
  function invoke(cmd, args) {
    try {
      var api = w.__SHELL__;
      var core = api && api.core;
      if (!core || typeof core.invoke !== "function") return null;
      return core.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  // Calls a command whose reply nobody reads; a rejection must not surface as unhandled.
  function fire(cmd, args) {
    try {
      var p = invoke(cmd, args);
      if (p && typeof p.then === "function") p.then(null, function () {});
    } catch (e) {}
  }

  function isTrustedOrigin(origin) {
    if (origin === String(w.location.origin)) return true;
    var host;
    try {
      host = new URL(origin).hostname;
    } catch (e) {
      return false;
    }
    if (!host) return false;
    if (host === PLATFORM_DOMAIN) return true;
    var suffix = "." + PLATFORM_DOMAIN;
    if (host.length > suffix.length && host.slice(-suffix.length) === suffix) return true;
    return host === "localhost" || host === "127.0.0.1";
  }

  // At most one probe per document, whatever its answer; while it is unanswered later
  // callers get false at once.
  function probeNativeTts() {
    if (nativeTtsProbed) return P.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var p = invoke("tts_available", {});
    if (!p || typeof p.then !== "function") {
      nativeTtsAvailable = false;
      return P.resolve(false);
    }
    return new P(function (resolve) {
      try {
        p.then(
          function (reply) {
            nativeTtsAvailable = !!reply;
            resolve(nativeTtsAvailable);
          },
          function () {
            nativeTtsAvailable = false;
            resolve(false);
          }
        );
      } catch (e) {
        nativeTtsAvailable = false;
        resolve(false);
      }
    });
  }

  function onSpeak(data) {
    var text = typeof data.text === "string" ? data.text.slice(0, MAX_TEXT).trim() : "";
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = typeof data.rate === "number" && data.rate > 0 && data.rate <= 2 ? data.rate : DEFAULT_RATE;
    probeNativeTts().then(function (ok) {
      if (ok) fire("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function onPing(ev) {
    var source = ev.source || w;
    var origin = ev.origin;
    var target = origin === "null" ? "*" : origin;
    probeNativeTts().then(function (ok) {
      if (!ok) return; // no pong: the page keeps its own speech
      try {
        source.postMessage({ type: "velmo.tts.pong" }, target);
      } catch (e) {}
    });
  }

  w.addEventListener("message", function (ev) {
    try {
      var data = ev.data;
      if (!data) return;
      var type = data.type;
      if (typeof type !== "string" || type.indexOf("velmo.tts.") !== 0) return;
      if (!isTrustedOrigin(ev.origin)) return;
      if (type === "velmo.tts.speak") onSpeak(data);
      else if (type === "velmo.tts.stop") {
        if (nativeTtsAvailable) fire("tts_stop", {});
      } else if (type === "velmo.tts.ping") onPing(ev);
    } catch (e) {}
  });
})();

// Scope guard: a window that lands on the platform's launcher entry page on its panel's own
// host goes back to the panel's start address, so each window keeps showing its own panel.
(function () {
  "use strict";
  var w = window;
  if (w.__VL_SCOPE_GUARD__) return;
  w.__VL_SCOPE_GUARD__ = true;

  // Sign-in and hand-off routes carry these; such a page is left alone.
  var KEEP_PARAMS = ["auth", "next", "redirect", "share", "velmo_sso", "signin", "login", "ticket"];
  var LAUNCHER_PATHS = ["", "/", "/index.html", "/index.htm", "/home"];
  // The browser panel may open any address.
  var EXEMPT_PANEL = "/app/browser";
  var BOUNCE_KEY = "velmo.scope.bounce";
  var BOUNCE_LIMIT = 3;
  var BOUNCE_WINDOW_MS = 15000;
  var FALLBACK_KEY = "vlb";
  var FALLBACK_LIMIT = 2;

  function isLauncherEntry(path) {
    return LAUNCHER_PATHS.indexOf(path) !== -1;
  }

  // Opaque origins all serialise as "null" but are never the same origin.
  function sameOrigin(a, b) {
    return a.origin !== "null" && a.origin === b.origin;
  }

  // The address to go back to, or "" to stay. Pure: reads and writes nothing else.
  function scopeTarget(start, here, referrer) {
    var s, h;
    try {
      s = new URL(start);
      h = new URL(here);
    } catch (e) {
      return "";
    }
    if (!sameOrigin(s, h)) return "";
    var slug = /^\/app\/([^\/]+)/.exec(s.pathname);
    if (!slug) return "";
    var own = "/app/" + slug[1];
    if (own === EXEMPT_PANEL) return "";
    var p = h.pathname;
    if (p === own || p.indexOf(own + "/") === 0) return "";
    for (var i = 0; i < KEEP_PARAMS.length; i++) {
      if (h.searchParams.has(KEEP_PARAMS[i])) return "";
    }
    if (isLauncherEntry(p)) return s.href;
    if (referrer) {
      var r;
      try {
        r = new URL(referrer);
      } catch (e) {
        r = null;
      }
      // A document that the launcher's entry page led to is the launcher's doing.
      if (r && sameOrigin(r, s) && isLauncherEntry(r.pathname)) return s.href;
    }
    return "";
  }

  w.__vlScopeTarget = scopeTarget;

  // Without sessionStorage the count travels in the address itself.
  function fallbackBounce(target, here) {
    var seen = 0;
    var at = /[?&]vlb=/.exec(here);
    if (at) {
      var digits = /^\d+/.exec(here.slice(at.index + at[0].length));
      if (digits) seen = parseInt(digits[0], 10) | 0;
    }
    if (seen >= FALLBACK_LIMIT) return;
    try {
      var u = new URL(target);
      u.searchParams.set(FALLBACK_KEY, String(seen + 1));
      w.location.replace(u.href);
    } catch (e) {}
  }

  // Loops end: at most BOUNCE_LIMIT bounces while each follows the last within the window.
  function bounce(target, here) {
    try {
      var store = w.sessionStorage;
      var now = Date.now();
      var n = 0;
      var raw = store.getItem(BOUNCE_KEY);
      if (raw) {
        var rec = JSON.parse(raw);
        if (rec && typeof rec === "object" && typeof rec.t === "number" && now - rec.t < BOUNCE_WINDOW_MS &&
            typeof rec.n === "number") {
          n = rec.n | 0;
        }
      }
      if (n >= BOUNCE_LIMIT) return;
      store.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
    } catch (e) {
      fallbackBounce(target, here);
      return;
    }
    w.location.replace(target);
  }

  try {
    if (w.top !== w.self) return;
    var start = w.__VL_PANEL_URL;
    if (typeof start !== "string" || !start) return;
    var here = String(w.location.href);
    var ref = "";
    try {
      ref = String(w.document.referrer || "");
    } catch (e) {
      ref = "";
    }
    var target = scopeTarget(start, here, ref);
    if (!target) return;
    bounce(target, here);
  } catch (e) {}
})();
