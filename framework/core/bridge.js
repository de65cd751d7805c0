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

  // A dispatcher of string details of one event type: one event object serves every
  // dispatch, and one made while it is being dispatched gets an event of its own.
  function dispatcher(type) {
    var ev = new CustomEvent(type), busy = false;
    return function (detail) {
      if (busy) { doc.dispatchEvent(new CustomEvent(type, { detail: detail })); return; }
      busy = true;
      try {
        ev.initCustomEvent(type, false, false, detail);
        doc.dispatchEvent(ev);
      } finally {
        busy = false;
      }
    };
  }

  var sendReply = dispatcher('velmo:ipc-reply');
  function reply(tag, id, text) { sendReply(tag + id + ':' + text); }

  // The program delivers each event as a call of this function with the event's JSON text
  // as a string: a script of that one shape the engine reads as data, where a script of its
  // own for every event would be compiled anew each time.
  Object.defineProperty(window, 'velmoIpcEvent', { value: dispatcher('velmo:ipc-event') });

  doc.addEventListener('velmo:ipc-part', function (ev) {
    if (typeof ev.detail === 'string') parts.push(ev.detail);
  }, true);

  // A call is a string: "id:", then the command and its arguments as text, which the program
  // reads itself. Plain data is never taken: the engine's copy of it into the program costs
  // the program what the data claims (an array's length, say), before the call is judged.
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
