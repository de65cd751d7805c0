// The shell's side of the page API, in a script world of its own: the page's world and
// sub-frames cannot see the message handler. It reads the document's address when a call
// is sent, so a page that posts and then navigates is judged by the address it had.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.velmoIpc;
  if (!handler) return;
  var doc = document;
  var has = Object.prototype.hasOwnProperty;
  // Long strings of the next call, sent ahead one an event: a string detail crosses between
  // worlds as it is, where an object detail is copied.
  var parts = [];

  // One reply event serves every reply; a reply sent while it is being dispatched gets its own.
  var replyEvent = new CustomEvent('velmo:ipc-reply'), replying = false;
  function reply(tag, id, text) {
    var detail = tag + id + ':' + text;
    if (replying) { doc.dispatchEvent(new CustomEvent('velmo:ipc-reply', { detail: detail })); return; }
    replying = true;
    try {
      replyEvent.initCustomEvent('velmo:ipc-reply', false, false, detail);
      doc.dispatchEvent(replyEvent);
    } finally {
      replying = false;
    }
  }

  // Puts the parts back where the page took them out; false when they do not fit.
  function restore(d, got) {
    var paths = d.paths;
    if (!Array.isArray(paths) || paths.length > got.length) return false;
    // A call's own parts come last: a call made in between would have taken them all.
    got = got.slice(got.length - paths.length);
    for (var i = 0; i < paths.length; i++) {
      var path = paths[i];
      if (!Array.isArray(path)) return false;
      if (path.length === 0) { d.args = got[i]; continue; }
      var o = d.args;
      for (var j = 0; j < path.length; j++) {
        if (o === null || typeof o !== 'object' || !has.call(o, path[j])) return false;
        if (j === path.length - 1) {
          if (o[path[j]] !== null) return false;
          o[path[j]] = got[i];
        } else {
          o = o[path[j]];
        }
      }
    }
    return true;
  }

  doc.addEventListener('velmo:ipc-part', function (ev) {
    if (typeof ev.detail === 'string') parts.push(ev.detail);
  }, true);

  doc.addEventListener('velmo:ipc-call', function (ev) {
    var d = ev.detail, id, msg;
    var got = parts;
    parts = [];
    if (typeof d === 'string') {
      // "id:JSON text"
      var colon = d.indexOf(':');
      id = d.slice(0, colon);
      if (colon <= 0 || !/^[0-9]+$/.test(id)) return;
      msg = location.href + '\n' + d.slice(colon + 1);
    } else {
      // {id, cmd, args, paths} or {id, cmd, raw}: plain data as it is
      if (!d || typeof d !== 'object' || typeof d.id !== 'number' || typeof d.cmd !== 'string') return;
      id = d.id;
      msg = { u: location.href, c: d.cmd };
      if (typeof d.raw === 'string') {
        msg.r = d.raw;
      } else {
        if (d.paths !== undefined) {
          if (!restore(d, got)) {
            ev.preventDefault();
            reply('E', id, 'malformed command call');
            return;
          }
        }
        msg.a = d.args;
      }
    }
    ev.preventDefault();
    handler.postMessage(msg).then(function (r) {
      reply('R', id, typeof r === 'string' ? r : '');
    }, function (e) {
      reply('E', id, e && typeof e.message === 'string' ? e.message : String(e));
    });
  }, true);
})();
