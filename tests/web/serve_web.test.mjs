// tools/serve-web.sh refuses what it cannot do in one line on stderr and a
// nonzero exit, rather than a Python traceback or a server that never starts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import { REPO } from './browser.mjs';

test('a port in use or not a port is refused in one line', async () => {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  const portInUse = String(holder.address().port);
  const cases = [
    { port: portInUse, says: new RegExp(`^serve-web: cannot serve on port ${portInUse}: it is in use \\(give another PORT, or 0 for a free one\\)$`) },
    { port: '70000', says: /^serve-web: PORT must be a number from 0 to 65535, not '70000'$/ },
    { port: 'abc', says: /^serve-web: PORT must be a number from 0 to 65535, not 'abc'$/ },
  ];
  try {
    for (const c of cases) {
      // The port stays held while spawnSync blocks this process: the socket is bound either way.
      const run = spawnSync(path.join(REPO, 'tools/serve-web.sh'), [c.port], { cwd: REPO, encoding: 'utf8', timeout: 30_000 });
      assert.equal(run.signal, null, `serve-web.sh ${c.port} did not end by itself`);
      assert.notEqual(run.status, 0, `serve-web.sh ${c.port}`);
      assert.match(run.stderr.trimEnd(), c.says, `serve-web.sh ${c.port}`);
    }
  } finally {
    holder.close();
  }
});
