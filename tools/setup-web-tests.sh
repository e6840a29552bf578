#!/usr/bin/env bash
# What the browser tests need: Debian's Chromium and Node.js, and the npm
# packages pinned by package-lock.json (installed again only when the lock
# file changed). No browser is downloaded: the tests drive /usr/bin/chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-packages.sh chromium nodejs
# Debian ships npm apart from nodejs; other builds of nodejs carry their own.
command -v npm >/dev/null || tools/install-packages.sh npm
stamp=node_modules/.installed-from-lock.json
if ! cmp -s package-lock.json "$stamp" 2>/dev/null; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
