// The shell's side of the page API, in a script world of its own: the page's world and
// sub-frames cannot see the message handler. It reads the document's address when a call
// is sent, so a page that posts and then navigates is judged by the address it had.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.velmoIpc;
  if (!handler) return;
  var doc = document;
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

  doc.addEventListener('velmo:ipc-part', function (ev) {
    if (typeof ev.detail === 'string') parts.push(ev.detail);
  }, true);

  // A call is a string: "id:", then the command and its arguments as text, which the program
  // reads itself. Plain data is never taken: the engine's copy of it into the program costs the program what the data
  // claims (an array's length, say), before the program could judge the call.
  doc.addEventListener('velmo:ipc-call', function (ev) {
    var d = ev.detail;
    var got = parts;
    parts = [];
    if (typeof d !== 'string') return;
    var colon = d.indexOf(':');
    var id = d.slice(0, colon);
    if (colon <= 0 || !/^[0-9]+$/.test(id)) return;
    var text = location.href + '\n' + d.slice(colon + 1);
    var msg = got.length ? [text].concat(got) : text;
    ev.preventDefault();
    handler.postMessage(msg).then(function (r) {
      reply('R', id, typeof r === 'string' ? r : '');
    }, function (e) {
      reply('E', id, e && typeof e.message === 'string' ? e.message : String(e));
    });
  }, true);
})();
