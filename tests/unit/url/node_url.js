// Reads [[input, base or null], ...] as JSON on stdin; prints, for each, the
// URL Standard parser's components, or null when it refuses the input.
'use strict';
const chunks = [];
process.stdin.on('data', (c) => chunks.push(c));
process.stdin.on('end', () => {
  const cases = JSON.parse(Buffer.concat(chunks).toString('utf8'));
  const out = cases.map(([input, base]) => {
    try {
      const u = base === null ? new URL(input) : new URL(input, base);
      return {
        href: u.href, protocol: u.protocol, username: u.username, password: u.password,
        host: u.host, hostname: u.hostname, port: u.port, pathname: u.pathname,
        search: u.search, hash: u.hash,
      };
    } catch (e) {
      return null;
    }
  });
  process.stdout.write(JSON.stringify(out));
});
