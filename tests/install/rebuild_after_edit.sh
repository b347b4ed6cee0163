#!/usr/bin/env bash
# The build's own dependencies: in a copy of the source tree, builds what KIND makes, edits the
# banner (document/banner.txt), builds again, edits the résumé (document/cv.html), builds again,
# and checks each time that what is built carries the texts as they are then: the program
# prints the banner and writes the résumé, the playground page shows the banner in its footer
# and opens the résumé. Checked first before any edit, so that a check that cannot see a text
# fails there.
#
# Usage: rebuild_after_edit.sh KIND SOURCE WORK CMAKE CPACK [CONFIGURE_ARGUMENT...]
#   KIND     program: the program of a native build
#            page:    the page of a WebAssembly build
#            deb:     the program and the page in the rasterquill .deb (cpack -G DEB)
#            zip:     the program and the page in the Windows zip (cpack -G ZIP), the program
#                     run through RASTERQUILL_RUNNER (the emulator, wine-run)
#   SOURCE   the source tree (its build folders, node_modules and .git are not copied)
#   WORK     a folder of the test's own, emptied first
#   CMAKE, CPACK   the build's cmake and cpack; the arguments configure the copy
# Exits 0 when every check passes, 1 at the first that fails, saying which.
set -euo pipefail

fail() {
  echo "rebuild_after_edit: FAILED: $*" >&2
  exit 1
}
[ $# -ge 5 ] || fail "usage: $0 KIND SOURCE WORK CMAKE CPACK [CONFIGURE_ARGUMENT...]"
kind=$1 source=$2 work=$3 cmake=$4 cpack=$5
shift 5
case "$kind" in program | page | deb | zip) ;; *) fail "unknown kind $kind" ;; esac
# The emulator's words, a CMake list: none in a native build.
IFS=';' read -r -a runner <<< "${RASTERQUILL_RUNNER:-}"

rm -rf "$work"
mkdir -p "$work/source"
tar -C "$source" --exclude='./build*' --exclude='./out' --exclude=.git --exclude=node_modules \
  -cf - . | tar -C "$work/source" -xf -
copy=$work/source
build=$work/build
before=$work/before
mkdir "$before"
cp "$copy/document/banner.txt" "$copy/document/cv.html" "$before/"

"$cmake" -S "$copy" -B "$build" -DCMAKE_BUILD_TYPE=Release -DRASTERQUILL_TESTS=OFF "$@" \
  > "$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configuring the copy"; }

# Builds, packs where KIND ships a package, and sets program and page to what is built.
program="" page=""
build_it() {
  local log=$work/build-$1.log target=() round=$1
  case "$kind" in
    program) target=(--target rasterQuill) ;;
    page) target=(--target playground) ;;
  esac
  "$cmake" --build "$build" "${target[@]}" -j 4 > "$log" 2>&1 || { cat "$log"; fail "building ($round)"; }
  local unpacked=$work/unpacked-$round
  case "$kind" in
    program) program=$build/rasterQuill ;;
    page) page=$build/playground.html ;;
    deb)
      (cd "$build" && "$cpack" -G DEB -B "$work/deb-$round") > "$log.cpack" 2>&1 ||
        { cat "$log.cpack"; fail "cpack -G DEB ($round)"; }
      local debs=("$work/deb-$round"/rasterquill_*.deb)
      [ -f "${debs[0]}" ] || fail "cpack made no rasterquill_*.deb ($round)"
      dpkg-deb -x "${debs[0]}" "$unpacked" || fail "dpkg-deb -x ${debs[0]}"
      program=$unpacked/usr/bin/rasterQuill
      page=$unpacked/usr/share/rasterquill/playground.html
      ;;
    zip)
      (cd "$build" && "$cpack" -G ZIP -B "$work/zip-$round") > "$log.cpack" 2>&1 ||
        { cat "$log.cpack"; fail "cpack -G ZIP ($round)"; }
      local zips=("$work/zip-$round"/rasterquill-*.zip)
      [ -f "${zips[0]}" ] || fail "cpack made no rasterquill-*.zip ($round)"
      unzip -q "${zips[0]}" -d "$unpacked" || fail "unzip ${zips[0]}"
      program=$(echo "$unpacked"/rasterquill-*/rasterQuill.exe)
      page=$(echo "$unpacked"/rasterquill-*/playground.html)
      ;;
  esac
}

# check_built BANNER RESUME ROUND: what is built carries these two texts.
check_built() {
  local banner=$1 resume=$2 round=$3
  if [ -n "$program" ]; then
    [ -f "$program" ] || fail "no $program ($round)"
    local run=$work/run-$round status=0
    mkdir "$run"
    (cd "$run" && "${runner[@]}" "$program" --version > out.txt) || status=$?
    [ "$status" = 0 ] || fail "$program --version exited with $status ($round)"
    # The Windows program ends its lines as a Windows console does.
    tr -d '\r' < "$run/out.txt" | head -c "$(wc -c < "$banner")" | cmp - "$banner" ||
      fail "the program's banner ($round) is not document/banner.txt: $(head -c 300 "$run/out.txt")"
    sed 's/$/\r/' "$resume" | cmp - "$run/cv.html" ||
      fail "the cv.html the program writes ($round) is not document/cv.html with CR LF"
  fi
  if [ -n "$page" ]; then
    [ -f "$page" ] || fail "no $page ($round)"
    node --input-type=module - "$page" "$banner" "$resume" <<'EOF' || fail "the page ($round), above"
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
const [page, banner, resume] = process.argv.slice(2).map((path) => readFileSync(path, 'utf8'));
const escape = (text) => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
const footer = page.match(/<p id="banner">([^<]*)<\/p>/);
const lines = banner.split('\n').filter((line) => line !== '').map(escape).join('\n');
if (!footer || footer[1] !== lines) {
  console.error(`the footer shows ${JSON.stringify(footer?.[1])}, not ${JSON.stringify(lines)}`);
  process.exit(1);
}
const packed = page.match(/<script type="application\/octet-stream" id="resume-page">([^<]*)</);
const opened = packed && gunzipSync(Buffer.from(packed[1], 'base64')).toString('utf8');
if (opened !== resume.replace(/\n/g, '\r\n')) {
  console.error(packed ? 'the résumé it opens is not document/cv.html' : 'it holds no résumé');
  process.exit(1);
}
EOF
  fi
}

build_it before
check_built "$before/banner.txt" "$before/cv.html" "before the edits"

# One edit at a time, each built on its own, so that what depends on one text alone is seen:
# another last line of the banner, then another paragraph in the résumé. A second first, so that
# a file system keeping whole seconds still sees the source newer than what was built.
sleep 1
sed -i '$s/.*/A banner edited after a first build/' "$copy/document/banner.txt"
! cmp -s "$copy/document/banner.txt" "$before/banner.txt" || fail "the banner was not edited"
build_it banner
check_built "$copy/document/banner.txt" "$before/cv.html" "after the banner's edit"

sleep 1
sed -i 's|</body>|<p>A paragraph added after a first build.</p>\n</body>|' "$copy/document/cv.html"
! cmp -s "$copy/document/cv.html" "$before/cv.html" || fail "the résumé was not edited"
build_it resume
check_built "$copy/document/banner.txt" "$copy/document/cv.html" "after the résumé's edit"
rm -rf "$work"
echo "rebuild_after_edit: $kind carries the edited banner and résumé"
