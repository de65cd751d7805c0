// Reads the lines of script_strings_dump on standard input and checks each with the script
// engine and a standard HTML parser: the quoted string evaluates to the input, in sloppy and
// in strict code; in the offline page the title and heading read as the input and the
// retry address as the input, and the page has the same elements as with an empty input.
// Broken UTF-8 in the input reads as a browser decodes it. Exits 1 on the first mismatch.
'use strict';
const readline = require('readline');
const vm = require('vm');
const parse5 = require('parse5');

const lossy = new TextDecoder('utf-8', { ignoreBOM: true });
const strict = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true });
const bytes = (hex) => Buffer.from(hex, 'hex');

function walk(node, visit) {
  visit(node);
  for (const child of node.childNodes || []) walk(child, visit);
  if (node.content) walk(node.content, visit);
}

function textOf(node) {
  return (node.childNodes || []).map((c) => (c.nodeName === '#text' ? c.value : textOf(c))).join('');
}

function readPage(html) {
  const doc = parse5.parse(html);
  const tags = [];
  const first = {};
  walk(doc, (n) => {
    if (!n.tagName) return;
    tags.push(n.tagName);
    if (!(n.tagName in first)) first[n.tagName] = n;
  });
  const context = { document: { getElementById: () => ({}) }, location: { replace() {} }, setInterval() {} };
  vm.runInNewContext(textOf(first.script), context);
  return { tags: tags.join(' '), title: textOf(first.title), h1: textOf(first.h1), retry: context.U };
}

// The text as the HTML parser hands it on: line breaks normalised; NUL replaced in the
// title and dropped in the body.
const asMarkup = (s) => s.replace(/\r\n?/g, '\n');

let plainTags = null;
let checked = 0;
let failed = false;
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (failed || !line) return;
  const rec = JSON.parse(line);
  const file = bytes(rec.file).toString();
  const input = lossy.decode(bytes(rec.input));
  const problems = [];
  try {
    const quoted = strict.decode(bytes(rec.quoted));
    if (vm.runInNewContext(quoted) !== input) problems.push('quoted string, sloppy');
    if (vm.runInNewContext('"use strict";\n' + quoted) !== input) problems.push('quoted string, strict');
  } catch (e) {
    problems.push('quoted string: ' + e.message);
  }
  try {
    const page = readPage(lossy.decode(bytes(rec.page)));
    if (plainTags === null) plainTags = page.tags;  // the first line is the empty input
    if (page.tags !== plainTags) problems.push('page elements: ' + page.tags);
    if (page.title !== asMarkup(input).replace(/\0/g, '\ufffd')) problems.push('title');
    if (page.h1 !== asMarkup(input).replace(/\0/g, '')) problems.push('heading');
    if (page.retry !== input) problems.push('retry address');
  } catch (e) {
    problems.push('page: ' + e.message);
  }
  ++checked;
  if (problems.length) {
    failed = true;
    console.error(`script strings: ${file}: ${problems.join(', ')}`);
    console.error(`input (hex): ${rec.input}`);
  }
});
lines.on('close', () => {
  console.log(`script strings: ${checked} inputs checked by the script engine${failed ? ', a mismatch' : ''}`);
  process.exit(failed ? 1 : 0);
});
