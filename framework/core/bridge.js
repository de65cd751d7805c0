// The shell's side of the page API, in a script world of its own: the page's world and
// sub-frames cannot see the message handler. It reads the document's address when a call
// is sent, so a page that posts and then navigates is judged by the address it had.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.velmoIpc;
  if (!handler) return;
  var doc = document;

  function reply(tag, id, text) {
    doc.dispatchEvent(new CustomEvent('velmo:ipc-reply', { detail: tag + id + ':' + text }));
  }

  doc.addEventListener('velmo:ipc-call', function (ev) {
    var d = ev.detail, id, msg;
    if (typeof d === 'string') {
      // "id:JSON text"
      var colon = d.indexOf(':');
      id = d.slice(0, colon);
      if (colon <= 0 || !/^[0-9]+$/.test(id)) return;
      msg = { u: location.href, m: d.slice(colon + 1) };
    } else {
      // {id, cmd, args} or {id, cmd, raw}: plain data as it is
      if (!d || typeof d !== 'object' || typeof d.id !== 'number' || typeof d.cmd !== 'string') return;
      id = d.id;
      msg = { u: location.href, c: d.cmd };
      if (typeof d.raw === 'string') msg.r = d.raw;
      else msg.a = d.args;
    }
    ev.preventDefault();
    handler.postMessage(msg).then(function (r) {
      reply('R', id, typeof r === 'string' ? r : '');
    }, function (e) {
      reply('E', id, e && typeof e.message === 'string' ? e.message : String(e));
    });
  }, true);
})();
