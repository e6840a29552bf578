#!/usr/bin/env bash
# Serves build-web/ on this machine only and prints the address to open.
#   tools/serve-web.sh [PORT]      PORT 8080 by default; 0 picks a free one
# Python's own static server, with the types a browser insists on for
# modules, WebAssembly and WGSL. Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8080}
if ! [[ $port =~ ^[0-9]+$ ]] || [ "$port" -gt 65535 ]; then
  echo "serve-web: PORT must be a number from 0 to 65535, not '$port'" >&2
  exit 2
fi
if [ ! -f build-web/index.html ]; then
  echo "serve-web: build-web/ is not there yet: run tools/build-web.sh first" >&2
  exit 1
fi
tools/install-packages.sh python3 >&2
exec python3 -u -c '
import errno, functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".html": "text/html; charset=utf-8",
        ".css": "text/css; charset=utf-8",
        ".js": "text/javascript; charset=utf-8",
        ".mjs": "text/javascript; charset=utf-8",
        ".wasm": "application/wasm",
        ".wgsl": "text/wgsl; charset=utf-8",
    }
try:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])),
                                             functools.partial(Handler, directory="build-web"))
except OSError as error:
    reason = "it is in use" if error.errno == errno.EADDRINUSE else error.strerror
    print(f"serve-web: cannot serve on port {sys.argv[1]}: {reason} (give another PORT, or 0 for a free one)",
          file=sys.stderr)
    sys.exit(1)
print(f"serve-web: open http://127.0.0.1:{server.server_port}/ in a browser with WebGPU (Ctrl-C stops)")
try:
    server.serve_forever()
except KeyboardInterrupt:
    pass
' "$port"
