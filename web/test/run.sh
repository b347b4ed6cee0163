#!/bin/sh
# The playground's tests for CTest: TypeScript's check of the page's, the build's and the tests'
# types, then node's test runner on the browser tests, in Chromium and in Firefox. What they need
# besides the page (the dev tools of `npm ci`, Chromium, Firefox, the native programs, netpbm and
# ImageMagick) may be missing on a developer's machine: the test then says what is missing and
# is skipped, unless RASTERQUILL_REQUIRE_TOOLS is set (CI sets it), where it fails.
node=$1
cd "$(dirname "$0")/.." || exit 1
programs=${RASTERQUILL_PROGRAMS:-../build}
missing=""
[ -d node_modules/puppeteer-core ] || missing="$missing, puppeteer-core (npm ci in web/)"
[ -x "${RASTERQUILL_CHROMIUM:-/usr/bin/chromium}" ] || missing="$missing, chromium"
# Firefox may be missing on a developer's machine: its half of the tests then says so and is
# skipped, unless the tools are required.
if [ -n "${RASTERQUILL_REQUIRE_TOOLS+set}" ]; then
  [ -x "${RASTERQUILL_FIREFOX:-/usr/bin/firefox-esr}" ] || missing="$missing, firefox-esr"
fi
for program in rasterQuill wbmptotext; do
  [ -x "$programs/$program" ] || missing="$missing, $programs/$program (the default preset builds it)"
done
for tool in wbmptopbm convert; do
  command -v "$tool" > /dev/null || missing="$missing, $tool"
done
if [ -n "$missing" ]; then
  if [ -n "${RASTERQUILL_REQUIRE_TOOLS+set}" ]; then
    echo "missing:${missing#,}" >&2
    exit 1
  fi
  echo "skipped: missing${missing#,}"
  exit 0
fi
"$node" node_modules/typescript/bin/tsc -p . || exit 1
exec "$node" --test test/playground.test.mjs
