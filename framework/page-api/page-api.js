// The page API: window.__SHELL__, injected into the top frame before the page's scripts.
// Calls cross to the shell's own script world as DOM events carrying strings (a call's long
// strings ahead of it, one an event); that world adds the document's address and forwards
// them, and its replies come back as events carrying strings.
(function () {
  'use strict';
  if (window.__SHELL__) return;
  var doc = document;
  var pending = new Map();
  var nextCall = 1;
  var handlers = new Map();
  var nextHandler = 1;

  doc.addEventListener('velmo:ipc-reply', function (ev) {
    var d = ev.detail;
    if (typeof d !== 'string') return;
    var colon = d.indexOf(':');
    var id = Number(d.slice(1, colon));
    var p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    var body = d.slice(colon + 1);
    if (d.charAt(0) !== 'R') { p.reject(body); return; }
    if (body === '') { p.resolve(undefined); return; }
    var value;
    try { value = JSON.parse(body); } catch (e) { p.reject(String(e)); return; }
    p.resolve(value);
  }, true);

  function bytesOf(args) {
    var bytes = args instanceof ArrayBuffer ? new Uint8Array(args)
      : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    var bin = '';
    for (var i = 0; i < bytes.length; i += 0x8000) {
      bin += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(bin);
  }

  // Arguments travel as JSON text. When they carry much text, their long strings cross on
  // their own, since a string passes between worlds uncopied, and the rest as JSON text with
  // a null in each one's place.
  var LARGE = 65536, PART = 4096;
  function textSize(v, depth) {
    if (typeof v === 'string') return v.length;
    if (v === null || typeof v === 'boolean') return 0;
    if (typeof v === 'number') return isFinite(v) ? 0 : -1;
    if (typeof v !== 'object' || depth > 32) return -1;
    var total = 0, i, n;
    if (Array.isArray(v)) {
      for (i = 0; i < v.length; i++) {
        if ((n = textSize(v[i], depth + 1)) < 0) return -1;
        total += n;
      }
      return total;
    }
    var proto = Object.getPrototypeOf(v);
    if ((proto !== Object.prototype && proto !== null) || typeof v.toJSON === 'function') return -1;
    for (var k in v) {
      // split's copy would take such a key for the prototype; JSON text keeps it.
      if (k === '__proto__') return -1;
      if ((n = textSize(v[k], depth + 1)) < 0) return -1;
      total += n;
    }
    return total;
  }

  // A copy of v without its long strings (null in their place), which go to parts with their
  // paths.
  function split(v, path, parts, paths) {
    if (typeof v === 'string' && v.length >= PART) {
      parts.push(v);
      paths.push(path.slice());
      return null;
    }
    if (v === null || typeof v !== 'object') return v;
    var out, i;
    if (Array.isArray(v)) {
      out = new Array(v.length);
      for (i = 0; i < v.length; i++) {
        path.push(i);
        out[i] = split(v[i], path, parts, paths);
        path.pop();
      }
      return out;
    }
    out = {};
    var keys = Object.keys(v);
    for (i = 0; i < keys.length; i++) {
      var k = keys[i];
      path.push(k);
      out[k] = split(v[k], path, parts, paths);
      path.pop();
    }
    return out;
  }

  // One call event serves every call; a call made while it is being dispatched gets its own.
  var callEvent = new CustomEvent('velmo:ipc-call'), calling = false;
  function send(detail) {
    if (calling) return doc.dispatchEvent(new CustomEvent('velmo:ipc-call', { detail: detail, cancelable: true }));
    calling = true;
    try {
      callEvent.initCustomEvent('velmo:ipc-call', false, true, detail);
      return doc.dispatchEvent(callEvent);
    } finally {
      calling = false;
    }
  }

  // Dispatches the call as "id:" COMMAND LF BODY (BODY: "j" JSON [LF PATHS] or "b" Base64);
  // true when nobody took it.
  function post(id, cmd, args) {
    var head = id + ':' + JSON.stringify(cmd) + '\n';
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) return send(head + 'b' + bytesOf(args));
    if (args === undefined) args = {};
    // Arguments that JSON text cannot hold (a function, say) count as none.
    if (textSize(args, 0) < LARGE) return send(head + 'j' + (JSON.stringify(args) || '{}'));
    var parts = [], paths = [];
    var skeleton = split(args, [], parts, paths);
    for (var i = 0; i < parts.length; i++) doc.dispatchEvent(new CustomEvent('velmo:ipc-part', { detail: parts[i] }));
    return send(head + 'j' + JSON.stringify(skeleton) + '\n' + JSON.stringify(paths));
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (typeof cmd !== 'string') { reject('invoke: the command must be a string'); return; }
      var id = nextCall++;
      pending.set(id, { resolve: resolve, reject: reject });
      var untaken;
      try { untaken = post(id, cmd, args); } catch (e) { pending.delete(id); reject(String(e)); return; }
      // The shell's side cancels the call event when it takes the call.
      if (untaken) {
        pending.delete(id);
        reject('the command channel is not available');
      }
    });
  }

  doc.addEventListener('velmo:ipc-event', function (ev) {
    var d = ev.detail;
    if (typeof d !== 'string') return;
    var m;
    try { m = JSON.parse(d); } catch (e) { return; }
    var h = handlers.get(m.id);
    if (!h || h.event !== m.event) return;
    try {
      h.fn({ event: m.event, id: m.id, payload: m.payload });
    } catch (e) {
      setTimeout(function () { throw e; });
    }
  }, true);

  function unlisten(event, id) {
    handlers.delete(id);
    return invoke('plugin:event|unlisten', { event: event, eventId: id });
  }

  function listen(event, fn) {
    if (typeof fn !== 'function') return Promise.reject('listen: the handler must be a function');
    var id = nextHandler++;
    handlers.set(id, { event: event, fn: fn });
    return invoke('plugin:event|listen', { event: event, handler: id }).then(function () {
      return function () { return unlisten(event, id); };
    }, function (e) {
      handlers.delete(id);
      throw e;
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: event, payload: payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: target, event: event, payload: payload });
  }

  var api = Object.freeze({
    core: Object.freeze({ invoke: invoke }),
    event: Object.freeze({ listen: listen, unlisten: unlisten, emit: emit, emitTo: emitTo })
  });
  Object.defineProperty(window, '__SHELL__', { value: api, writable: false, configurable: false, enumerable: false });
})();
